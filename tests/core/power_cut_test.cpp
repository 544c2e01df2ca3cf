// Power cuts, not kills: one visit registers a new caller, posts, mails the caller's own
// mailbox, reads that mail (a read receipt), changes the profile, deletes a bulletin and
// at last the caller's own registration, with the test files keeping a journal of every change and
// sync. After every change of the visit the power goes: each image the disk may hold then (nothing
// in flight kept, each change in flight kept alone, everything kept) must hold every item the
// caller had been told was stored, whole; no index may hold a torn record or one that names a text
// the disk has not got; and a station brought up on it must read everything, take a new
// post under the next number and end its visit without a failure report.
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <set>
#include <string>

#include "config/config.hpp"
#include "core/fault_support.hpp"
#include "support/disk_journal.hpp"

namespace zorvik::faults {
namespace {

using test::DiskImage;
using test::DiskJournal;
using test::PowerCutReplay;

const std::string kUsers = "BBS/USER/USER.IDX";
const std::string kProfile = "BBS/USER/PROFIL/JA1ABC.PFL";
const std::string kProfileAside = "BBS/USER/PROFIL/JA1ABC.OLD";
const std::string kBoard = "BBS/BOARD/B/B.IDX";
const std::string kMailbox = "BBS/MAIL/INDEX/JA1ABC.IDX";
const std::string kSentLog = "BBS/MAIL/LOG/JA1ABC.LOG";
const std::string kFirstProfile = "HF and packet, 10 W.\r\n";
const std::string kNewProfile = "new profile\r\n";
const std::string kPostBody = "first line\r\nsecond line\r\n";
const std::string kMailBody = "mail body\r\n";

std::string board_text(int n) {
    return "BBS/BOARD/B/TEXT/B" + std::to_string(n);
}

// The items of the visit, in the order the caller is told of them.
enum Item { registration, post, mail, receipt, profile_change, deletion, unregistration, kItems };
const char* const kItemNames[] = {"registration", "post",     "mail",           "receipt",
                                  "profile",      "deletion", "unregistration", "logout"};

// ---------------------------------------------------------------- the recorded visit
// A caller new to a board of two bulletins (its own) comes, and every write of the visit
// goes into the journal, with how much the station had sent the caller by then.
struct Recording {
    Recording() {
        s.h.set_definition(29, "Y");
        seed_posts(s.h.tp.files, "BBS/BOARD/B", 'B', 2, "JA1ABC");
        s.play({1,
                "JA1ABC",
                {{"YAMADA TARO"},
                 {"TOKYO CHIYODA-KU 1-1"},
                 {"HF and packet, 10 W."},
                 {"."},
                 {"W"},
                 {"Power"},
                 {"first line"},
                 {"second line"},
                 {"."},
                 {"SP JA1ABC"},
                 {"To me"},
                 {"mail body"},
                 {"."},
                 {"Y"},
                 {"M"},
                 {"R 1"},
                 {"U"},
                 {"W"},
                 {"SUZUKI ICHIRO"},
                 {"NAGOYA NAKA-KU 3-3"},
                 {"new profile"},
                 {"."},
                 {"B"},
                 {"K 1"},
                 {"y"},
                 {"U"},
                 {"K 1"},
                 {"y"},
                 kQuit}});
        journal.mark = [this] { return s.probes[0]->sent().size(); };
        s.h.tp.files.keep_journal(&journal);
        ended = s.run();
        s.h.tp.files.keep_journal(nullptr);
        find_acknowledgements();
    }

    // Where the station had told the caller of each item: the end of its notice (the
    // receipt: the prompt after the mail was shown, the first word after it was stored).
    void find_acknowledgements() {
        const std::string& sent = s.probes[0]->sent();
        auto after = [&sent](const std::string& text, std::size_t from) {
            std::size_t at = sent.find(text, from);
            return at == std::string::npos ? std::string::npos : at + text.size();
        };
        told[registration] = after(message_text(173), 0);
        told[post] = after(message_text(213), told[registration]);
        told[mail] = after(message_text(230), told[post]);
        told[receipt] = after("> ", after(message_text(206), told[mail]));
        told[profile_change] = after(message_text(180), told[receipt]);
        told[deletion] = after(message_text(194), told[profile_change]);
        told[unregistration] = after(message_text(194), told[deletion]);
    }

    Station s;
    DiskJournal journal;
    test::RunEnded ended;
    std::size_t told[kItems] = {};
};

// ---------------------------------------------------------------- reading an image
// The files of an image (the journal began with every file of the station).
class Disk {
  public:
    explicit Disk(const DiskImage& image) : image_(image) {}
    std::optional<std::string> file(const std::string& rel) const {
        auto it = image_.find(rel);
        if (it == image_.end()) return std::nullopt;
        return it->second;
    }
    std::string bytes(const std::string& rel) const { return file(rel).value_or(""); }
    std::string record(const std::string& rel, int n) const {
        return faults::record(bytes(rel), n);
    }
    // The profile a station reads: a replacement cut short puts ".OLD" back.
    std::optional<std::string> profile() const {
        if (auto p = file(kProfile)) return p;
        return file(kProfileAside);
    }

  private:
    const DiskImage& image_;
};

// The size a text is recorded with: each CR LF counts once.
long recorded_size(const std::string& text) {
    long n = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) ++n;
    return n;
}

// Whole records only, each live or deleted, every live message with its text whole and
// every live registration with a profile.
void expect_whole_indexes(const Disk& d, const std::string& where) {
    for (const std::string& rel : {kUsers, kBoard, kMailbox, kSentLog}) {
        const std::string index = d.bytes(rel);
        EXPECT_EQ(index.size() % 256, 0u) << where << rel;
        for (int n = 1; n * 256 <= static_cast<int>(index.size()); ++n) {
            const std::string status = field(d.record(rel, n), 0, 1);
            EXPECT_TRUE(status == "0" || status == "1") << where << rel << " record " << n;
        }
    }
    EXPECT_EQ(d.bytes("BBS/LOG/LOG.DAT").size() % 80, 0u) << where;
    auto texts_whole = [&](const std::string& index, const std::string& stem, int size_at) {
        for (int n = 1; n * 256 <= static_cast<int>(d.bytes(index).size()); ++n) {
            const std::string rec = d.record(index, n);
            if (field(rec, 0, 1) != "1") continue;
            const auto text = d.file(stem + std::to_string(n));
            ASSERT_TRUE(text.has_value()) << where << index << " record " << n << " has no text";
            EXPECT_EQ(std::to_string(recorded_size(*text)), field(rec, size_at, 6))
                << where << index << " record " << n;
        }
    };
    texts_whole(kBoard, "BBS/BOARD/B/TEXT/B", 69);
    texts_whole(kMailbox, "BBS/MAIL/TEXT/JA1ABC", 58);
    for (int n = 1; n * 256 <= static_cast<int>(d.bytes(kUsers).size()); ++n) {
        if (field(d.record(kUsers, n), 0, 1) == "1") {
            EXPECT_TRUE(d.profile().has_value()) << where << "user " << n << " has no profile";
        }
    }
}

// What the caller had been told of is there, whole.
void expect_told(const Disk& d, const bool told[kItems], const std::string& where) {
    const std::string user = d.record(kUsers, 1);
    // After the bulletin's deletion the caller's own may be under way: a deleted record
    // whose profile has its old name or its ".DLT" one.
    const bool leaving = told[deletion] && field(user, 0, 1) == "0";
    std::optional<std::string> kept = d.profile();
    if (leaving && !kept) kept = d.file("BBS/USER/PROFIL/JA1ABC.DLT");
    const std::string profile = kept.value_or("(none)");
    if (told[unregistration]) {
        EXPECT_EQ(field(user, 0, 1), "0") << where;
        EXPECT_FALSE(d.profile().has_value()) << where;
    } else if (told[registration] && !leaving) {
        EXPECT_EQ(field(user, 0, 1), "1") << where;
    }
    if (told[registration]) {
        EXPECT_EQ(field(user, 15, 10), "JA1ABC") << where;
        EXPECT_TRUE(profile == kFirstProfile || profile == kNewProfile) << where << profile;
    }
    if (told[profile_change]) {
        EXPECT_EQ(field(user, 25, 30), "SUZUKI ICHIRO") << where;
        EXPECT_EQ(profile, kNewProfile) << where;
    }
    if (told[post]) {
        const std::string rec = d.record(kBoard, 3);
        EXPECT_EQ(field(rec, 0, 1), "1") << where;
        EXPECT_EQ(field(rec, 29, 40), "Power") << where;
        EXPECT_EQ(d.bytes(board_text(3)), kPostBody) << where;
    }
    if (told[mail]) {
        EXPECT_EQ(field(d.record(kMailbox, 1), 0, 1), "1") << where;
        EXPECT_EQ(field(d.record(kMailbox, 1), 18, 40), "To me") << where;
        EXPECT_EQ(d.bytes("BBS/MAIL/TEXT/JA1ABC1"), kMailBody) << where;
        EXPECT_EQ(field(d.record(kSentLog, 1), 17, 6), "JA1ABC") << where;
    }
    if (told[receipt]) {
        EXPECT_NE(field(d.record(kSentLog, 1), 73, 8), "★まだ未") << where;
    }
    if (told[deletion]) {
        EXPECT_EQ(field(d.record(kBoard, 1), 0, 1), "0") << where;
        EXPECT_EQ(d.bytes(board_text(1) + ".DLT"), "Bulletin 1\r\n") << where;
        EXPECT_FALSE(d.file(board_text(1)).has_value()) << where;
    }
}

// ---------------------------------------------------------------- a station on an image
// The caller comes back (registering again when the image holds no live registration)
// and reads every board, mailbox, log and profile the visit wrote, then posts.
void expect_station_reads(const DiskImage& image, const Recording& r, const std::string& where) {
    const Disk before(image);
    const long records_before = static_cast<long>(before.bytes(kBoard).size() / 256);
    Station s;
    test::lay_out_image(r.journal, image, r.s.h.tp.files.root(), s.h.tp.files.root());
    std::vector<Typed> lines;
    const std::string user = before.record(kUsers, 1);
    if (field(user, 0, 1) != "1")
        for (const char* l : {"CHECK NAME", "CHECK ADDRESS 12345", "checked", "."})
            lines.push_back({l});
    for (const char* l : {"R 1,99", "RN", "W", "After", "after the cut", ".", "M", "R 1,9", "CK",
                          "MR 1", "U", "R 1,9", "FA", "L"})
        lines.push_back({l});
    lines.push_back(kQuit);
    s.play({1, "JA1ABC", lines});
    const test::RunEnded end = s.run();
    EXPECT_TRUE(end.exited) << where << end.program;
    EXPECT_TRUE(s.h.tp.chainer.chains.empty()) << where;
    EXPECT_FALSE(s.h.tp.files.has_file("error.txt")) << where;
    char number[32];
    std::snprintf(number, sizeof number, "%.4ld", records_before + 1);
    EXPECT_NE(s.probes[0]->sent().find(std::string(message_text(212)) + number), std::string::npos)
        << where << "the next post is not " << number;
    EXPECT_EQ(s.h.file(board_text(static_cast<int>(records_before + 1))), "after the cut\r\n")
        << where;
    EXPECT_TRUE(torn_files(s.h.tp.files).empty()) << where;
}

// ---------------------------------------------------------------- the cases
// Each stage cuts the power at every change from the notice of the item before it to its
// own notice (the last, from the deletion's notice to the end of the visit).
class PowerCut : public ::testing::TestWithParam<int> {};

TEST_P(PowerCut, EveryImageHoldsWhatTheCallerWasToldAndTheStationReadsIt) {
    const int stage = GetParam();
    Recording r;
    ASSERT_TRUE(r.ended.exited);
    for (std::size_t t : r.told) ASSERT_NE(t, std::string::npos);
    const std::size_t from = stage == 0 ? 0 : r.told[stage - 1];
    const std::size_t to = stage == kItems ? std::string::npos : r.told[stage];

    PowerCutReplay replay(r.journal);
    std::set<DiskImage> brought_up;
    int cuts = 0, images = 0;
    while (replay.more()) {
        if (!replay.step()) continue;
        const std::size_t mark = replay.last().mark;
        if (mark < from || mark >= to) continue;
        ++cuts;
        bool told[kItems];
        for (int i = 0; i < kItems; ++i) told[i] = mark >= r.told[i];
        const std::vector<DiskImage> cut = replay.images();
        for (std::size_t i = 0; i < cut.size(); ++i) {
            const std::string where = "cut after change " + std::to_string(replay.position()) +
                                      " (" + std::to_string(replay.in_flight()) +
                                      " in flight), image " + std::to_string(i) + ": ";
            const Disk d(cut[i]);
            expect_whole_indexes(d, where);
            expect_told(d, told, where);
            if (!brought_up.insert(cut[i]).second) continue;
            ++images;
            expect_station_reads(cut[i], r, where);
            if (::testing::Test::HasFailure()) return;
        }
    }
    EXPECT_GT(cuts, 0);
    std::cout << "power cuts survived (" << kItemNames[stage] << "): " << cuts << " cut points, "
              << images << " distinct disk images brought up\n";
}

INSTANTIATE_TEST_SUITE_P(Stages, PowerCut, ::testing::Range(0, kItems + 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(kItemNames[info.param]);
                         });

}  // namespace
}  // namespace zorvik::faults
