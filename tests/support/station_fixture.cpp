/*
 * Builds the texts a test expects on the wire and the records it expects on disk, and sets up a
 * station with one caller already in session. The fixture resets the shared settings first and
 * then fills in its own, so one test's values do not reach the next.
 */
#include "support/station_fixture.hpp"

#include "config/config.hpp"
#include "core/core.hpp"
#include "platform/platform.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"

namespace zorvik::test {

std::string line(const std::string& text) {
    // The length 2 is given because the literal starts with a zero byte and would otherwise count
    // as empty.
    return text + std::string("\0\r", 2);
}

std::string prompt(const std::string& text) {
    return text + std::string(1, '\0');
}

std::string marker(int n) {
    return "<" + std::to_string(n) + ">";
}

void use_marker_texts() {
    for (int n = 1; n <= kMessageCount; ++n) message_texts.msg[n] = marker(n).c_str();
}

std::string record_image(std::initializer_list<std::pair<std::string, int>> fields) {
    std::string image;
    for (const auto& [text, width] : fields) {
        // With width 4, "AB" becomes A, B and two zeros, while "ABCDE" becomes "ABCD" with no
        // terminator.
        std::string f = text.substr(0, static_cast<std::size_t>(width));
        f.resize(static_cast<std::size_t>(width), '\0');
        image += f;
    }
    image.resize(256, '\0');
    return image;
}

std::string field(const std::string& image, int offset, int width) {
    std::string f = image.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(width));
    // A field that fills its width has no zero, and then the whole width is returned.
    return f.substr(0, f.find('\0'));
}

CallerTest::CallerTest() {
    reset_config_state();
    reset_visit_times();
    use_marker_texts();
    station_settings.def[99] = "1";  // one port in use
    platform::serial_initialise(0, 0x4D);
    platform.channel[0].set_carrier(true);
    traffic.current_port = 0;
    session.connected = 1;
    session.end_reason = "NORMAL END  ";
    caller.caller_call = "JA1ABC";
}

std::string CallerTest::frame(const std::function<void()>& show) {
    // Taken first so that leftover output fails the test without mixing into the frame's bytes.
    std::string pending = sent();
    show();
    std::string bytes = sent();
    EXPECT_EQ(pending, "") << "output before a frame was built";
    return bytes;
}

}  // namespace zorvik::test
