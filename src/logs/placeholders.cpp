// Until the access log and the sent-mail logs are built these do nothing.
#include "logs/logs.hpp"

namespace zorvik {

void get_last_log() {}
void access_log_append() {}
void visit_duration() {}
void access_log_list() {}
void mail_count_notice() {}
void sent_mail_list() {}
void sent_mail_reread() {}

}  // namespace zorvik
