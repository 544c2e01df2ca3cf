// Sending a mail: the addressee, subject and body, the sender's confirmation, then one
// record in the addressee's mailbox and one in the sender's log. Both records carry the
// same date and time of sending, the only link between them.
#include <cstring>

#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "messages/messages.hpp"
#include "platform/platform.hpp"
#include "records/records.hpp"
#include "screens/screens.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {

namespace {

using Addressee = Text<7>;

// An addressee names a mailbox file: five or six letters, digits or "-".
bool addressee_acceptable(const char* call) {
    std::size_t n = std::strlen(call);
    return (n == 5 || n == 6) && call_names_file(call);
}

// The line received, without its line end.
void take_answer(Text<256>& answer) {
    const std::size_t n = answer_length();
    answer.assign(traffic.line_buffer.c_str(), n);
}

// Asks until a line names a mailbox. False when the caller is gone or out of time.
bool ask_addressee(Addressee& addressee) {
    for (;;) {
        send_yellow_prompt(message_text(228));
        const Asking call{.end = AnswerEnd::blank_line, .timing = Timing::visit};
        if (read_answer(call) != Answered::given) return false;
        Text<256> answer;
        take_answer(answer);
        if (addressee_acceptable(answer)) {
            addressee = answer;
            return true;
        }
        show_received_line();
        show_invalid_call();
    }
}

// The yellow text n with the addressee in cyan full-width characters before text after.
void format_with_addressee(int before, const char* addressee, int after) {
    traffic.buff.format(ZORVIK_YELLOW "%s" ZORVIK_CYAN, message_text(before));
    traffic.buff.append(to_fullwidth(addressee));
    traffic.buff.append_format(ZORVIK_YELLOW "%s", message_text(after));
}

enum class Answer { yes, no, gone };

// Y sends, N drops the mail; anything else is asked again. A caller who left, or whose
// time ran out, has not confirmed.
Answer confirm_sending(const Addressee& addressee) {
    for (;;) {
        send_blank_line();
        format_with_addressee(232, addressee, 233);
        traffic.buff.append(ZORVIK_NORMAL);
        send_prompt(traffic.buff);
        const Asking yes_or_no{.echo = Echo::line, .timing = Timing::link};
        if (read_answer(yes_or_no) == Answered::gone || check_access_time()) return Answer::gone;
        char c = traffic.line_buffer[0];
        if (c == 'Y' || c == 'y') return Answer::yes;
        if (c == 'N' || c == 'n') return Answer::no;
        show_invalid_command();
    }
}

void point_at_mailbox(const Addressee& addressee) {
    select_board();
    MessagePath path;
    mailbox_index_path(path, addressee);
    board.index_file_name = path;
}

// The mailbox of the addressee, counted; the new mail's number follows its last record.
std::int32_t count_mailbox(const Addressee& addressee) {
    point_at_mailbox(addressee);
    count_records();
    return records.record_count + 1;
}

void fill_mail_record(std::int32_t number, const char* subject, long size) {
    mail_record = MailRecord{};
    fill_new_entry(mail_record, number, subject, size);
}

// The mailbox record goes in after the text. False when it could not be stored: the mail
// is not delivered.
bool store_in_mailbox(const Addressee& addressee, std::int32_t number) {
    point_at_mailbox(addressee);
    open_record_file("\a***12-282", false);
    return add_record(RecordKind::mail, number);
}

void fill_sent_record(const Addressee& addressee, const char* subject, long size) {
    SentRecord& s = sent_record;
    s = SentRecord{};
    s.status = "1";
    s.date = mail_record.date;
    s.time = mail_record.time;
    s.to_call = addressee;
    s.subject = subject;
    s.size.format("%ld", size);
    s.read_count = "   0";
    s.read_date = "★まだ未";
    s.read_time = "読出です";
}

// The sender's log gets the record the receipt is written into later. The mail is
// delivered once it is in the mailbox: a log record the disk had no room for, or refused
// to flush (the sysop sees it), leaves the sender without its receipt, as it is.
void store_in_sent_log(const Addressee& addressee, const char* subject, long size) {
    Text<7> sender = mailbox_call();
    if (sender.empty()) return;
    count_sent_log(sender);
    fill_sent_record(addressee, subject, size);
    open_record_file("\a***12-313", false);
    static_cast<void>(store_record(RecordKind::sent, records.record_count, Placement::append));
    close_record_file();
}

void send_mail_sent(const Addressee& addressee, long size) {
    send_blank_line();
    format_with_addressee(229, addressee, 230);
    traffic.buff.append_format(ZORVIK_CYAN "%ld" ZORVIK_YELLOW "%s" ZORVIK_NORMAL, size,
                               message_text(231));
    send_line(traffic.buff);
    send_blank_line();
}

void send_mail_dropped() {
    send_blank_line();
    send_yellow_line(234, 1);
}

// The addressee of SP, or the one the caller is asked for.
bool take_addressee(bool given, Addressee& addressee) {
    if (given) {
        addressee = session.mail_addressee;
        enter_board('M');
        return true;
    }
    return ask_addressee(addressee);
}

// Confirmed (or cut off by the visit's time after the body, which keeps what the caller
// wrote): both records. Otherwise the text goes.
void deliver(const Addressee& addressee, std::int32_t number, const MessagePath& text,
             const char* subject, long size) {
    const bool out_of_time = check_access_time() == 1;
    Answer answer = out_of_time ? Answer::yes : confirm_sending(addressee);
    if (answer != Answer::yes) {
        remove_text(text);
        send_mail_dropped();
        if (session.connected == 1 && session.access_time_over) end_visit_by_access_time();
        return;
    }
    read_clock();
    fill_mail_record(number, subject, size);
    if (!store_in_mailbox(addressee, number)) {
        drop_failed_text(text);
        return;
    }
    // The mail is on the disk before the sender is told it went.
    store_in_sent_log(addressee, subject, size);
    send_mail_sent(addressee, size);
    if (out_of_time) end_visit_by_access_time();
}

}  // namespace

void mail_send() {
    const bool given = session.mail_to_given == 1;
    session.mail_to_given = 0;
    if (given && !addressee_acceptable(session.mail_addressee)) {
        show_invalid_call();
        return;
    }
    // A station without a mail directory has no mailboxes to write to.
    if (*mail_dir() == '\0') {
        show_invalid_command();
        return;
    }
    send_yellow_line(207, 1);
    Addressee addressee;
    if (!take_addressee(given, addressee) || session.connected != 1) return;
    const std::int32_t number = count_mailbox(addressee);
    MessagePath text;
    mail_text_path(text, addressee, number);
    board.message_file_name = text;
    Text<41> subject;
    if (!ask_subject(subject)) return;
    long size = 0;
    if (!take_body(text, "\a***12-158", size)) return;
    deliver(addressee, number, text, subject, size);
}

}  // namespace zorvik
