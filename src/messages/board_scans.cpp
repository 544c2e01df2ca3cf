// The two walks over many boards: FX lists what is new on every board, RX shows what is
// new on the main boards. Both leave the caller on board B.
#include "config/config.hpp"
#include "core/core.hpp"
#include "messages/messages.hpp"
#include "records/records.hpp"
#include "screens/screens.hpp"

namespace zorvik {

namespace {

// Lists the new messages of the current board; returns how many lines it sent.
int list_new_on_board() {
    select_board();
    if (!open_scope_index(IndexKind::board, "\a***11-91")) return 0;
    int listed = 0;
    std::int32_t last = records.record_count;
    for (std::int32_t k =
             next_watched_record(IndexKind::board, first_new_record(IndexKind::board, true), last);
         k != 0; k = next_watched_record(IndexKind::board, k + 1, last)) {
        send_listing_line(IndexKind::board, k);
        ++listed;
    }
    close_record_file();
    return listed;
}

// How an RX run stands across its boards.
struct ReadRun {
    int shown = 0;
    bool stopped = false;  // the limit, the access time or a lost caller ended it
};

// Shows the new messages of the current board within the run's limit.
void read_new_on_board(ReadRun& run) {
    select_board();
    if (!open_scope_index(IndexKind::board, "\a***11-265")) return;
    const TextFailure failure{"\a***11-367\n", false, 20};
    std::int32_t last = records.record_count;
    for (std::int32_t k = next_readable_record(
             IndexKind::board, first_new_record(IndexKind::board, true), last, true);
         k != 0; k = next_readable_record(IndexKind::board, k + 1, last, true)) {
        show_message(k, false, failure, nullptr, true);
        ++run.shown;
        if (messages_state.stopped_by_access_time || session.connected != 1) {
            run.stopped = true;
            break;
        }
        if (run.shown == kReadLimit) {
            show_scan_limit_notice();
            run.stopped = true;
            break;
        }
    }
    close_record_file();
}

}  // namespace

void scan_new_all_boards() {
    send_blank_line();
    show_board_list_heading();
    int listed = 0;
    for (const char* letter = all_board_letters; *letter != '\0'; ++letter) {
        board.board_letter.format("%c", *letter);
        show_board_description();
        listed += list_new_on_board();
        if (session.connected != 1) break;
    }
    if (listed == 0 && session.connected == 1)
        show_nothing_new_since();
    else
        send_blank_line();
    enter_board('B');
}

void read_new_all_boards() {
    send_blank_line();
    show_scan_heading();
    ReadRun run;
    messages_state.stopped_by_access_time = 0;
    for (const char* letter = main_board_letters; *letter != '\0' && !run.stopped; ++letter) {
        board.board_letter.format("%c", *letter);
        show_board_heading();
        read_new_on_board(run);
        // Nobody is left to read: the counts of the other boards stay as they are.
        if (session.connected != 1) run.stopped = true;
    }
    const bool by_access_time = messages_state.stopped_by_access_time != 0;
    if (run.shown == 0 && session.connected == 1 && !by_access_time)
        show_nothing_new_since();
    else
        send_blank_line();
    if (!by_access_time) enter_board('B');
}

}  // namespace zorvik
