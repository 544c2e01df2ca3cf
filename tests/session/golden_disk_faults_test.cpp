// Golden transcripts of whole visits on a disk that fails: full while a new caller
// registers, or refusing to flush what a post, a mail, a delete or a changed entry stands
// on. The caller hears the cancelled notice and never the success text; nothing of what
// failed is left in the files; the sysop sees why. See golden_transcript.hpp for the
// transcript form and for the command that regenerates the transcripts.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "session/golden_transcript.hpp"

namespace zorvik::golden {
namespace {

constexpr const char* kProfilePrompt = "自己紹介をどうぞ";

// A step that arms a fault of the test files and goes on at once.
test::StationHarness::Step arm(GoldenVisit& v, std::function<void(test::TestFiles&)> fault) {
    return [&v, fault] {
        fault(v.h.tp.files);
        return true;
    };
}

void registered_caller(GoldenVisit& v) {
    seed_users(v.h, {{.call = "JA1ABC",
                      .name = "山田太郎",
                      .address = "東京都千代田区",
                      .profile = "ＨＦとパケットを楽しんでいます。"}});
}

// The registered caller's visit on a board (none: the board of the log-in).
void visit_board(GoldenVisit& v, const char* board) {
    v.wait_standing_by().connect(1, "JA1ABC").wait_for(1, "> ").type(1, "3");
    if (board) v.type(1, board);
}

// Once the station asks with `prompt`, the nth flush from then on is refused; the caller
// types one line and the end of the text.
void refused_text(GoldenVisit& v, const char* prompt, int nth, const char* line) {
    v.wait_for(1, prompt)
        .then(arm(v, [nth](test::TestFiles& f) { f.fail_sync_at(nth); }))
        .type(1, line)
        .type(1, ".");
}

// A command after the failure shows what the files hold; then the visit ends.
void look_and_quit(GoldenVisit& v, const char* command) {
    v.wait_for(1, ">>").type(1, command).wait_for(1, ">>").quit(1);
}

// K 1 on a board, answered Y while the disk refuses the one flush of the deletion; R 1
// afterwards shows the entry as it was.
void refused_deletion(GoldenVisit& v, const char* board) {
    visit_board(v, board);
    v.type(1, "K 1")
        .wait_for(1, "(Y/N) > ")
        .then(arm(v, [](test::TestFiles& f) { f.fail_sync_at(1); }))
        .type(1, "Y");
    look_and_quit(v, "R 1");
}

// A new caller's registration whose profile (line) is about to be typed when the fault is
// armed. The caller is let go and, when comes_back, registers anew: nothing was kept.
void failed_registration(GoldenVisit& v, std::function<void(test::TestFiles&)> fault,
                         bool comes_back = true) {
    v.wait_standing_by()
        .connect(1, "JA1ABC")
        .wait_for(1, "お名前をどうぞ")
        .type(1, "山田太郎")
        .wait_for(1, "ご住所を")
        .type(1, "東京都千代田区")
        .wait_for(1, kProfilePrompt)
        .then(arm(v, fault))
        .type(1, "profile")
        .type(1, ".")
        .wait_gone(1)
        .wait_standing_by();
    if (!comes_back) return;
    v.then(arm(v,
               [](test::TestFiles& f) {
                   f.fill_disk_after(-1);
                   f.fail_sync_at(0);
               }))
        .pass_seconds(200)
        .connect(1, "JA1ABC")
        .register_caller(1, "山田太郎", "東京都千代田区", {"again"})
        .wait_for(1, "> ")
        .quit(1);
}

TEST(GoldenDiskFaults, ARegistrationWithNoRoomForItsProfileStoresNothing) {
    GoldenVisit v;
    failed_registration(v, [](test::TestFiles& f) { f.fill_disk_after(0); });
    v.run_and_compare("registration_no_room_for_profile");
}

// The profile ("profile" and its line end) fits and so do 100 bytes of its record: the
// index keeps them after its last whole record, which no count includes, and the profile
// is gone again.
TEST(GoldenDiskFaults, ARegistrationWithNoRoomForItsRecordStoresNothing) {
    GoldenVisit v;
    failed_registration(
        v, [](test::TestFiles& f) { f.fill_disk_after(8 + 100); }, false);
    v.run_and_compare("registration_no_room_for_record");
}

// The profile's flush is the first, the record's the second.
TEST(GoldenDiskFaults, ARegistrationWhoseRecordTheDiskRefusesStoresNothing) {
    GoldenVisit v;
    failed_registration(v, [](test::TestFiles& f) { f.fail_sync_at(2); });
    v.run_and_compare("registration_record_refused");
}

// The text's flush is the first, the index record's the second; the board lists nothing.
TEST(GoldenDiskFaults, APostWhoseIndexTheDiskRefusesIsNotStored) {
    GoldenVisit v;
    registered_caller(v);
    visit_board(v, "B");
    v.type(1, "W").wait_for(1, "題名をどうぞ").type(1, "消える書込み");
    refused_text(v, "本文をどうぞ", 2, "本文");
    look_and_quit(v, "FA");
    v.run_and_compare("post_index_refused");
}

// The text's flush is the first, the mailbox record's the second; the sender's log shows
// nothing sent.
TEST(GoldenDiskFaults, AMailWhoseMailboxTheDiskRefusesIsNotSent) {
    GoldenVisit v;
    registered_caller(v);
    visit_board(v, nullptr);
    v.type(1, "SP JA2DEF").wait_for(1, "題名をどうぞ").type(1, "届かない郵便");
    refused_text(v, "本文をどうぞ", 2, "本文");
    v.wait_for(1, "(Y/N) > ").type(1, "Y");
    look_and_quit(v, "CK");
    v.run_and_compare("mail_mailbox_refused");
}

// The message stays and is read afterwards.
TEST(GoldenDiskFaults, ADeleteTheDiskRefusesLeavesTheMessage) {
    GoldenVisit v;
    v.h.set_definition(29, "Y");  // every caller may delete their own
    registered_caller(v);
    seed_board(v.h, 'B',
               {{.date = "25/03/10",
                 .time = "21:40:10",
                 .from_call = "JA1ABC",
                 .subject = "残る書込み",
                 .body = "消せません。"}});
    refused_deletion(v, "B");
    v.run_and_compare("delete_refused");
}

// The new profile's flush is the first, the record's the second: the entry keeps its
// name and address, as the user list shows (the new profile took its place before).
TEST(GoldenDiskFaults, AChangedEntryTheDiskRefusesKeepsTheOldOne) {
    GoldenVisit v;
    registered_caller(v);
    visit_board(v, "U");
    v.type(1, "W")
        .wait_for(1, "お名前をどうぞ")
        .type(1, "鈴木次郎")
        .wait_for(1, "ご住所を")
        .type(1, "名古屋市中区");
    refused_text(v, kProfilePrompt, 2, "new profile");
    look_and_quit(v, "FA");
    v.run_and_compare("entry_refused");
}

// The registration stays, with its profile.
TEST(GoldenDiskFaults, ADeletedRegistrationTheDiskRefusesStays) {
    GoldenVisit v;
    v.h.set_definition(29, "Y");  // every caller may delete their own
    registered_caller(v);
    refused_deletion(v, "U");
    v.run_and_compare("registration_delete_refused");
}

}  // namespace
}  // namespace zorvik::golden
