#include "config/config.hpp"
#include "core/core.hpp"
#include "messages/message_test_support.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"

namespace zorvik::message_test {
namespace {

// Commands typed at the prompt reach the bulletin operations on the board they name.
class CommandRoutingTest : public MessageTest {
  protected:
    // The command line and the answers the caller types after it.
    std::string command(const std::string& typed, std::initializer_list<const char*> answers = {}) {
        caller_types(typed);
        for (const char* answer : answers) caller_types(answer);
        run_command_cycle();
        return sent();
    }
};

TEST_F(CommandRoutingTest, CallerPostsListsReadsSearchesAndDeletesOnABoard) {
    station_settings.def[29] = "Y";  // everybody may delete his own messages
    EXPECT_NE(command("D W", {"first subject", "body", "."}).find("<211>tD<212>0001<213>5<214>"),
              std::string::npos);
    EXPECT_EQ(platform.files.read_file(text_path('D', 1)), "body\r\n");
    EXPECT_STREQ(board.board_letter, "D");

    const std::string listing = command("FA");
    EXPECT_NE(listing.find("<36>"), std::string::npos);
    EXPECT_NE(listing.find("  0001  " + std::string(clock_state.date_now.c_str()) +
                           " JA1ABC first subject"),
              std::string::npos);

    EXPECT_NE(command("R 1").find("body\r"), std::string::npos);
    EXPECT_EQ(field(record('D', 1), 80, 4), "   1");
    EXPECT_NE(command("FT SUBJ").find(" JA1ABC first subject"), std::string::npos);

    EXPECT_NE(command("K 1", {"y"}).find("<192>tD<193>0001<194>"), std::string::npos);
    EXPECT_TRUE(platform.files.has_file(text_path('D', 1) + ".DLT"));

    command("FX");
    EXPECT_STREQ(board.board_letter, "B");
}

}  // namespace
}  // namespace zorvik::message_test
