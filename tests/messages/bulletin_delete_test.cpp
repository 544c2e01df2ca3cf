/*
 * Deletes messages by number and checks the dialogue, the record and the text file together. kill
 * sets the command number and runs message_delete, so the answers have to be queued with
 * caller_types beforehand. A deletion keeps the record in place with its first byte turned from 1
 * to 0 and renames the text with .DLT added, so the numbers of the other messages do not move.
 */
#include "config/config.hpp"
#include "core/core.hpp"
#include "messages/message_test_support.hpp"
#include "messages/messages.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"

namespace zorvik::message_test {
namespace {

class DeleteTest : public MessageTest {
  protected:
    void kill(int n) {
        session.command_number = n;
        message_delete();
    }
    static std::string question(int n) {
        char number[8];
        // The number is padded with zeros to four digits, so 2 becomes 0002, the form the closing
        // notice shows as well.
        std::snprintf(number, sizeof number, "%.4d", n);
        return line(yellow(185)) + blank +
               line(std::string("\033[36m<186>tB<187>") + number +
                    "<188>24/05/01<189>JA1ABC<190>\033[m") +
               blank + line("\033[36m<203>subject\033[m") + blank;
    }
    static std::string ask() { return prompt(yellow(216)) + blank; }
    static std::string done(const std::string& number) {
        return line("\033[33m<192>tB<193>" + number + "<194>\033[m") + blank;
    }
};

TEST_F(DeleteTest, YesRenamesTheTextAndMarksTheRecordDeleted) {
    add_many('B', 2, {.from = "JA1ABC"});
    const std::string before = record('B', 2);
    caller_types("y");
    kill(2);
    EXPECT_EQ(sent(), question(2) + ask() + done("0002"));
    EXPECT_FALSE(platform.files.has_file(text_path('B', 2)));
    EXPECT_EQ(platform.files.read_file(text_path('B', 2) + ".DLT"), "line one\r\n");
    std::string expected = before;
    expected[0] = '0';
    EXPECT_EQ(record('B', 2), expected);
    EXPECT_EQ(record('B', 1)[0], '1');

    kill(2);
    EXPECT_EQ(sent(), line(yellow(127)) + blank);
}

TEST_F(DeleteTest, AnotherCallersMessageIsRefusedUnlessTheSysopAsks) {
    add('B', {.from = "JA2XYZ"});
    // The refusal comes before the question, so no answer is queued for this call. The sysop's
    // call does need one, and a capital Y is accepted.
    kill(1);
    EXPECT_EQ(sent(), line("\033[5m\033[33m<130>\033[m") + blank);
    caller.caller_is_sysop = "Y";
    caller_types("Y");
    kill(1);
    EXPECT_NE(sent().find("<192>"), std::string::npos);
    EXPECT_EQ(record('B', 1)[0], '0');
}

TEST_F(DeleteTest, OtherAnswersAreAskedAgainAndNoKeepsTheMessage) {
    add('B', {.from = "JA1ABC"});
    caller_types("x");
    caller_types("n");
    kill(1);
    EXPECT_EQ(sent(), question(1) + ask() + line("\033[5m\033[33m<126>\033[m") + blank + ask());
    EXPECT_EQ(record('B', 1)[0], '1');
    EXPECT_TRUE(platform.files.has_file(text_path('B', 1)));
}

TEST_F(DeleteTest, CallerGoneAtTheQuestionDeletesNothing) {
    add('B', {.from = "JA1ABC"});
    caller_leaves();
    kill(1);
    EXPECT_EQ(record('B', 1)[0], '1');
    EXPECT_TRUE(platform.files.has_file(text_path('B', 1)));
}

TEST_F(DeleteTest, MissingTextDoesNotKeepTheMessageAlive) {
    add('B', {.from = "JA1ABC"});
    // With the text gone there is nothing to rename, yet the record must still turn to 0 and the
    // closing notice must go out, or such a message would stay on the board for good.
    platform.files.remove("BBS\\B\\TEXT\\BTXT1");
    caller_types("y");
    kill(1);
    EXPECT_EQ(record('B', 1)[0], '0');
    EXPECT_NE(sent().find("<192>"), std::string::npos);
}

TEST_F(DeleteTest, NumbersOutsideTheBoardAreRefused) {
    add('B', {.from = "JA1ABC"});
    // The board holds one message, so 1 is the sole valid number and 2 is the first past the end.
    for (int n : {0, -1, 2}) {
        kill(n);
        EXPECT_EQ(sent(), line("\033[5m\033[33m<126>\033[m") + blank) << n;
    }
}

TEST_F(DeleteTest, FiveCharacterCallerOwnsHisMessages) {
    caller.caller_call = "JA1AB\n";  // as the handshake leaves a short call sign
    // The line feed takes the sixth place of the short call sign on both sides, so the owner check
    // has to match with it included.
    add('B', {.from = "JA1AB\n"});
    caller_types("y");
    kill(1);
    EXPECT_EQ(record('B', 1)[0], '0');
}

}  // namespace
}  // namespace zorvik::message_test
