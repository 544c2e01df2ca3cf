// The message listings, one line per message, on the current board or in the caller's
// mailbox (board M): everything, the last n, a range, and what is new. The full and the
// new listing pause every 20 lines.
#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "messages/messages.hpp"
#include "records/records.hpp"
#include "screens/screens.hpp"

namespace zorvik {

namespace {

constexpr int kPageLines = 20;

IndexKind current_scope() {
    char letter = board.board_letter[0];
    return letter == 'M' || letter == 'm' ? IndexKind::mailbox : IndexKind::board;
}

// The failure codes of one listing, by scope.
struct ListingCodes {
    const char* board;
    const char* mailbox;
    bool board_path_line;
};

// Points at the scope's index, empties its working record and opens the index. False when
// the scope holds nothing; the listing then shows an empty list.
bool start_listing(IndexKind kind, const ListingCodes& codes) {
    if (kind == IndexKind::board) {
        select_board();
        clear_board_fields();
        return open_scope_index(kind, codes.board, codes.board_path_line);
    }
    mail_record = MailRecord{};
    return open_scope_index(kind, codes.mailbox);
}

// Where a paged walk stands: lines since the last column heading, lines in all, and
// whether the caller ended it with "..".
struct Page {
    int since_heading = 0;
    int total = 0;
    bool ended = false;
};

// After the 20th line: the caller may stop the listing; the next page gets its own
// column heading when something follows. Returns the next position, or 0.
std::int32_t page_break(IndexKind kind, std::int32_t k, std::int32_t last, Page& page) {
    show_page_prompt();
    if (read_answer({.echo = Echo::typed, .while_there = true}) == Answered::gone) return 0;
    if (traffic.line_buffer.starts_with("..")) {
        page.ended = true;
        return 0;
    }
    std::int32_t next = next_watched_record(kind, k + 1, last);
    if (next != 0) {
        show_column_heading();
        page.since_heading = 0;
    }
    return next;
}

// Lists the live records from `from` to `last`, pausing every 20 lines when paged.
void list_walk(IndexKind kind, std::int32_t from, std::int32_t last, bool paged, Page& page) {
    std::int32_t k = next_watched_record(kind, from, last);
    while (k != 0) {
        send_listing_line(kind, k);
        ++page.since_heading;
        ++page.total;
        if (paged && page.since_heading == kPageLines)
            k = page_break(kind, k, last, page);
        else
            k = next_watched_record(kind, k + 1, last);
    }
}

bool listing_closes(const Page& page) {
    return page.since_heading > 0 && !page.ended && session.connected == 1;
}

bool listing_was_empty(const Page& page) {
    return page.total == 0 && session.connected == 1;
}

}  // namespace

MessageFields message_fields(IndexKind kind) {
    if (kind == IndexKind::board) {
        const BoardRecord& r = board_record;
        return {r.number, r.number.capacity, r.date, r.from_call, r.subject, r.size, r.read_count};
    }
    const MailRecord& r = mail_record;
    return {r.number, r.number.capacity, r.date, r.from_call, r.subject, r.size, r.read_count};
}

void send_listing_line(IndexKind kind, std::int32_t position, bool coloured) {
    MessageFields f = message_fields(kind);
    Text<8> size;
    size.format("%6s", f.size);
    auto& line = traffic.buff;
    line.format("  %.4d  %s %s %-40s  ",
                static_cast<int>(shown_number(f.number, position, f.number_width)), f.date,
                caller_text(stored_call(f.from_call)).c_str(), caller_text(f.subject).c_str());
    line.append(coloured ? colour_count(size) : size.c_str());
    line.append("  ").append(f.read_count);
    send_line(line);
}

void list_all() {
    const IndexKind kind = current_scope();
    const bool opened = start_listing(kind, {"\a***14-82", "\a***13-83", false});
    send_blank_line();
    show_list_all_heading();
    show_column_heading();
    Page page;
    if (opened) list_walk(kind, 1, records.record_count, true, page);
    if (listing_closes(page)) show_list_end();
    if (listing_was_empty(page)) {
        show_list_empty();
        if (kind == IndexKind::board) show_list_end();
    }
    close_record_file();
}

void list_last() {
    if (session.command_number < 1) {
        show_invalid_command();
        return;
    }
    const IndexKind kind = current_scope();
    const bool opened = start_listing(kind, {"\a***14-233", "\a***13-229", true});
    const std::int32_t count = records.record_count;
    const std::int32_t n = session.command_number < count ? session.command_number : count;
    send_blank_line();
    show_count_list_heading(n);
    show_column_heading();
    Page page;
    if (opened) list_walk(kind, count - n + 1, count, false, page);
    if (session.connected == 1) show_list_end();
    close_record_file();
}

void list_range() {
    const IndexKind kind = current_scope();
    const bool opened = start_listing(kind, {"\a***14-363", "\a***13-365", false});
    const std::int32_t typed_from = clamp_command_range(records.record_count);
    send_blank_line();
    show_range_list_heading(typed_from, session.range_to);
    show_column_heading();
    Page page;
    if (opened) list_walk(kind, session.range_from, session.range_to, false, page);
    if (session.connected == 1) show_list_end();
    close_record_file();
}

void list_new() {
    const IndexKind kind = current_scope();
    const bool opened = start_listing(kind, {"\a***14-501", "\a***13-509", false});
    send_blank_line();
    show_new_list_heading();
    show_column_heading();
    if (kind == IndexKind::mailbox && records.record_count == 0) {
        show_nothing_new_since();
        close_record_file();
        return;
    }
    Page page;
    if (opened) list_walk(kind, first_new_record(kind), records.record_count, true, page);
    if (listing_closes(page)) show_list_end();
    if (listing_was_empty(page)) show_nothing_new_since();
    close_record_file();
}

}  // namespace zorvik
