// What a caller's own TNC would show at a plain terminal: the link notices, each a line of
// its own.
#include <string>
#include <string_view>

#include "emulator/detail.hpp"

namespace zorvik::emulator {

void CallerScreen::shown(std::string_view bytes) {
    if (!bytes.empty()) at_line_start_ = bytes.back() == '\r' || bytes.back() == '\n';
}

std::string CallerScreen::notice(std::string_view text) {
    std::string out = at_line_start_ ? "" : "\r";
    out += text;
    out += '\r';
    at_line_start_ = true;
    return out;
}

std::string CallerScreen::connected(const std::string& mycall) {
    return notice("*** CONNECTED to " + mycall);
}

std::string CallerScreen::busy(const std::string& mycall) {
    std::string out = notice("*** " + mycall + " busy");
    return out + notice("*** DISCONNECTED");
}

std::string CallerScreen::disconnected() {
    return notice("*** DISCONNECTED");
}

}  // namespace zorvik::emulator
