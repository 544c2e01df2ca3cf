// Personal mail answers as a command the station cannot carry out until it is built.
#include "messages/messages.hpp"
#include "session/session.hpp"

namespace zorvik {

void mail_send() {
    show_invalid_command();
}
void mail_read() {
    show_invalid_command();
}
void mail_read_range() {
    show_invalid_command();
}
void mail_read_new() {
    show_invalid_command();
}
void mail_message_delete() {
    show_invalid_command();
}

}  // namespace zorvik
