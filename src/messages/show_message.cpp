// One bulletin as the caller sees it: header, subject, the body streamed from its text
// file, trailer; the reading is counted in the index.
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

using Body = MessageBody;

void send_line_and_blank(const char* text) {
    send_line(text);
    send_blank_line();
}

// Header and trailer both take their number from here, so the two lines cannot disagree about
// which message they frame.
std::int32_t message_number(IndexKind kind, std::int32_t position) {
    MessageFields f = message_fields(kind);
    return shown_number(f.number, position, f.number_width);
}

void send_header(IndexKind kind, std::int32_t position) {
    MessageFields f = message_fields(kind);
    // The precision in %.4d pads with zeros, so message 7 shows as 0007, while 12345 keeps all its
    // digits. The arguments must stay in the order of the format string.
    traffic.buff.format(ZORVIK_CYAN "%s%s%s%.4d%s%s%s%s%s%d%s%d%s" ZORVIK_NORMAL, message_text(196),
                        board.current_board_title.c_str(), message_text(197),
                        static_cast<int>(message_number(kind, position)), message_text(198), f.date,
                        message_text(199), caller_text(stored_call(f.from_call)).c_str(),
                        message_text(200), static_cast<int>(decimal_value(f.read_count)),
                        message_text(201), static_cast<int>(decimal_value(f.size)),
                        message_text(202));
    // The line has to go out before the next format call, which reuses traffic.buff for the
    // subject.
    send_line_and_blank(traffic.buff);
    traffic.buff.format(ZORVIK_CYAN "%s%s" ZORVIK_NORMAL, message_text(203),
                        caller_text(f.subject).c_str());
    send_line_and_blank(traffic.buff);
}

void send_trailer(IndexKind kind, std::int32_t position) {
    send_blank_line();
    traffic.buff.format(ZORVIK_CYAN "%s%s%s%.4d%s" ZORVIK_NORMAL, message_text(204),
                        board.current_board_title.c_str(), message_text(205),
                        static_cast<int>(message_number(kind, position)), message_text(206));
    send_line_and_blank(traffic.buff);
}

void show_failure_code(const TextFailure& failure) {
    console_print_weighted(platform::LineWeight::error, failure.code);
    if (failure.path_line) {
        console_print_weighted(platform::LineWeight::error, failure.path_label);
        console_print_weighted(platform::LineWeight::error, messages_state.f_buff);
        console_print_weighted(platform::LineWeight::error, failure.path_end);
    }
}

// A text that is there but cannot be read is a broken station; one that is not there at
// all came over from DOS under a name cut to eight characters.
platform::FileHandle open_body(const TextFailure& failure) {
    platform::Files& files = platform::files();
    platform::FileHandle f = files.open(messages_state.f_buff, "rb");
    if (f != platform::kNoFile) return f;
    show_failure_code(failure);
    if (files.exists(messages_state.f_buff)) {
        pause_seconds(failure.pause);
        fatal_report(kFatalDumpAndRestart);
    }
    // Ends the line of the failure code; the caller of this function then reports the body as
    // missing and the showing goes on.
    console_print("\n");
    return platform::kNoFile;
}

Body stream_body(const TextFailure& failure) {
    platform::FileHandle f = open_body(failure);
    if (f == platform::kNoFile) return Body::missing;
    const StoredTextEnd end = send_stored_text(f, StoredBy::caller, {.closes_tail = true});
    // Closed before the result is looked at, so a reading that was cut gives its handle back too.
    platform::files().close(f);
    // Time running out also counts as a cut; the flag is what tells it from other early ends.
    if (end == StoredTextEnd::time_up) messages_state.stopped_by_access_time = 1;
    return end == StoredTextEnd::complete ? Body::complete : Body::cut;
}

void store_read_count(IndexKind kind, std::int32_t position, const char* write_back_code) {
    // A record file that is already open is written through and left open for its owner; only a
    // file opened here is closed here.
    if (records.shared_fp != platform::kNoFile) {
        write_scope_record(kind, position);
        return;
    }
    open_record_file(write_back_code, false);
    write_scope_record(kind, position);
    close_record_file();
}

// One showing of the message in the scope's working record, its body from f_buff.
struct Showing {
    IndexKind kind;
    std::int32_t position;
    bool intro;
    bool counted;  // the reading is counted and stored
    bool finish_cut;
    // Held by reference, so it must outlive the Showing; both callers build the Showing as a
    // temporary that ends with the call to present.
    const TextFailure& failure;
    const char* write_back_code;
};

// Runs one showing in order: count, header, body, trailer, store. The caller must have put the
// body's path in f_buff and the message in the scope's working record.
Body present(const Showing& s) {
    // Cleared first, so that afterwards the flag speaks of this showing and not an earlier one.
    messages_state.stopped_by_access_time = 0;
    if (s.intro) send_yellow_line(181, 1);
    // Comes before the header, which formats the read count from the record's fields.
    if (s.counted) bump_read_count(s.kind);
    if (s.kind == IndexKind::board) board.no_buff = board_record.number;
    send_header(s.kind, s.position);
    Body body = stream_body(s.failure);
    // Leaving here skips both the trailer and the write-back, so a cut reading is not stored. With
    // finish_cut set, it gets its trailer and is stored like a complete one.
    if (body == Body::cut && !s.finish_cut) return body;
    send_trailer(s.kind, s.position);
    // A missing body still gets its header and trailer, but the reading is not written to the
    // index.
    if (body != Body::missing && s.counted) store_read_count(s.kind, s.position, s.write_back_code);
    return body;
}

}  // namespace

int show_message(std::int32_t position, bool intro, const TextFailure& failure,
                 const char* write_back_code, bool finish_cut) {
    board_text_path(messages_state.f_buff, position);
    Body body =
        present({IndexKind::board, position, intro, true, finish_cut, failure, write_back_code});
    // Only a cut body gives 0, even when finish_cut let the trailer through; a missing one gives
    // 1, as a complete one does.
    return body == Body::cut ? 0 : 1;
}

MessageBody show_mail(std::int32_t position, const char* text_path, bool intro, bool counted,
                      const TextFailure& failure, const char* write_back_code) {
    // Must be set before present, which opens the body from f_buff. Mail passes false for
    // finish_cut, so a cut letter ends without a trailer.
    messages_state.f_buff = text_path;
    return present({IndexKind::mailbox, position, intro, counted, false, failure, write_back_code});
}

}  // namespace zorvik
