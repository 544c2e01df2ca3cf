// One caller's stored text cannot drive another caller's terminal: a caller registers
// and posts with terminal strings and controls in every field, and a second caller reads
// the bulletin, lists and searches the board, reads the profile, lists and looks up the
// users and the log. The second caller gets the text without the strings and the
// controls, its colours and Shift-JIS intact; the stored files keep what was written.
#include <gtest/gtest.h>

#include <string>

#include "config/config.hpp"
#include "core/fault_support.hpp"

namespace zorvik::faults {
namespace {

const std::string kTitle = "\x1b]0;pwned\x07";
const std::string kClipboard = "\x1b]52;c;cm0gLXJmIH4=\x1b\\";
const std::string kRequest = "\x1bP+q544e\x1b\\";
const std::string kControls = "\x08\x0e\x0f\x0b";

std::string without_nuls(const std::string& bytes) {
    std::string out;
    for (char c : bytes)
        if (c != '\0') out += c;
    return out;
}

TEST(CallerTextVisit, AnotherCallersTerminalGetsNoStringsOrControls) {
    Station s;
    const std::string name = "EVIL" + kTitle + " NAME" + kControls;
    const std::string address = kRequest + "OSAKA" + kControls + " KITA-KU";
    const std::string profile = "prof" + kClipboard + "ile \x1b[33m\x83\x5c\x1b[m" + kControls;
    const std::string subject = "Sub" + kTitle + "ject\x1b[31m!";
    const std::string body = "body" + kRequest + " \x1b[32mgreen\x1b[m" + kControls;
    s.play({1,
            "JA1XYZ",
            {{name}, {address}, {profile}, {"."}, {"W"}, {subject}, {body}, {"."}, kQuit}});
    s.pass_seconds(200);
    s.play({2,
            "JA1ABC",
            {{"SUZUKI JIRO"},
             {"NAGOYA NAKA-KU"},
             {"hello"},
             {"."},
             {"R 1"},
             {"FA"},
             {"FT ject"},
             {"U"},
             {"R 1"},
             {"FA"},
             {"FC JA1XYZ"},
             {"L 5"},
             kQuit}});
    ASSERT_TRUE(s.run().exited);
    const std::string got = without_nuls(s.h.caller(2).received());

    for (const std::string& never :
         {std::string("\x1b]"), std::string("\x1bP"), std::string("pwned"), std::string("cm0g"),
          std::string("544e"), std::string("\x08"), std::string("\x0e"), std::string("\x0f"),
          std::string("\x0b")})
        EXPECT_EQ(got.find(never), std::string::npos) << test::readable(never);
    // The bulletin: its subject line and its body line, byte for byte.
    EXPECT_NE(got.find("\x1b[36m" + std::string(message_text(203)) + "Subject\x1b[31m!\x1b[m\r"),
              std::string::npos);
    EXPECT_NE(got.find("body \x1b[32mgreen\x1b[m\r"), std::string::npos);
    // The listing's subject column keeps its 40 positions.
    EXPECT_NE(got.find(" JA1XYZ " + ("Subject\x1b[31m!" + std::string(40 - 15, ' ')) + "  "),
              std::string::npos);
    // The profile, and the user line with its columns filled to their widths.
    EXPECT_NE(got.find("profile \x1b[33m\x83\x5c\x1b[m\r"), std::string::npos);
    const std::string columns = " EVIL NAME" + std::string(14 - 9, ' ') + " OSAKA KITA-KU" +
                                std::string(37 - 13, ' ') + " ";
    EXPECT_NE(got.find(columns), std::string::npos);

    // The files keep what the caller wrote.
    EXPECT_EQ(s.h.file("BBS/BOARD/B/TEXT/B1"), body + "\r\n");
    EXPECT_EQ(s.h.file("BBS/USER/PROFIL/JA1XYZ.PFL"), profile + "\r\n");
    const std::string users = s.h.file("BBS/USER/USER.IDX");
    EXPECT_EQ(field(record(users, 1), 25, 30), name);
    EXPECT_EQ(field(record(s.h.file("BBS/BOARD/B/B.IDX"), 1), 29, 40), subject);
}

}  // namespace
}  // namespace zorvik::faults
