// Placeholder bodies until the message base lands.
#include "messages/messages.hpp"

namespace zorvik {

// Shared by the message code: show_message.cpp leaves the body's path in f_buff and its time-up
// mark in stopped_by_access_time.
MessagesState messages_state;
// Assigning a fresh object puts every field back to its default at once, so a field added to the
// state needs no line here.
void reset_messages_state() {
    messages_state = MessagesState{};
}

// The path is handed back through the reference; whatever it held before is gone after the call.
void board_index_path(MessagePath& path) {
    path.clear();
}
void board_text_path(MessagePath& path, std::int32_t) {
    path.clear();
}
void mailbox_index_path(MessagePath& path, const char*) {
    path.clear();
}
void mail_text_path(MessagePath& path, const char*, std::int32_t) {
    path.clear();
}
void sent_log_path(MessagePath& path, const char*) {
    path.clear();
}
bool board_configured() {
    return false;
}
std::int32_t next_live_record(IndexKind, std::int32_t) {
    return 0;
}
std::int32_t first_new_record(IndexKind) {
    return 1;
}
void bump_read_count(IndexKind) {}
int show_message(std::int32_t, bool) {
    return 0;
}
void message_post() {}
void message_read() {}
void message_read_range() {}
void message_read_new() {}
void message_delete() {}
bool board_is_restricted() {
    return false;
}
void list_all() {}
void list_last() {}
void list_range() {}
void list_new() {}
void send_listing_line(IndexKind) {}
void scan_new_all_boards() {}
void read_new_all_boards() {}

}  // namespace zorvik
