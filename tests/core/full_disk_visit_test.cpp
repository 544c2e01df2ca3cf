// Whole visits on a disk that fills while the caller writes a profile, a bulletin or a
// mail. Whatever could not be stored is lost whole and the old files stay; the caller
// hears the cancelled notice once the text has ended, never the success text; the lines
// the caller goes on typing into the text are never taken for commands; the sysop sees
// the write error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.hpp"
#include "core/fault_support.hpp"

namespace zorvik::faults {
namespace {

// What the caller received, cut at the lines typed: part k is what arrived after line k
// was typed (part 0: before the first line), NUL bytes left out.
class Parts {
  public:
    Parts(Station& s, int port) : s_(s), port_(port) {}
    // The line, noting first what the caller has received up to it.
    Typed line(const std::string& text, std::function<void()> also = nullptr) {
        return {text, nullptr, [this, also] {
                    take();
                    if (also) also();
                }};
    }
    void take() {
        std::string got;
        for (char c : s_.h.caller(port_).take_received())
            if (c != '\0') got += c;
        parts_.push_back(got);
    }
    // What arrived after the line typed k-th (1-based), up to the next line.
    const std::string& after(std::size_t k) const { return parts_.at(k); }

  private:
    Station& s_;
    int port_;
    std::vector<std::string> parts_;
};

// Lines that are commands where the station takes a command: quit, and list the log.
const char* const kCommandLike[] = {"Q", "L 1"};

std::string cancelled_notice() {
    return std::string("\r\033[33m") + message_text(210) + "\033[m\r\r";
}

// ---------------------------------------------------------------- profiles
struct ProfileCase {
    const char* name;
    bool registration;  // else W on U by a registered caller
    bool close_fails;   // the profile's close fails; else the disk is full from its first line
};

// A registration is stored whole or not at all: one whose profile alone fails stores no
// record either, and the caller is let go unregistered (see also below).
const ProfileCase kProfileCases[] = {
    {"EditOnAFullDisk", false, false},
    {"EditWhoseCloseFails", false, true},
    {"RegistrationWhoseCloseFails", true, true},
};

void PrintTo(const ProfileCase& c, std::ostream* os) {
    *os << c.name;
}

class ProfileOnAFullDisk : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileOnAFullDisk, KeepsTheOldProfileAndRecordAndSaysSo) {
    const ProfileCase& c = GetParam();
    Station s;
    test::TestFiles& files = s.h.tp.files;
    auto fail = [&files, &c] {
        if (c.close_fails)
            files.fail_close_at(1);  // the profile is the next file closed
        else
            files.fill_disk_after(0);
    };
    Parts parts(s, 2);
    std::vector<Typed> lines;
    if (!c.registration) {
        s.play(registration("JA1ABC"));
        s.pass_seconds(200);
        lines = {parts.line("U"), parts.line("1"), parts.line("W"), parts.line("SUZUKI JIRO"),
                 parts.line("NAGOYA NAKA-KU 3-3")};
    } else {
        lines = {parts.line("SUZUKI JIRO"), parts.line("NAGOYA NAKA-KU 3-3")};
    }
    const std::size_t first_profile_line = lines.size() + 1;
    lines.push_back(parts.line("new profile", [&files, fail] {
        files.fill_disk_after(-1);
        fail();
    }));
    for (const char* l : kCommandLike) lines.push_back(parts.line(l));
    lines.push_back(parts.line("."));
    const std::size_t end_line = lines.size();
    if (c.registration) {
        // The caller let go types on into a link that is gone.
        lines.push_back(parts.line("Q", [&files] { files.fill_disk_after(-1); }));
    } else {
        // The visit goes on: the caller's own entry as the index holds it.
        lines.push_back(parts.line("U", [&files] { files.fill_disk_after(-1); }));
        lines.push_back(parts.line("FA"));
        lines.push_back(parts.line("Q"));
    }
    s.play({2, "JA1ABC", lines});
    ASSERT_TRUE(s.run().exited);
    parts.take();

    const std::string old_profile = "HF and packet, 10 W.\r\n";
    EXPECT_EQ(files.read_file("BBS/USER/PROFIL/JA1ABC.PFL"), c.registration ? "" : old_profile);
    EXPECT_EQ(files.has_file("BBS/USER/PROFIL/JA1ABC.PFL"), !c.registration);
    EXPECT_EQ(files_under(files, "BBS/USER/PROFIL"),
              c.registration ? std::vector<std::string>{} : std::vector<std::string>{"JA1ABC.PFL"});
    // Each profile line was only read: nothing came back but the echo of the TNC.
    for (std::size_t k = first_profile_line; k < end_line; ++k) EXPECT_EQ(parts.after(k), "");
    const std::string& after_end = parts.after(end_line);
    if (c.registration) {
        // Nothing is stored and the caller is let go: the closing summary follows the notice.
        const std::string expected = cancelled_notice() + "\033[36m" + message_text(153);
        EXPECT_EQ(after_end.substr(0, expected.size()), expected);
        EXPECT_EQ(after_end.find(message_text(174)), std::string::npos);
        EXPECT_EQ(files.read_file("BBS/USER/USER.IDX"), "");
        EXPECT_EQ(access_log_lines(files), std::vector<std::string>{});
    } else {
        // The prompt of the user area follows, as after the menu command "1" and its CR.
        EXPECT_EQ(after_end, cancelled_notice() + parts.after(2).substr(1));
        const std::string index = files.read_file("BBS/USER/USER.IDX");
        EXPECT_EQ(field(record(index, 1), 25, 30), "YAMADA TARO");
        EXPECT_EQ(field(record(index, 1), 55, 50), "TOKYO CHIYODA-KU 1-1");
    }
    EXPECT_NE(s.h.tp.console.transcript.find("\aFILE WRITE ERROR !\n"), std::string::npos);
    // The lone "Q" in the profile did not end the visit: FA still ran and listed the caller.
    if (!c.registration) {
        EXPECT_NE(parts.after(end_line + 2).find(" JA1ABC "), std::string::npos);
    }
    EXPECT_EQ(torn_files(files), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileOnAFullDisk, ::testing::ValuesIn(kProfileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// On a full disk neither the profile nor the record is stored: the caller is told, is not
// counted as registered, and registers again on the next visit.
TEST(RegistrationOnAFullDisk, StoresNothingAndTheCallerRegistersNextTime) {
    Station s;
    test::TestFiles& files = s.h.tp.files;
    Parts parts(s, 2);
    s.play({2,
            "JA1ABC",
            {parts.line("SUZUKI JIRO"), parts.line("NAGOYA NAKA-KU 3-3"),
             parts.line("profile", [&files] { files.fill_disk_after(0); }), parts.line("Q"),
             parts.line("."), parts.line("Q", [&files] { files.fill_disk_after(-1); })}});
    s.pass_seconds(200);
    s.play(registration("JA1ABC"));
    ASSERT_TRUE(s.run().exited);
    parts.take();
    EXPECT_EQ(parts.after(3), "");
    EXPECT_EQ(parts.after(4), "");
    EXPECT_EQ(parts.after(5).substr(0, cancelled_notice().size()), cancelled_notice());
    EXPECT_EQ(parts.after(5).find(message_text(173)), std::string::npos);
    EXPECT_EQ(parts.after(5).find(message_text(174)), std::string::npos);
    // The second visit registered: one record, and its profile.
    const std::string index = files.read_file("BBS/USER/USER.IDX");
    ASSERT_EQ(index.size(), 256u);
    EXPECT_EQ(field(record(index, 1), 25, 30), "YAMADA TARO");
    EXPECT_EQ(files.read_file("BBS/USER/PROFIL/JA1ABC.PFL"), "HF and packet, 10 W.\r\n");
    EXPECT_EQ(torn_files(files), std::vector<std::string>{});
}

// ---------------------------------------------------------------- bulletins and mail
struct BodyCase {
    const char* name;
    bool mail;
    long room;         // bytes that still fit when the body begins; -1: a close that fails
    const char* ends;  // the caller's end of the body
};

const BodyCase kBodyCases[] = {
    {"PostFullAfterTheFirstLine", false, 9, "."},
    {"PostFullAtOnce", false, 0, "."},
    {"PostCancelledAfterTheFailure", false, 9, ".."},
    {"PostWhoseCloseFails", false, -1, "."},
    {"MailFullAfterTheFirstLine", true, 9, "."},
    {"MailCancelledAfterTheFailure", true, 9, ".."},
    {"MailWhoseCloseFails", true, -1, "."},
};

void PrintTo(const BodyCase& c, std::ostream* os) {
    *os << c.name;
}

class BodyOnAFullDisk : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyOnAFullDisk, TheRestOfTheBodyIsReadAndDroppedThenThePostFails) {
    const BodyCase& c = GetParam();
    Station s;
    test::TestFiles& files = s.h.tp.files;
    s.play(registration("JA1ABC"));
    s.pass_seconds(200);
    const std::size_t log_lines_before = 1;
    Parts parts(s, 2);
    std::vector<Typed> lines = {parts.line(c.mail ? "SP JA1XYZ" : "W"), parts.line("Subject"),
                                parts.line("line one", [&files, &c] {
                                    if (c.room < 0)
                                        files.fail_close_at(1);  // the text is the next close
                                    else
                                        files.fill_disk_after(c.room);
                                })};
    const std::size_t first_body_line = lines.size();
    for (const char* l : kCommandLike) lines.push_back(parts.line(l));
    lines.push_back(parts.line("line four"));
    lines.push_back(parts.line(c.ends));
    const std::size_t end_line = lines.size();
    lines.push_back(parts.line("1", [&files] { files.fill_disk_after(-1); }));
    lines.push_back(parts.line("1"));
    lines.push_back(parts.line("Q"));
    s.play({2, "JA1ABC", lines});
    ASSERT_TRUE(s.run().exited);
    parts.take();

    for (std::size_t k = first_body_line; k < end_line; ++k) EXPECT_EQ(parts.after(k), "");
    // The prompt follows the notice, as after the menu command "1" and its carriage return.
    EXPECT_EQ(parts.after(end_line), cancelled_notice() + parts.after(end_line + 1).substr(1));
    EXPECT_EQ(s.h.tp.console.transcript.find("\aFILE WRITE ERROR !\n") != std::string::npos,
              std::string(c.ends) == "." || c.room >= 0);
    EXPECT_EQ(files_under(files, c.mail ? "BBS/MAIL/TEXT" : "BBS/BOARD/B/TEXT"),
              std::vector<std::string>{});
    EXPECT_EQ(files.read_file(c.mail ? "BBS/MAIL/INDEX/JA1XYZ.IDX" : "BBS/BOARD/B/B.IDX"), "");
    // Neither the "Q" nor the "L 1" in the body ran: the visit ended once, by the last Q.
    const std::vector<std::string> log = access_log_lines(files);
    ASSERT_EQ(log.size(), log_lines_before + 1);
    EXPECT_EQ(log_end_reason(log.back()), "NORMAL END  ");
    EXPECT_EQ(torn_files(files), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, BodyOnAFullDisk, ::testing::ValuesIn(kBodyCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorvik::faults
