// Golden transcript: the sender's side of mail. The mail notice at log-in counts the live
// mails of the caller's mailbox; CK lists the last sent mails with their read receipts,
// MR shows one again (without counting a reading), and tells when the addressee deleted
// it or it is gone. See golden_transcript.hpp for the transcript form and for the command
// that regenerates the transcripts.
#include <gtest/gtest.h>

#include <string>

#include "session/golden_transcript.hpp"

namespace zorvik::golden {
namespace {

std::string mail_record(const char* status, const char* number, const char* date, const char* time,
                        const char* from, const char* subject, const char* size,
                        const char* read_count) {
    return fixed_record({{status, 1},
                         {number, 3},
                         {date, 8},
                         {from, 6},
                         {subject, 40},
                         {size, 6},
                         {read_count, 4},
                         {time, 8},
                         {"1", 5}});
}

std::string sent_record(const char* date, const char* time, const char* to, const char* subject,
                        const char* size, const char* read_date, const char* read_time) {
    return fixed_record({{"1", 1},
                         {date, 8},
                         {time, 8},
                         {to, 6},
                         {subject, 40},
                         {size, 6},
                         {"   0", 4},
                         {read_date, 8},
                         {read_time, 8}});
}

TEST(GoldenSentMail, MailNoticeCkAndMr) {
    GoldenVisit v;
    seed_users(v.h, {{.call = "JA1ABC", .name = "山田太郎", .address = "東京都千代田区"}});
    test::TestFiles& f = v.h.tp.files;
    // The caller's own mailbox: four mails, two of them deleted.
    f.write_file(
        "BBS/MAIL/INDEX/JA1ABC.IDX",
        mail_record("1", "1", "25/03/01", "10:00:00", "JA2DEF", "一通目", "5", "   1") +
            mail_record("0", "2", "25/03/02", "10:00:00", "JA2DEF", "二通目", "5", "   0") +
            mail_record("1", "3", "25/03/03", "10:00:00", "JR3XY", "三通目", "5", "   0") +
            mail_record("0", "4", "25/03/04", "10:00:00", "JR3XY", "四通目", "5", "   2"));
    // What the caller sent: read, unread, deleted by the addressee, gone altogether.
    f.write_file(
        "BBS/MAIL/LOG/JA1ABC.LOG",
        sent_record("25/03/10", "10:00:00", "JA2DEF", "会合の件", "24", "25/03/11", "08:00:00") +
            sent_record("25/03/12", "11:30:00", "JA2DEF", "三十バイトを超える長い題名の郵便です",
                        "12", "★まだ未", "読出です") +
            sent_record("25/03/15", "12:00:00", "JR3XY", "消された郵便", "8", "25/03/16",
                        "09:00:00") +
            sent_record("25/03/18", "13:00:00", "JA4JKL", "行方不明", "8", "★まだ未", "読出です"));
    f.write_file("BBS/MAIL/INDEX/JA2DEF.IDX",
                 mail_record("1", "1", "25/03/10", "10:00:00", "JA1ABC", "会合の件", "24", "   1") +
                     mail_record("1", "2", "25/03/12", "11:30:00", "JA1ABC",
                                 "三十バイトを超える長い題名の郵便です", "12", "   0"));
    f.write_file("BBS/MAIL/TEXT/JA2DEF1", "会合は七時からです。\r\n次回もよろしく。\r\n");
    f.write_file("BBS/MAIL/TEXT/JA2DEF2", "長い題名です。\r\n");
    f.write_file("BBS/MAIL/INDEX/JR3XY.IDX", mail_record("0", "1", "25/03/15", "12:00:00", "JA1ABC",
                                                         "消された郵便", "8", "   1"));
    f.write_file("BBS/MAIL/TEXT/JR3XY1.DLT", "消された\r\n");
    v.wait_standing_by().connect(1, "JA1ABC").wait_for(1, "> ").type(1, "3");
    for (const char* line :
         {"M", "CK", "CK 2", "CK 20", "MR 1", "MR 2", "MR 3", "MR 4", "MR 9", "B", "MR 1", "CK"})
        v.type(1, line);
    v.quit(1);
    v.run_and_compare("sent_mail");
}

}  // namespace
}  // namespace zorvik::golden
