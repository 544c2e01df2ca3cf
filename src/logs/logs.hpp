// Logs: the access log LOG.DAT, the per-user sent-mail logs and the mail notice.
#pragma once

namespace zorvik {

// Access log.
void get_last_log();
void access_log_append();
void visit_duration();
void access_log_list();

// Sent-mail logs and the mail notice.
void mail_count_notice();
void sent_mail_list();
void sent_mail_reread();

}  // namespace zorvik
