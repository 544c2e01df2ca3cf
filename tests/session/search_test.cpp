#include <string>

#include "config/config.hpp"
#include "core/core.hpp"
#include "core/state.hpp"
#include "records/records.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"
#include "support/session_test_support.hpp"

namespace zorvik::session_test {
namespace {

class SearchTest : public SessionTest {
  protected:
    SearchTest() {
        reset_records_state();
        // These three settings give board B its directory, text prefix and index name; the index
        // is therefore written below as BBS/B/BIDX.IDX, with the separators turned round.
        station_settings.def[36] = "BBS\\B";
        station_settings.def[56] = "BTXT";
        station_settings.def[76] = "BIDX";
        station_settings.def[49] = "USERS";
        platform.files.make_dir("BBS/B/TEXT");
        platform.files.make_dir("USERS");
        column = line("\033[32m<72>\033[m");
        end = line("\033[32m<78>\033[m") + blank;
    }
    void add_bulletin(const std::string& status, const std::string& subject) {
        // Each pair is a field's text and its width. A record fills 256 bytes, so the number comes
        // from the length so far: with 512 bytes held, 512 / 256 + 1 makes the next one record 3.
        bulletins += record_image({{status, 1},
                                   {std::to_string(bulletins.size() / 256 + 1), 6},
                                   {"24/05/01", 8},
                                   {"10:00:00", 8},
                                   {"JA1XYZ", 6},
                                   {subject, 40},
                                   {"123", 6},
                                   {"1", 5},
                                   {"   7", 4}});
        platform.files.write_file("BBS/B/BIDX.IDX", bulletins);
    }
    void add_user(const std::string& flag, const std::string& call, const std::string& name) {
        // Numbered like the bulletins. The call field is 10 wide although a search compares no
        // more than six characters.
        users += record_image({{flag, 1},
                               {std::to_string(users.size() / 256 + 1), 6},
                               {"23/01/02", 8},
                               {call, 10},
                               {name, 30},
                               {"Tokyo", 50},
                               {"24/04/30", 8},
                               {"12:00:00", 8},
                               {"42", 5}});
        platform.files.write_file("USERS/USER.IDX", users);
    }
    // Builds the line of one hit. Date, call, 123 and 7 repeat the constants in add_bulletin, so
    // the two must be changed together.
    static std::string title_line(int n, const std::string& subject) {
        char number[8];
        // The precision pads with zeros: 3 becomes 0003.
        std::snprintf(number, sizeof number, "%.4d", n);
        std::string padded = subject;
        padded.resize(40, ' ');
        return line(std::string("  ") + number + "  24/05/01 JA1XYZ " + padded + "     123     7");
    }
    // The heading repeats the search text as it was typed, before any folding of case.
    std::string titles_heading(const std::string& text) {
        return blank + blank + line("\033[33m<92>\033[36m" + text + "\033[33m<93>\033[m") + blank +
               line("\033[32m<91>\033[m") + column;
    }
    // The two images double as record counters: clearing one makes its numbers start at 1 again.
    std::string bulletins, users, column, end;
};

TEST_F(SearchTest, TitleFoundAtStartMiddleAndEndWhateverTheCase) {
    add_bulletin("1", "abc at the start");
    add_bulletin("1", "no match here");
    add_bulletin("1", "in the AbC middle");
    // The subject matches but status 0 marks the record as deleted. It is left out of the list and
    // still uses up number 4, so the next hit is 5.
    add_bulletin("0", "deleted abc");
    add_bulletin("1", "at the end ABC");
    add_bulletin("1", "ABC");
    search_titles("ABC");
    EXPECT_EQ(sent(), titles_heading("ABC") + title_line(1, "abc at the start") +
                          title_line(3, "in the AbC middle") + title_line(5, "at the end ABC") +
                          title_line(6, "ABC") + end + blank);
}

TEST_F(SearchTest, TitleLongerThanEverySubjectIsNotFound) {
    add_bulletin("1", "abc");
    search_titles("abcd");
    // The heading and column line go out before the outcome is known, so they stand above the
    // not-found notice too. Closing text 78 is sent only when something was listed.
    EXPECT_EQ(sent(), titles_heading("abcd") + blank + blank +
                          line("\033[33m<138>\033[36mabcd\033[33m]<139>\033[m") + blank + blank);
}

TEST_F(SearchTest, TitleCaseIsFoldedByteByByteAlsoInsideDoubleByteCharacters) {
    add_bulletin("1", "\x82\x60");  // full-width A: its second byte is no letter
    add_bulletin("1", "\x83\x41");  // katakana A: its second byte reads as 'A'
    // Folding turns the second byte 0x41 into a small a, which makes record 2 a hit, while 0x60 in
    // record 1 stays as it is. A fold that respected double-byte characters would find neither.
    search_titles("a");
    EXPECT_EQ(sent(), titles_heading("a") + title_line(2, "\x83\x41") + end + blank);
}

TEST_F(SearchTest, TitleEndingAFullSubjectIsFoundAndOneCutByItsEndIsNot) {
    add_bulletin("1", std::string(37, 'x') + "ABC");  // the whole field, no terminator
    add_bulletin("1", std::string(38, 'x') + "AB");
    search_titles("abc");
    EXPECT_EQ(sent(),
              titles_heading("abc") + title_line(1, std::string(37, 'x') + "ABC") + end + blank);
}

TEST_F(SearchTest, ASearchOverManyBlocksKeepsTheHoldTimerRunningFromItsOwnSteps) {
    for (int i = 0; i < 600; ++i) add_bulletin("1", "nothing to find");
    clock_state.line_read_start_time = now_seconds() - 250;
    search_titles("abc");
    EXPECT_EQ(clock_state.line_read_start_time, now_seconds());
}

TEST_F(SearchTest, CallFoundByItsFirstSixCharactersOnly) {
    add_user("0", "JA1ABC", "Deleted Taro");
    add_user("1", "JA1ABC", "Suzuki Ichiro Longname");
    add_user("1", "JA1ABC", "Second Record");
    const std::string heading =
        blank + blank +
        line(std::string("\033[33m<94>\033[36m") +
             "\x82\x69\x82\x60\x82\x50\x82\x60\x82\x61\x82\x62\x81\x7C\x82\x50" +
             "\033[33m<95>\033[m") +
        blank + line("\033[32m<73>\033[m");
    // The search compares JA1ABC, while the heading shows the call as typed, suffix included, in
    // full-width characters.
    search_call("JA1ABC-1");
    std::string address = "Tokyo";
    address.resize(37, ' ');
    // The name is cut to 14 characters, "Suzuki Ichiro " with its space, and the address filled up
    // to 37. Record 1 is passed over for its flag, and record 3 is not listed because the search
    // stops at the first active match.
    EXPECT_EQ(sent(), heading + line(" 0002 JA1ABC 23/01/02 Suzuki Ichiro  " + address + " 42") +
                          line("\033[32m<80>\033[m") + blank + blank);
    // The search moves the caller to the user board and leaves him there.
    EXPECT_STREQ(board.current_board_title, "tU");
}

// Only flag "1" is a registration in force, as for every other reader of the index:
// records with any other flag are passed over and the first active one is found.
TEST_F(SearchTest, CallFindsOnlyAUserWhoseFlagIsOne) {
    // These take numbers 1 to 4 with the same call, so the hit must be 0005.
    for (const char* flag : {"2", "0", " ", ""}) add_user(flag, "JA1ABC", "Not In Force");
    add_user("1", "JA1ABC", "In Force");
    search_call("JA1ABC");
    std::string name = "In Force", address = "Tokyo";
    name.resize(14, ' ');
    address.resize(37, ' ');
    // Kept in a variable because sent() empties the output and two checks need it.
    const std::string out = sent();
    EXPECT_NE(out.find(line(" 0005 JA1ABC 23/01/02 " + name + " " + address + " 42") +
                       line("\033[32m<80>\033[m")),
              std::string::npos);
    EXPECT_EQ(out.find("Not In Force"), std::string::npos);

    // Without the clearing, the new record would be number 6 behind the old ones instead of the
    // only one.
    users.clear();
    add_user("2", "JA1XYZ", "Flag Two");
    search_call("JA1XYZ");
    EXPECT_NE(sent().find("<140>"), std::string::npos);
}

TEST_F(SearchTest, ShortCallMatchesOnlyWhereTheUserCallEndsToo) {
    add_user("1", "JA1ABC", "Taro");
    add_user("1", "JA1AB\n", "Jiro");
    // Three characters agree with both records, but both calls go on after them, so neither is a
    // match.
    search_call("JA1");
    const std::string not_found =
        std::string("\033[33m<140>") + "\x82\x69\x82\x60\x82\x50" + "<141>\033[m";
    EXPECT_NE(sent().find(blank + blank + line(not_found) + blank + blank), std::string::npos);
    // Case is ignored. Record 1 agrees in five characters and then goes on with C, so it is passed
    // over; in record 2 the line feed ends the call at the fifth.
    search_call("ja1ab");
    const std::string out = sent();
    std::string name = "Jiro";
    name.resize(14, ' ');
    EXPECT_NE(out.find(" 0002 JA1AB 23/01/02 " + name + " Tokyo"), std::string::npos);
}

TEST_F(SearchTest, CallerGoneEndsTheSearchWithoutClosingNotice) {
    add_bulletin("1", "abc");
    // The heading still goes out, but the matching record is not listed and no closing text
    // follows.
    platform.channel[0].set_carrier(false);
    search_titles("abc");
    EXPECT_EQ(sent(), titles_heading("abc"));
}

}  // namespace
}  // namespace zorvik::session_test
