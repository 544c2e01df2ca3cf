// Logs: the access log LOG.DAT, the per-user sent-mail logs and the mail notice.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorvik {

// ---------------------------------------------------------------- access log
// LOG.DAT in the log directory: one line of 78 characters and CR LF per ordinary visit.
constexpr long kLogLineSize = 80;
constexpr std::size_t kLogLineWidth = 78;
// Where each field of a line begins and how wide it is, blank-padded: the serial number,
// the date, the log-in and log-out times, the connect time, the call sign, the port and
// the end reason.
struct LogField {
    std::size_t at, width;
};
namespace log_field {
constexpr LogField serial{1, 8}, date{10, 8}, login{20, 8}, logout{32, 8}, duration{42, 8},
    call{52, 6}, port{60, 4}, reason{66, 12};
}
// With board_letter L selected: the number of whole lines of the log, also left in
// records.record_count; a missing log is created empty.
std::int32_t get_last_log();
// At the end of an ordinary caller's visit, after logout_update: the visit's line.
void access_log_append();
// The connect time of the visit (login_time to logout_time) into visit_times.
void visit_duration();
// L n: the last n lines (20 when n is 0).
void access_log_list();

// ---------------------------------------------------------------- sent-mail logs
// At the start of a visit: how many live mails the caller's mailbox holds.
void mail_count_notice();
// CK n on M: the last n mails the caller sent (5 when n is 0) with their receipts.
void sent_mail_list();
// MR n on M: mail n of the caller's log shown again as the addressee has it.
void sent_mail_reread();

}  // namespace zorvik
