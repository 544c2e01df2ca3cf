// Fixed-record I/O of every index file: the user index, the board indexes, the mail
// indexes and the sent-mail logs. Each file is a flat run of 256-byte records with no
// header; each record kind is a fixed sequence of fixed-width text fields. A text shorter
// than its field is followed by a zero byte (the rest of the field is zeros when written
// here and of no meaning when read); a text filling the whole field has no terminator.
//
// Every operation works on the open file records.shared_fp, which its caller opens on
// board.index_file_name (open_record_file) and closes (close_record_file) afterwards.
// Record numbers r are 0-based and 32-bit; the owners of the files speak of 1-based n.
//
// The commit points at the end are the one place the station asks the disk to flush.
#pragma once

#include <cstdint>

#include "core/text.hpp"
#include "platform/platform.hpp"

namespace zorvik {

constexpr long kRecordSize = 256;

// The current record of each kind: one buffer per field, each its width plus a terminator.
struct BoardRecord {
    Text<2> status;
    Text<7> number;
    Text<9> date;
    Text<9> time;
    Text<7> from_call;
    Text<41> subject;
    Text<7> size;
    Text<6> fixed_one;
    Text<5> read_count;
    Text<173> reserved;
};

struct UserRecord {
    Text<2> user_flag;
    Text<7> user_number;
    Text<9> entry_date;
    Text<11> user_call;
    Text<31> user_name;
    Text<51> user_address;
    Text<9> last_date;
    Text<9> last_time;
    Text<6> access_count;
    Text<2> macro_flag;
    Text<51> macro_text;
    Text<80> reserved;
};

struct MailRecord {
    Text<2> status;
    Text<4> number;
    Text<9> date;
    Text<7> from_call;
    Text<41> subject;
    Text<7> size;
    Text<5> read_count;
    Text<9> time;
    Text<6> fixed_one;
    Text<176> reserved;
};

struct SentRecord {
    Text<2> status;
    Text<9> date;
    Text<9> time;
    Text<7> to_call;
    Text<41> subject;
    Text<7> size;
    Text<5> read_count;
    Text<9> read_date;
    Text<9> read_time;
    Text<168> reserved;
};

extern BoardRecord board_record;
extern UserRecord user_record;
extern MailRecord mail_record;
extern SentRecord sent_record;

// Walks read records in blocks: the block of the open file that holds the record last
// read, kept current by the record writes on the same file. Opening or closing a record
// file lets it go.
constexpr long kRecordsPerBlock = 256;
constexpr long kRecordBlockSize = kRecordsPerBlock * kRecordSize;
struct RecordBlock {
    platform::FileHandle file = platform::kNoFile;  // kNoFile: no block at hand
    long start = 0;                                 // the file offset of bytes[0]
    long length = 0;                                // how many bytes the file had there
    unsigned char bytes[kRecordBlockSize];
};

// The one data-file handle of the moment and the last count of count_records.
struct RecordState {
    platform::FileHandle shared_fp = platform::kNoFile;
    std::int32_t record_count = 0;
    RecordBlock block;
};
extern RecordState records;

// Counts the records of board.index_file_name into records.record_count (a partial record
// at the end is not counted); creates a missing file empty.
void count_records();

// Opens board.index_file_name for reading and writing records (untranslated bytes) on
// records.shared_fp. When it cannot be opened: failure_code on the console, with the line
// "index_file_name=<path>" when path_line is set, 10 seconds, fatal report.
void open_record_file(const char* failure_code, bool path_line = true);
void close_record_file();
// Empties fields 1 to 8 of board_record; status and reserved keep their buffers.
void clear_board_fields();

// Each write puts the whole record at r in one write. Each read leaves the reserved field
// untouched, and the partial reads (head, key) every field they do not name. Reading at
// or past the end of the file leaves the buffers as they were (board fields 1 to 8 empty).
// A read takes the record from the block at hand, or reads the block that holds it.
void write_board_record(std::int32_t r);
void read_board_record(std::int32_t r);
void read_board_head(std::int32_t r);  // status and subject
void write_user_record(std::int32_t r);
void read_user_record(std::int32_t r);
void read_user_key(std::int32_t r);  // user_flag and user_call
// The number (from 1) of the first record of the open user index whose call sign, as
// stored_call reads it, is call's; 0 when there is none. Compares the records where they
// lie in the block at hand and fills no buffer, so a log-in over a large index costs a
// look at six bytes a record.
std::int32_t find_user_call(const char* call);
enum class RecordKind { board, user, mail, sent };
// The number (from 1) of the last record among 1 to last of the open index (board, mail or
// sent records) that is live (status not "0") and whose date and time are not later than
// the stamp date and time, as stamp_is_earlier orders stamps; 0 when there is none. Walks
// back from last comparing the records where they lie in the block at hand, and asks
// go_on (when given) before each block: -1 once it answers false. Fills no buffer.
std::int32_t last_live_record_until(RecordKind kind, std::int32_t last, const char* date,
                                    const char* time, bool (*go_on)());
void write_mail_record(std::int32_t r);
void read_mail_record(std::int32_t r);
void write_sent_record(std::int32_t r);
void read_sent_record(std::int32_t r);

// A record image of got bytes (a short one from the end of a file) decoded into a record
// of one's own, for readers beside the station that must not touch the current records.
void decode_record(const unsigned char* image, long got, BoardRecord& out);
void decode_record(const unsigned char* image, long got, UserRecord& out);
void decode_record(const unsigned char* image, long got, MailRecord& out);
void decode_record(const unsigned char* image, long got, SentRecord& out);

// A call sign as stored in a record field: DOS records of five-character callers hold the
// call sign and its line feed, so the stored call ends at a line feed (and at 6 bytes).
Text<10> stored_call(const char* field);
// Whether a call sign can name a file: letters, digits and "-" only, and not empty.
bool call_names_file(const char* call);

void reset_records_state();  // empties every record buffer and the shared handle

// ---------------------------------------------------------------- commit points
// What a caller is told is stored is on the disk before the caller is told, and only these
// operations ask the disk for it. Each commits the data of the file it stores, and the
// file's directory only when the operation created, renamed or removed a name there (a
// caller commits the text a record names before the record). A flush the disk refused shows on
// the console ("\aFILE SYNC ERROR !", then the refused path and the disk's reason) and
// answers false (or `refused`): what depended on it is not stored, and the caller takes
// it back and says so.

// An appended record is the one after the file's last (count_records counted r records);
// a rewritten one replaces a record the file holds.
enum class Placement { append, rewrite };

// Writes the current record of kind as record r of the index open on records.shared_fp and
// commits it. An appended record that is its file's first commits the file's name too:
// count_records creates a missing index empty, and nothing flushed its name since.
[[nodiscard]] bool store_record(RecordKind kind, std::int32_t r, Placement placement);

// A new entry's record: appended and stored as record number (1-based) of the open index,
// which count_records counted number - 1 records in; the index is closed and counted
// again. False when the disk had no room for the whole record (the count did not grow)
// or refused the flush (the index ends after record number - 1 again, as before): the
// entry is not stored.
[[nodiscard]] bool add_record(RecordKind kind, std::int32_t number);

// Where the name of a stored text comes from: created with the file (a bulletin's or a
// mail's text, whose directory is flushed with it), or given later by a committed rename
// that carries it to the disk (a profile written under a temporary name).
enum class TextName { created, renamed_later };

// Commits a text file written whole and closes it. False when the disk refused the flush
// or the close failed: the text is not stored, and its caller removes it.
[[nodiscard]] bool store_text(platform::FileHandle f, const char* path, TextName name);

// What came of a committed change of a name: not made (the file system refused it; nothing
// changed), stored (the directory is on the disk), or refused by the directory's flush
// (the change stands for the station, but a power cut may undo it).
enum class NameChange { not_made, stored, refused };
// Renames from to to (never over an existing file); both names share one directory.
[[nodiscard]] NameChange commit_rename(const char* from, const char* to);
[[nodiscard]] NameChange commit_removal(const char* path);

}  // namespace zorvik
