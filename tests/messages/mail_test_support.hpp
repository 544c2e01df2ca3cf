// The message-base station of message_test_support with the caller JA1ABC on the mail
// letter M: mailboxes MAIL\INDEX\<call>.IDX, texts MAIL\TEXT\<call><n>, sent-mail logs
// MAIL\LOG\<call>.LOG. Records are laid out byte by byte as a DOS station stores them.
#pragma once

#include <string>

#include "messages/message_test_support.hpp"
#include "messages/messages.hpp"
#include "records/records.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"

namespace zorvik::message_test {

// The two unread texts of a sent-mail record, as stored.
inline const std::string kStillUnread = "\x81\x9A\x82\xDC\x82\xBE\x96\xA2";  // ★まだ未
inline const std::string kNotReadYet = "\x93\xC7\x8F\x6F\x82\xC5\x82\xB7";   // 読出です
inline const std::string kMailTitle = "\x97\x58\x95\xD6";                    // 郵便
inline const std::string kInvalidCall = line("\033[5m\033[33m<238>\033[m") + blank;

// One mailbox record as stored.
struct Mail {
    std::string status = "1";
    std::string number = "";  // the position when empty
    std::string date = "24/05/01";
    std::string from = "JA1XYZ";
    std::string subject = "subject";
    std::string size = "";  // the body's size when empty
    std::string read_count = "   0";
    std::string time = "10:00:00";
    std::string fixed_one = "1";
    std::string body = "line one\r\n";
};

// One sent-mail log record as stored.
struct Sent {
    std::string status = "1";
    std::string date = "24/05/01";
    std::string time = "10:00:00";
    std::string to = "JA1ABC";
    std::string subject = "subject";
    std::string size = "10";
    std::string read_count = "   0";
    std::string read_date = kStillUnread;
    std::string read_time = kNotReadYet;
};

inline std::string mail_image(const Mail& m, int position) {
    std::string number = m.number.empty() ? std::to_string(position) : m.number;
    std::string size = m.size.empty() ? std::to_string(m.body.size()) : m.size;
    return record_image({{m.status, 1},
                         {number, 3},
                         {m.date, 8},
                         {m.from, 6},
                         {m.subject, 40},
                         {size, 6},
                         {m.read_count, 4},
                         {m.time, 8},
                         {m.fixed_one, 5}});
}

inline std::string sent_image(const Sent& s) {
    return record_image({{s.status, 1},
                         {s.date, 8},
                         {s.time, 8},
                         {s.to, 6},
                         {s.subject, 40},
                         {s.size, 6},
                         {s.read_count, 4},
                         {s.read_date, 8},
                         {s.read_time, 8}});
}

class MailTest : public MessageTest {
  protected:
    MailTest() {
        platform.files.make_dir("MAIL/LOG");
        on_board('M');
    }
    static std::string mailbox_path(const std::string& call) {
        return "MAIL/INDEX/" + call + ".IDX";
    }
    static std::string mail_text(const std::string& call, int n) {
        return "MAIL/TEXT/" + call + std::to_string(n);
    }
    static std::string log_path(const std::string& call) { return "MAIL/LOG/" + call + ".LOG"; }
    std::string file(const std::string& path) {
        return platform.files.has_file(path) ? platform.files.read_file(path) : "";
    }
    std::string mailbox(const std::string& call) { return file(mailbox_path(call)); }
    std::string log(const std::string& call) { return file(log_path(call)); }
    std::string mail_record_at(const std::string& call, int n) {
        return mailbox(call).substr(static_cast<std::size_t>(n - 1) * 256, 256);
    }
    std::string log_record_at(const std::string& call, int n) {
        return log(call).substr(static_cast<std::size_t>(n - 1) * 256, 256);
    }
    // Appends a mail (record and text) to a mailbox; returns its position.
    int add_mail(const std::string& call, const Mail& m = {}) {
        std::string idx = mailbox(call);
        int position = static_cast<int>(idx.size() / 256) + 1;
        platform.files.write_file(mailbox_path(call), idx + mail_image(m, position));
        platform.files.write_file(mail_text(call, position), m.body);
        return position;
    }
    void add_sent(const std::string& call, const Sent& s = {}) {
        platform.files.write_file(log_path(call), log(call) + sent_image(s));
    }
    // A mail of JA1XYZ in the caller's mailbox and its record in JA1XYZ's log.
    int add_mail_with_log(const Mail& m = {}) {
        add_sent(m.from, {.date = m.date, .time = m.time, .subject = m.subject});
        return add_mail("JA1ABC", m);
    }

    // The mail of a fixture as the readers show it, without the introduction line.
    static std::string mail_head(int n, const std::string& reads, const std::string& size = "10",
                                 const std::string& from = "JA1XYZ") {
        return entry_head(kMailTitle, n, reads, size, from);
    }
    static std::string shown_mail(int n, const std::string& reads,
                                  const std::string& body = "line one\r",
                                  const std::string& size = "10") {
        return shown_entry(kMailTitle, n, reads, body, size);
    }
};

}  // namespace zorvik::message_test
