// The caller's side of mail: the notice of waiting mail at the start of a visit, and the
// sent-mail log, one record per mail sent, with the moment the addressee last read it.
#include "config/config.hpp"
#include "core/core.hpp"
#include "logs/logs.hpp"
#include "messages/messages.hpp"
#include "records/records.hpp"
#include "screens/screens.hpp"

namespace zorvik {

namespace {

constexpr std::int32_t kDefaultSentLines = 5;
constexpr std::size_t kListedSubject = 30;

// The subject in its 30 positions of the CK line, never cutting a double-byte character.
Text<kListedSubject + 1> listed_subject() {
    return caller_column(sent_record.subject, kListedSubject);
}

void send_sent_line(std::int32_t k) {
    const SentRecord& s = sent_record;
    traffic.buff.format(" %.4d %s %s %s %s %s %s", static_cast<int>(k),
                        stored_call(s.to_call).c_str(), s.date.c_str(), s.time.c_str(),
                        listed_subject().c_str(), s.read_date.c_str(), s.read_time.c_str());
    send_line(traffic.buff);
}

// The caller's log counted (and created when missing), its path where the reports and
// the error dump find it. False when the caller has no usable log name.
bool count_own_log() {
    select_board();
    const bool named = count_scope_index(IndexKind::sent_log);
    if (named) board.message_file_name = board.index_file_name;
    return named;
}

// The position of the mail of the working sent record in the addressee's mailbox, 0 when
// the mailbox holds it no more (or never did); the mail is left in the working record.
std::int32_t find_sent_mail(const char* to_call) {
    if (!call_names_file(to_call) || *mail_dir() == '\0') return 0;
    MessagePath path;
    mailbox_index_path(path, to_call);
    board.index_file_name = path;
    count_records();
    open_record_file("\a***03-260", false);
    const Text<10> sender = stored_call(caller.caller_call);
    std::int32_t found = 0;
    for (std::int32_t k = 1; k <= records.record_count && found == 0; ++k) {
        read_mail_record(k - 1);
        if (stored_call(mail_record.from_call).equals(sender) &&
            mail_record.date.equals(sent_record.date) && mail_record.time.equals(sent_record.time))
            found = k;
    }
    close_record_file();
    return found;
}

}  // namespace

void mail_count_notice() {
    board.board_letter = "M";
    select_board();
    std::int32_t live = 0;
    if (open_scope_index(IndexKind::mailbox, "\a***03-63")) {
        const std::int32_t last = records.record_count;
        for (std::int32_t k = next_live_record(IndexKind::mailbox, 1, last); k != 0;
             k = next_live_record(IndexKind::mailbox, k + 1, last))
            ++live;
        close_record_file();
    }
    show_new_mail_count(live);
    enter_board('B');
}

void sent_mail_list() {
    if (session.command_number < 0) {
        show_invalid_command();
        return;
    }
    const bool named = count_own_log();
    const std::int32_t count = records.record_count;
    std::int32_t n = session.command_number == 0 ? kDefaultSentLines : session.command_number;
    if (n >= count) n = count;
    if (named) open_record_file("\a***03-63", false);
    send_blank_line();
    show_sent_log_heading(n);
    show_sent_log_column_heading();
    if (named) {
        for (std::int32_t k = next_live_record(IndexKind::sent_log, count - n + 1, count); k != 0;
             k = next_live_record(IndexKind::sent_log, k + 1, count)) {
            send_sent_line(k);
            if (!caller_still_watching()) break;
        }
        close_record_file();
    }
    if (session.connected != 1) return;
    show_sent_log_end();
    send_blank_line();
}

void sent_mail_reread() {
    count_own_log();
    const std::int32_t n = session.command_number;
    if (!number_in_range(n, records.record_count)) {
        show_invalid_command();
        return;
    }
    open_record_file("\a***03-63", false);
    read_sent_record(n - 1);
    close_record_file();
    const Text<10> to_call = stored_call(sent_record.to_call);
    const std::int32_t k = find_sent_mail(to_call);
    if (k == 0 || mail_record.status[0] != '1') {
        show_mail_gone();
        return;
    }
    MessagePath text;
    mail_text_path(text, to_call, k);
    board.message_file_name = text;
    show_mail(k, text, true, false, {"\a***03-335", false, 10});
}

}  // namespace zorvik
