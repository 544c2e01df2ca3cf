/*
 * Gives session tests a known start: marker titles for the boards, a fixed previous access, and
 * board B open at menu level C, so that expected screens can be written out by hand.
 */
#include "support/session_test_support.hpp"

#include "config/config.hpp"
#include "core/core.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"

namespace zorvik::session_test {

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

SessionTest::SessionTest() {
    for (const BoardEntry& entry : board_table) {
        // An entry with key 0 has no title setting to fill; any other gets "t" and its letter.
        if (entry.title_key == 0) continue;
        const char title[3] = {'t', entry.letter, '\0'};
        station_settings.def[entry.title_key] = title;
    }
    session.menu_level = "C";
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
    // Byte 3 is Ctrl-C. The answer is queued during the send itself, so it is already waiting when
    // the station next reads.
    platform.channel[0].on_send = [](test::QueueChannel& channel, std::uint8_t byte) {
        if (byte == 3) channel.feed("\r\ncmd:");
    };
}

}  // namespace zorvik::session_test
