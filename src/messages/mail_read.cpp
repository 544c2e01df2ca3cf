// Reading and deleting the mail of the caller's own mailbox: one mail, a range, the new
// ones. A mail seen completely counts as read in the mailbox and stamps the moment of
// the reading into the sender's log. The sender's log is a second file, so the mailbox is
// opened anew for every mail of a run.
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

bool same_call_ignoring_case(const char* a, const char* b) {
    return same_letters(a, b, std::strlen(a) + 1);
}

// The text of mail n of the caller's mailbox, also named in the failure reports.
void own_mail_text(MessagePath& path, std::int32_t n) {
    mail_text_path(path, mailbox_call(), n);
    board.message_file_name = path;
}

// A mail text that cannot be opened shows its path after the code.
TextFailure mail_text_failure(const char* code) {
    return {code, true, 30, "message_file_name=", "<<<\n"};
}

// The failure codes of one reading command.
struct ReadCodes {
    const char* mailbox;
    const char* text;
    const char* store;
    const char* log;
};

// The mail in the working record at position n, shown and, when seen completely, counted
// in the mailbox and in the sender's log.
MessageBody read_one(std::int32_t n, bool intro, const ReadCodes& codes) {
    MessagePath text;
    own_mail_text(text, n);
    MessageBody body = show_mail(n, text, intro, true, mail_text_failure(codes.text), codes.store);
    if (body == MessageBody::complete)
        write_receipt(mail_record.from_call, mail_record.date, mail_record.time, codes.log);
    return body;
}

// The next live mail from k on (not past last), read into the working record through a
// mailbox opened for this step only; 0 at the end.
std::int32_t next_mail(std::int32_t k, std::int32_t last, const char* failure_code) {
    if (!open_scope_index(IndexKind::mailbox, failure_code)) return 0;
    std::int32_t next = next_readable_record(IndexKind::mailbox, k, last);
    close_record_file();
    return next;
}

// Shows the live mails from `from` to `to`; stops after the read limit and when a body was
// cut short. Returns how many were shown.
int read_walk(std::int32_t from, std::int32_t to, const ReadCodes& codes) {
    int shown = 0;
    for (std::int32_t k = next_mail(from, to, codes.mailbox); k != 0;
         k = next_mail(k + 1, to, codes.mailbox)) {
        MessageBody body = read_one(k, false, codes);
        ++shown;
        if (messages_state.stopped_by_access_time || session.connected != 1) break;
        if (shown == kReadLimit) {
            if (body != MessageBody::cut) show_read_limit_notice();
            break;
        }
    }
    return shown;
}

// The mail session.command_number addresses in the caller's mailbox, in the working
// record; false, with the caller told, when it names no live mail.
bool fetch_own_mail(const char* failure_code) {
    if (!read_addressed_entry(IndexKind::mailbox, failure_code)) return false;
    if (mail_record.status[0] != '1') {
        show_entry_deleted();
        return false;
    }
    return true;
}

}  // namespace

void write_receipt(const char* from_call, const char* date, const char* time,
                   const char* failure_code) {
    const Text<10> sender = stored_call(from_call);
    if (!call_names_file(sender) || *mail_dir() == '\0') return;
    const Text<9> sent_date = date, sent_time = time;
    const Text<10> reader = stored_call(caller.caller_call);
    count_sent_log(sender);
    open_record_file(failure_code, false);
    for (std::int32_t k = records.record_count; k >= 1; --k) {
        read_sent_record(k - 1);
        if (!same_call_ignoring_case(stored_call(sent_record.to_call), reader)) continue;
        if (!sent_record.date.equals(sent_date) || !sent_record.time.equals(sent_time)) continue;
        read_clock();
        sent_record.read_date = clock_state.date_now;
        sent_record.read_time = clock_state.time_now;
        // The mail was read all the same: a receipt the disk refused to flush is the
        // sysop's to hear of (on the console), and nothing the reader is told depends on it.
        static_cast<void>(store_record(RecordKind::sent, k - 1, Placement::rewrite));
        break;
    }
    close_record_file();
}

void mail_read() {
    const std::int32_t n = session.command_number;
    if (!fetch_own_mail("\a***12-523")) return;
    read_one(n, true,
             {"\a***12-523", "\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a***12-599", "\a***12-659",
              "\a***12-679"});
}

void mail_read_range() {
    select_board();
    count_scope_index(IndexKind::mailbox);
    const std::int32_t typed_from = clamp_command_range(records.record_count);
    send_blank_line();
    show_range_read_heading(typed_from, session.range_to);
    read_walk(session.range_from, session.range_to,
              {"\a***12-778", "\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a***12-866", "\a***12-778",
               "\a***12-942"});
}

void mail_read_new() {
    select_board();
    const bool opened = count_scope_index(IndexKind::mailbox);
    send_blank_line();
    show_read_new_heading();
    int shown = 0;
    if (opened) {
        open_record_file("\a***12-1029", false);
        const std::int32_t start = first_new_record(IndexKind::mailbox);
        const std::int32_t last = records.record_count;
        close_record_file();
        shown = read_walk(start, last,
                          {"\a***12-1077", "\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a***12-1136",
                           "\a***12-1196", "\a***12-1215"});
    }
    if (shown == 0 && session.connected == 1) show_no_new_mail();
}

void mail_message_delete() {
    const std::int32_t n = session.command_number;
    if (!fetch_own_mail("\a***12-354")) return;
    delete_on_confirmation(IndexKind::mailbox, n, own_mail_text, "\a***12-456");
}

}  // namespace zorvik
