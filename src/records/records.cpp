#include "records/records.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "console/console.hpp"
#include "core/core.hpp"
#include "records/call_roster.hpp"

namespace zorvik {

BoardRecord board_record;
UserRecord user_record;
MailRecord mail_record;
SentRecord sent_record;
RecordState records;

namespace {

// One field of a record kind: its buffer, where it lies in the record, how wide it is.
struct Field {
    char* buffer;
    int offset;
    int width;
};

template <std::size_t N>
Field field(Text<N>& text, int offset) {
    return Field{text.data(), offset, static_cast<int>(N - 1)};
}

// A record kind: its fields in order, the last one the reserved field.
struct Layout {
    Field fields[12];
    int count;
};

Layout board_layout(BoardRecord& b = board_record) {
    return {{field(b.status, 0), field(b.number, 1), field(b.date, 7), field(b.time, 15),
             field(b.from_call, 23), field(b.subject, 29), field(b.size, 69),
             field(b.fixed_one, 75), field(b.read_count, 80), field(b.reserved, 84)},
            10};
}

constexpr int kUserCallOffset = 15;

Layout user_layout(UserRecord& u = user_record) {
    return {{field(u.user_flag, 0), field(u.user_number, 1), field(u.entry_date, 7),
             field(u.user_call, kUserCallOffset), field(u.user_name, 25), field(u.user_address, 55),
             field(u.last_date, 105), field(u.last_time, 113), field(u.access_count, 121),
             field(u.macro_flag, 126), field(u.macro_text, 127), field(u.reserved, 177)},
            12};
}

Layout mail_layout(MailRecord& m = mail_record) {
    return {{field(m.status, 0), field(m.number, 1), field(m.date, 4), field(m.from_call, 12),
             field(m.subject, 18), field(m.size, 58), field(m.read_count, 64), field(m.time, 68),
             field(m.fixed_one, 76), field(m.reserved, 81)},
            10};
}

Layout sent_layout(SentRecord& s = sent_record) {
    return {{field(s.status, 0), field(s.date, 1), field(s.time, 9), field(s.to_call, 17),
             field(s.subject, 23), field(s.size, 63), field(s.read_count, 69),
             field(s.read_date, 73), field(s.read_time, 81), field(s.reserved, 89)},
            10};
}

// Positions the shared file at record r; a failing seek is fatal with the given code.
void seek_record(std::int32_t r, const char* failure_code) {
    long offset = static_cast<long>(r) * kRecordSize;
    if (r < 0 || platform::files().seek(records.shared_fp, offset, platform::Whence::set) != 0)
        file_failure(failure_code, nullptr, nullptr);
}

// The layout of the current record of a kind, made once: the record buffers live for the
// whole run. (One layout maker per record type.)
template <class Record>
const Layout& current_layout(Layout (*make)(Record&), Record& record) {
    static const Layout layout = make(record);
    return layout;
}

// ---------------------------------------------------------------- the block at hand

void let_block_go() {
    records.block.file = platform::kNoFile;
    records.block.length = 0;
}

bool block_holds(long offset) {
    const RecordBlock& b = records.block;
    return b.file == records.shared_fp && b.file != platform::kNoFile && offset >= b.start &&
           offset < b.start + kRecordBlockSize;
}

// Reads the block of the shared file that holds offset; a file that cannot be positioned
// there is fatal with the given code.
void read_block(long offset, const char* failure_code) {
    RecordBlock& b = records.block;
    let_block_go();
    const long start = offset - offset % kRecordBlockSize;
    const long got = platform::files().read_at(records.shared_fp, start, b.bytes, sizeof b.bytes);
    if (got < 0) file_failure(failure_code, nullptr, nullptr);
    b.file = records.shared_fp;
    b.start = start;
    b.length = got;
}

// Record r as the file holds it: got is how many of its bytes there are (a record at or
// past the end has none, the torn record at the end of a file only some).
const unsigned char* record_bytes(std::int32_t r, const char* failure_code, long& got) {
    if (r < 0) file_failure(failure_code, nullptr, nullptr);
    const long offset = static_cast<long>(r) * kRecordSize;
    if (!block_holds(offset)) read_block(offset, failure_code);
    const RecordBlock& b = records.block;
    const long at = offset - b.start;
    got = b.length - at;
    if (got < 0) got = 0;
    if (got > kRecordSize) got = kRecordSize;
    return b.bytes + at;
}

// A record written to the shared file is written to the block at hand too, so a walk
// sees what it wrote back (a read count) and an appended record. A write that fell short
// (a full disk) or left a gap lets the block go.
void note_written(std::int32_t r, const unsigned char* image, std::size_t written) {
    const long offset = static_cast<long>(r) * kRecordSize;
    if (!block_holds(offset)) return;
    RecordBlock& b = records.block;
    const long at = offset - b.start;
    if (written != static_cast<std::size_t>(kRecordSize) || at > b.length) return let_block_go();
    std::memcpy(b.bytes + at, image, static_cast<std::size_t>(kRecordSize));
    if (at + kRecordSize > b.length) b.length = at + kRecordSize;
}

// The record is assembled whole and written with one write, so no step between fields can
// leave it half old and half new. A full disk may still take only part of a new record at
// the end of a file: every count divides by the record size and ignores it, and the next
// record written there replaces it. The bytes after each text's terminator are zeros.
void write_record(const Layout& layout, std::int32_t r, const char* failure_code) {
    unsigned char image[kRecordSize] = {};
    for (int i = 0; i < layout.count; ++i) {
        const Field& f = layout.fields[i];
        std::size_t n = strnlen(f.buffer, static_cast<std::size_t>(f.width));
        std::memcpy(image + f.offset, f.buffer, n);
    }
    seek_record(r, failure_code);
    const bool on_roster = roster::before_write(board.index_file_name.c_str());
    const std::size_t written = platform::files().write(records.shared_fp, image, sizeof image);
    note_written(r, image, written);
    if (on_roster) roster::after_write(r, image + kUserCallOffset, written);
}

// Reads the wanted fields of record r (all but the reserved one when none are named). A
// field the file does not reach keeps its buffer; one the file ends inside holds the bytes
// there are.
void read_record(const Layout& layout, std::int32_t r, const char* failure_code,
                 std::initializer_list<int> wanted = {}) {
    long got = 0;
    const unsigned char* image = record_bytes(r, failure_code, got);
    auto take = [&](const Field& f) {
        long available = got - f.offset;
        if (available <= 0) return;
        if (available > f.width) available = f.width;
        std::memset(f.buffer, 0, static_cast<std::size_t>(f.width) + 1);
        std::memcpy(f.buffer, image + f.offset, static_cast<std::size_t>(available));
    };
    if (wanted.size() == 0) {
        for (int i = 0; i + 1 < layout.count; ++i) take(layout.fields[i]);
    } else {
        for (int i : wanted) take(layout.fields[i]);
    }
}

// Fills every field but the reserved one from a record image of got bytes, as read_record
// does from the file.
void decode_image(const Layout& layout, const unsigned char* image, long got) {
    for (int i = 0; i + 1 < layout.count; ++i) {
        const Field& f = layout.fields[i];
        long available = got - f.offset;
        std::memset(f.buffer, 0, static_cast<std::size_t>(f.width) + 1);
        if (available <= 0) continue;
        if (available > f.width) available = f.width;
        std::memcpy(f.buffer, image + f.offset, static_cast<std::size_t>(available));
    }
}

}  // namespace

// A file there already is counted by its size alone; a missing one is created empty by
// the opens.
void count_records() {
    platform::Files& fs = platform::files();
    const char* path = board.index_file_name.c_str();
    if (const long size = fs.file_size(path); size >= 0) {
        records.record_count = static_cast<std::int32_t>(size / kRecordSize);
        return;
    }
    platform::FileHandle f = fs.open(path, "r+b");
    if (f == platform::kNoFile) f = fs.open(path, "a+b");
    if (f == platform::kNoFile)
        // Twenty-two bells; here the path line starts on a line of its own.
        file_failure("\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a***09-63\n", "index_file_name",
                     path);
    if (fs.seek(f, 0, platform::Whence::end) != 0) {
        fs.close(f);
        file_failure("\a***09-68", nullptr, nullptr);
    }
    long size = fs.tell(f);
    records.record_count = size > 0 ? static_cast<std::int32_t>(size / kRecordSize) : 0;
    fs.close(f);
}

void open_record_file(const char* failure_code, bool path_line) {
    let_block_go();
    records.shared_fp = platform::files().open(board.index_file_name.c_str(), "r+b");
    if (records.shared_fp == platform::kNoFile)
        file_failure(failure_code, path_line ? "index_file_name" : nullptr,
                     path_line ? board.index_file_name.c_str() : nullptr);
}

void close_record_file() {
    let_block_go();
    if (records.shared_fp != platform::kNoFile) platform::files().close(records.shared_fp);
    records.shared_fp = platform::kNoFile;
}

void clear_board_fields() {
    BoardRecord& b = board_record;
    b.number.clear();
    b.date.clear();
    b.time.clear();
    b.from_call.clear();
    b.subject.clear();
    b.size.clear();
    b.fixed_one.clear();
    b.read_count.clear();
}

void write_board_record(std::int32_t r) {
    write_record(current_layout(board_layout, board_record), r, "\a***09-86");
}

void read_board_record(std::int32_t r) {
    clear_board_fields();
    read_record(current_layout(board_layout, board_record), r, "\a***09-98");
}

void read_board_head(std::int32_t r) {
    read_record(current_layout(board_layout, board_record), r, "\a***09-98", {0, 5});
}

void write_user_record(std::int32_t r) {
    write_record(current_layout(user_layout, user_record), r, "\a***09-98");
}

void read_user_record(std::int32_t r) {
    read_record(current_layout(user_layout, user_record), r, "\a***09-98");
}

void read_user_key(std::int32_t r) {
    read_record(current_layout(user_layout, user_record), r, "9 !", {0, 3});
}

namespace {

// The call-sign key of record r as the file holds it.
std::uint64_t call_key_at(std::int32_t r) {
    long got = 0;
    const unsigned char* image = record_bytes(r, "9 !", got);
    return roster::call_key(image + kUserCallOffset, got - kUserCallOffset);
}

}  // namespace

// The roster answers for the records it covers; one it names is read back to be sure, and
// the walk goes on over the disk from the first record it does not cover.
std::int32_t find_user_call(const char* call) {
    const Text<10> wanted = stored_call(call);
    const std::uint64_t key = roster::call_key(
        reinterpret_cast<const unsigned char*>(wanted.c_str()), static_cast<long>(wanted.size()));
    roster::begin_walk(board.index_file_name.c_str());
    if (std::int32_t n = roster::find(key, records.record_count)) {
        if (call_key_at(n - 1) == key) return n;
        roster::forget();
    }
    for (std::int32_t r = roster::covered(); r < records.record_count; ++r) {
        const std::uint64_t k = call_key_at(r);
        roster::learn(r, k);
        if (k == key) return r + 1;
    }
    return 0;
}

namespace {

// Where a record kind keeps its date and time, and the failure code of its reads.
struct StampPlace {
    int date, time;
    const char* failure_code;
};

StampPlace stamp_place(RecordKind kind) {
    if (kind == RecordKind::board) {
        const Layout& b = current_layout(board_layout, board_record);
        return {b.fields[2].offset, b.fields[3].offset, "\a***09-98"};
    }
    if (kind == RecordKind::sent) {
        const Layout& s = current_layout(sent_layout, sent_record);
        return {s.fields[1].offset, s.fields[2].offset, "9 !"};
    }
    const Layout& m = current_layout(mail_layout, mail_record);
    return {m.fields[2].offset, m.fields[7].offset, "9 !"};
}

// The field of width 8 at offset of a record image of got bytes, as a text (empty where
// the image ends before it).
void stamp_text(const unsigned char* image, long got, int offset, char (&text)[9]) {
    long available = std::clamp(got - offset, 0L, 8L);
    std::memcpy(text, image + offset, static_cast<std::size_t>(available));
    text[available] = '\0';
}

// The stamp a walk compares with: its order, and its key when it is in the plain form.
struct StampLimit {
    std::int64_t order;
    bool plain;
    StampKey key;
};

StampLimit stamp_limit(const char* date, const char* time) {
    StampLimit limit{stamp_order(date, time), false, {}};
    if (std::strlen(date) >= 8 && std::strlen(time) >= 8)
        limit.plain = plain_stamp_key(reinterpret_cast<const unsigned char*>(date),
                                      reinterpret_cast<const unsigned char*>(time), limit.key);
    return limit;
}

// Whether record r (0-based) of the block at hand is live and not later than limit. A
// plain stamp of a whole record is compared where it lies; any other is read as a text.
bool live_until(std::int32_t r, const StampPlace& at, const StampLimit& limit) {
    const RecordBlock& b = records.block;
    const long offset = static_cast<long>(r) * kRecordSize - b.start;
    const long got = std::clamp(b.length - offset, 0L, kRecordSize);
    const unsigned char* image = b.bytes + offset;
    if (got > 0 && image[0] == '0') return false;
    StampKey key;
    if (limit.plain && got == kRecordSize && plain_stamp_key(image + at.date, image + at.time, key))
        return !stamp_key_later(key, limit.key);
    char date[9], time[9];
    stamp_text(image, got, at.date, date);
    stamp_text(image, got, at.time, time);
    return stamp_order(date, time) <= limit.order;
}

}  // namespace

std::int32_t last_live_record_until(RecordKind kind, std::int32_t last, const char* date,
                                    const char* time, bool (*go_on)()) {
    const StampPlace at = stamp_place(kind);
    const StampLimit limit = stamp_limit(date, time);
    std::int32_t r = last - 1;  // 0-based from here on
    while (r >= 0) {
        if (go_on && !go_on()) return -1;
        long got = 0;
        record_bytes(r, at.failure_code, got);
        const auto first = static_cast<std::int32_t>(records.block.start / kRecordSize);
        for (; r >= first; --r)
            if (live_until(r, at, limit)) return r + 1;
    }
    return 0;
}

void write_mail_record(std::int32_t r) {
    write_record(current_layout(mail_layout, mail_record), r, "9 !");
}

void read_mail_record(std::int32_t r) {
    read_record(current_layout(mail_layout, mail_record), r, "9 !");
}

void write_sent_record(std::int32_t r) {
    write_record(current_layout(sent_layout, sent_record), r, "9 !");
}

void read_sent_record(std::int32_t r) {
    read_record(current_layout(sent_layout, sent_record), r, "9 !");
}

void decode_record(const unsigned char* image, long got, BoardRecord& out) {
    decode_image(board_layout(out), image, got);
}
void decode_record(const unsigned char* image, long got, UserRecord& out) {
    decode_image(user_layout(out), image, got);
}
void decode_record(const unsigned char* image, long got, MailRecord& out) {
    decode_image(mail_layout(out), image, got);
}
void decode_record(const unsigned char* image, long got, SentRecord& out) {
    decode_image(sent_layout(out), image, got);
}

Text<10> stored_call(const char* field) {
    Text<10> call;
    std::size_t n = 0;
    while (n < 6 && field[n] != '\0' && field[n] != '\n') ++n;
    call.assign(field, n);
    return call;
}

bool call_names_file(const char* call) {
    if (call[0] == '\0') return false;
    for (const char* p = call; *p != '\0'; ++p) {
        char c = *p;
        bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

void reset_records_state() {
    board_record = BoardRecord{};
    user_record = UserRecord{};
    mail_record = MailRecord{};
    sent_record = SentRecord{};
    records = RecordState{};
    roster::forget();
}

}  // namespace zorvik
