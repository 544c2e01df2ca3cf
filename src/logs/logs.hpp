// Logs: the access log LOG.DAT, the per-user sent-mail logs and the mail notice.
#pragma once

#include <cstdint>

namespace zorvik {

// ---------------------------------------------------------------- access log
// LOG.DAT in the log directory: one line of 78 characters and CR LF per ordinary visit.
constexpr long kLogLineSize = 80;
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
