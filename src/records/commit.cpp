// The commit points: the one place the station flushes. A file's data go to the disk on
// every commit; its directory only where a name in it was created, renamed or removed,
// which each operation knows of itself.
#include "console/console.hpp"
#include "core/core.hpp"
#include "records/records.hpp"

namespace zorvik {
namespace {

// The console lines of the flush the disk refused last.
void report_refused_flush() {
    console_print_weighted(platform::LineWeight::error, "\aFILE SYNC ERROR !\n");
    Text<1024> line;  // traffic.buff may hold what the caller is about to be sent
    line.format("%s\n", platform::files().refusal());
    console_print_weighted(platform::LineWeight::error, line);
}

bool reported(bool flushed) {
    if (!flushed) report_refused_flush();
    return flushed;
}

// The file's data on the disk, and the directory entry of its path when name_changed.
bool flush(platform::FileHandle f, const char* path, bool name_changed) {
    if (name_changed) return reported(platform::commit_file(f, path));
    return reported(platform::files().sync(f) == 0);
}

void write_current_record(RecordKind kind, std::int32_t r) {
    switch (kind) {
        case RecordKind::board:
            return write_board_record(r);
        case RecordKind::user:
            return write_user_record(r);
        case RecordKind::mail:
            return write_mail_record(r);
        case RecordKind::sent:
            return write_sent_record(r);
    }
}

// The index open on records.shared_fp ends after record kept again. The disk refused once
// already: the station's own view of the index is what counts, and whether the shortened
// file reaches the disk changes nothing of what the caller is told. The caller lets the
// block at hand go (it closes the file) before anything reads the index again.
void take_back_records(std::int32_t kept) {
    platform::Files& fs = platform::files();
    if (fs.truncate(records.shared_fp, static_cast<long>(kept) * kRecordSize) == 0)
        static_cast<void>(fs.sync(records.shared_fp));
}

NameChange name_committed(const char* path) {
    return reported(platform::files().sync_directory_of(path) == 0) ? NameChange::stored
                                                                    : NameChange::refused;
}

}  // namespace

bool store_record(RecordKind kind, std::int32_t r, Placement placement) {
    write_current_record(kind, r);
    const bool first = placement == Placement::append && r == 0;
    return flush(records.shared_fp, board.index_file_name.c_str(), first);
}

// A full disk shows in the count, which does not grow; a record the disk refused to flush
// is taken back.
bool add_record(RecordKind kind, std::int32_t number) {
    const bool stored = store_record(kind, number - 1, Placement::append);
    if (!stored) take_back_records(number - 1);
    close_record_file();
    count_records();
    return stored && records.record_count >= number;
}

bool store_text(platform::FileHandle f, const char* path, TextName name) {
    const bool flushed = flush(f, path, name == TextName::created);
    const bool closed = platform::files().close(f) == 0;
    return flushed && closed;
}

NameChange commit_rename(const char* from, const char* to) {
    if (platform::files().rename(from, to) != 0) return NameChange::not_made;
    return name_committed(to);
}

NameChange commit_removal(const char* path) {
    if (platform::files().remove(path) != 0) return NameChange::not_made;
    return name_committed(path);
}

}  // namespace zorvik
