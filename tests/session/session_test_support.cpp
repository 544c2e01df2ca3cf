/*
 * Puts a connected caller on the first port of the simulated platform and builds the byte strings
 * that session tests expect. The constructor resets the configuration first and then fills in
 * settings, port and caller, so a test must make its own changes afterwards. Because each message
 * text is replaced by a marker with its number, expected output does not depend on the operator's
 * wording.
 */
#include "session/session_test_support.hpp"

#include "config/config.hpp"
#include "core/core.hpp"
#include "platform/platform.hpp"
#include "session/session.hpp"

namespace zorvik::session_test {

std::string line(const std::string& text) {
    // The explicit length keeps the zero byte; taken as a plain C string, the literal would be
    // empty.
    return text + std::string("\0\r", 2);
}

std::string prompt(const std::string& text) {
    return text + std::string(1, '\0');
}

std::string marker(int n) {
    return "<" + std::to_string(n) + ">";
}

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

SessionTest::SessionTest() {
    reset_config_state();
    reset_visit_times();
    for (int n = 1; n <= kMessageCount; ++n) message_texts.msg[n] = marker(n).c_str();
    for (const BoardEntry& entry : board_table) {
        // Key 0 marks a board without a title setting; writing it would put a title into entry 0.
        if (entry.title_key == 0) continue;
        const char title[3] = {'t', entry.letter, '\0'};
        station_settings.def[entry.title_key] = title;
    }
    station_settings.def[99] = "1";  // one port in use
    platform::serial_initialise(0, 0x4D);
    platform.channel[0].set_carrier(true);
    traffic.current_port = 0;
    session.connected = 1;
    session.menu_level = "C";
    session.end_reason = "NORMAL END  ";
    caller.caller_call = "JA1ABC";
    caller.last_access_date = "26/04/30";
    caller.last_access_time = "21:05:00";
    set_board("B", "tB");
}

std::string case_name(const ::testing::TestParamInfo<ScreenCase>& info) {
    return info.param.name;
}

void SessionTest::set_board(const char* letter, const char* title) {
    board.board_letter = letter;
    board.current_board_title = title;
}

void SessionTest::answer_ctrl_c_with_cmd() {
    // Byte 3 is Ctrl-C. The reply is queued during the send, so it is there when the station
    // starts to wait.
    platform.channel[0].on_send = [](test::QueueChannel& channel, std::uint8_t byte) {
        if (byte == 3) channel.feed("\r\ncmd:");
    };
}

}  // namespace zorvik::session_test
