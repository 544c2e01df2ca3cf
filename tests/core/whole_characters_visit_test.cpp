// Every field the station cuts to a byte count is cut between two characters: a caller
// types name, address, subject, mail subject and macro with a double-byte character
// across the field's end, and the operator's board title and port label do the same.
// What is stored and what goes out never ends in a lone lead byte; stored data that
// already holds one is read and shown as it is.
#include <gtest/gtest.h>

#include <string>

#include "core/fault_support.hpp"

namespace zorvik::faults {
namespace {

const std::string kA = "\x82\xa0";  // a double-byte character

struct Cut {
    const char* name;
    std::string file;  // host path of the index
    int record, offset, width;
    std::string typed_prefix;  // its byte count is the field's width minus one
};

class WholeCharacters : public ::testing::Test {
  protected:
    Station s;
    const std::string name = std::string(29, 'N') + kA;
    const std::string address = std::string(49, 'A') + kA;
    const std::string subject = std::string(39, 'S') + kA;
    const std::string macro = "B," + std::string(46, 'M') + kA;  // 48 bytes before it
    const std::string title = std::string(18, 'T') + kA;         // the title holds 19
    const std::string label = std::string(8, 'P') + kA;          // the label holds 9
};

TEST_F(WholeCharacters, NoCutFieldEndsInALoneLeadByte) {
    s.h.set_definition(11, title);
    s.h.set_definition(97, label);
    s.play({2,
            "JA1ABC",
            {{name},
             {address},
             {"profile"},
             {"."},
             {"W"},
             {subject},
             {"body"},
             {"."},
             {"SP JA1XYZ"},
             {subject},
             {"body"},
             {"."},
             {"Y"},
             {"AT"},
             {macro},
             kQuit}});
    ASSERT_TRUE(s.run().exited);
    const test::TestFiles& files = s.h.tp.files;

    const Cut cuts[] = {
        {"Name", "BBS/USER/USER.IDX", 1, 25, 30, std::string(29, 'N')},
        {"Address", "BBS/USER/USER.IDX", 1, 55, 50, std::string(49, 'A')},
        {"Subject", "BBS/BOARD/B/B.IDX", 1, 29, 40, std::string(39, 'S')},
        {"MailSubject", "BBS/MAIL/INDEX/JA1XYZ.IDX", 1, 18, 40, std::string(39, 'S')},
        {"SentLogSubject", "BBS/MAIL/LOG/JA1ABC.LOG", 1, 23, 40, std::string(39, 'S')},
        {"Macro", "BBS/USER/USER.IDX", 1, 127, 50, "B," + std::string(46, 'M') + "*"},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(field(record(files.read_file(c.file), c.record), c.offset, c.width),
                  c.typed_prefix);
    }
    // The title as the caller got it and the label as the sysop sees it: never with the
    // lead byte alone.
    const std::string got = s.h.caller(2).received();
    EXPECT_NE(got.find(std::string(18, 'T')), std::string::npos);
    EXPECT_EQ(got.find(std::string(18, 'T') + "\x82"), std::string::npos);
    const std::string& console = s.h.tp.console.transcript;
    EXPECT_NE(console.find("ON " + std::string(8, 'P')), std::string::npos);
    EXPECT_EQ(console.find(std::string(8, 'P') + "\x82"), std::string::npos);
}

// A record a DOS station cut through a character: the lone lead byte is shown as stored.
TEST_F(WholeCharacters, StoredDataWithALoneLeadByteIsShownAsItIs) {
    seed_posts(s.h.tp.files, "BBS/BOARD/B", 'B', 1, "JA1XYZ");
    std::string index = s.h.tp.files.read_file("BBS/BOARD/B/B.IDX");
    const std::string stored = std::string(39, 'S') + "\x82";
    index.replace(29, 40, stored);
    s.h.tp.files.write_file("BBS/BOARD/B/B.IDX", index);
    s.play(registration("JA1ABC"));
    s.pass_seconds(200);
    s.play({2, "JA1ABC", {{"R 1"}, {"F 1"}, kQuit}});
    ASSERT_TRUE(s.run().exited);
    std::string got;
    for (char c : s.h.caller(2).received())
        if (c != '\0') got += c;
    EXPECT_NE(got.find(stored + "\x1b[m\r"), std::string::npos);  // the subject line
    EXPECT_NE(got.find(stored + "  "), std::string::npos);        // the listing line
}

}  // namespace
}  // namespace zorvik::faults
