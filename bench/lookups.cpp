// The look-ups over large files: the log-in in a user index of 100,000 users, FT over
// boards of 20,000, 100,000 and nearly a million bulletins, FN, RX and FX to their first
// line over nearly a million new bulletins, FN over a mailbox of 999 mails and W on boards
// of many texts, the first post since start-up among them. The files are written in their
// record formats into the sample station of a test platform; the station's own functions
// then run with the caller on a channel that drops what it is sent. Each walk stands
// beside a plain C program's pread loop doing the same over the same file in this process.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "bench/bench.hpp"
#include "config/config.hpp"
#include "core/core.hpp"
#include "messages/messages.hpp"
#include "platform/host.hpp"
#include "records/records.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"
#include "station/station.hpp"
#include "support/test_platform.hpp"
#include "users/users.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik::bench {

namespace {

constexpr int kUsers = 100'000;
constexpr int kBulletins = 100'000;
constexpr int kMails = 999;
// Every thousandth subject holds the searched word.
constexpr int kMatchEvery = 1000;
constexpr const char* kSearched = "BENCHMARK";
constexpr const char* kMailboxCall = "JA1BNC";
constexpr const char* kFailure = "\a***99-99";

// The caller's side: the carrier is up and everything sent to the caller is dropped, so
// no output piles up between the operations.
class DiscardingChannel : public test::QueueChannel {
  public:
    DiscardingChannel() { set_carrier(true); }
    void send(std::uint8_t byte) override {
        if (marker_.empty() || marked_at >= 0) return;
        matched_ = byte == static_cast<std::uint8_t>(marker_[matched_]) ? matched_ + 1
                   : byte == static_cast<std::uint8_t>(marker_[0])      ? 1
                                                                        : 0;
        if (matched_ < marker_.size()) return;
        marked_at = monotonic_now();
        set_carrier(false);
    }
    // From now on the caller hangs up once marker has been sent (marked_at is then the
    // moment); an empty marker: never.
    void hang_up_after(const std::string& marker) {
        marker_ = marker;
        matched_ = 0;
        marked_at = -1;
        set_carrier(true);
    }
    double marked_at = -1;

  private:
    std::string marker_;
    std::size_t matched_ = 0;
};

// The station's files through the host's file layer, as the station program has them.
struct LookupStation {
    LookupStation() {
        files->set_station_directory(tp.files.root());
        tp.door.files = files.get();
        tp.door.channels[0] = &caller;
        tp.door.console = console.get();
        tp.install();
    }
    bool lay_out() {
        if (init_station(tp.files.root().c_str()) != 0) return false;
        load_station_with_caller();
        return true;
    }
    test::TestPlatform tp;
    std::unique_ptr<platform::HostFiles> files = platform::make_host_files();
    DiscardingChannel caller;
    std::unique_ptr<platform::Console> console = platform::make_off_console();
};

// Distinct six-character call signs: JA, a digit and three letters.
Text<10> user_call(int n) {
    Text<10> call;
    call.format("JA%d%c%c%c", (n / 17576) % 10, 'A' + n / 676 % 26, 'A' + n / 26 % 26,
                'A' + n % 26);
    return call;
}

void open_index_at(const MessagePath& path) {
    board.index_file_name = path;
    count_records();
    open_record_file(kFailure);
}

void write_user_index() {
    open_user_index(kFailure, false);
    for (int r = 0; r < kUsers; ++r) {
        fill_bench_user(r + 1, user_call(r).c_str(), "24/01/01");
        write_user_record(r);
    }
    close_record_file();
}

// Bulletins and mails share their fields' names; all are live and of the same moment.
template <class Record>
void fill_message(Record& record, int number, const char* subject, const char* size) {
    record.status = "1";
    record.number.format("%d", number);
    record.date = "25/03/01";
    record.time = "12:00:00";
    record.from_call = "JA1XYZ";
    record.subject = subject;
    record.size = size;
    record.fixed_one = "1";
    record.read_count = "   0";
}

void write_board(char letter, int bulletins = kBulletins) {
    board.board_letter.format("%c", letter);
    select_board();
    MessagePath path;
    board_index_path(path);
    open_index_at(path);
    for (int r = 0; r < bulletins; ++r) {
        board_record = BoardRecord{};
        Text<41> subject;
        // Within the 40 bytes of the field, so the word is not cut off.
        subject.format("Bulletin %06d packet radio%s", r + 1,
                       (r + 1) % kMatchEvery == 0 ? " BENCHMARK" : "");
        fill_message(board_record, r + 1, subject, "1200");
        write_board_record(r);
    }
    close_record_file();
}

void write_mailbox() {
    MessagePath path;
    mailbox_index_path(path, kMailboxCall);
    open_index_at(path);
    for (int r = 0; r < kMails; ++r) {
        mail_record = MailRecord{};
        Text<41> subject;
        subject.format("Mail %03d", r + 1);
        fill_message(mail_record, r + 1, subject, "800");
        write_mail_record(r);
    }
    close_record_file();
}

// Milliseconds per call of op, after one call to warm up: repeated for at least the given
// seconds (and at most max_calls times).
template <class Op>
double milliseconds_per_call(Op op, int max_calls, double seconds = 1.0) {
    op();
    int calls = 0;
    const double start = monotonic_now();
    do {
        op();
        ++calls;
    } while (calls < max_calls && seconds_since(start) < seconds);
    return milliseconds_since(start) / calls;
}

// The read and seek system calls of op, with their goal.
std::string read_and_seek_calls(const std::function<bool()>& op, long goal) {
    const SystemCalls calls = count_system_calls(op);
    if (!calls.measured) return "failed: " + calls.error;
    if (!calls.succeeded) return "failed: the operation did not do its work";
    return format("%ld (goal: at most %ld; %ld reads and %ld seeks of %ld system calls)",
                  calls.reads + calls.seeks, goal, calls.reads, calls.seeks, calls.total);
}

// The host path of a DOS path of the station.
std::string host_path_of(const test::TestFiles& files, const char* dos_path) {
    std::string path = files.root() + "/" + dos_path;
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// ---------------------------------------------------------------- references
// What a plain C program pays for the same work: pread loops over the same file in the
// same process, each the best of several runs.
constexpr int kReferenceRuns = 5;
constexpr std::size_t kReferenceBlock = 256 * 1024;

// One pass over the file in blocks of block_size bytes, each handed to look(bytes, n),
// which answers false to end the pass.
template <class Look>
void pread_pass(const std::string& host_path, std::size_t block_size, Look look) {
    static std::vector<unsigned char> block(4 * 1024 * 1024);
    const int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    off_t at = 0;
    for (ssize_t n; (n = ::pread(fd, block.data(), block_size, at)) > 0; at += n)
        if (!look(block.data(), static_cast<std::size_t>(n))) break;
    ::close(fd);
}

template <class Op>
double least_ms_of_runs(Op op) {
    double least = 1e300;
    for (int run = 0; run < kReferenceRuns; ++run) {
        const double start = monotonic_now();
        op();
        least = std::min(least, milliseconds_since(start));
    }
    return least;
}

// The fastest honest read of the whole file: the best buffer size, the best run.
double fastest_read_ms(const std::string& host_path) {
    double least = 1e300;
    for (std::size_t size : {64 * 1024, 256 * 1024, 1024 * 1024, 4 * 1024 * 1024})
        least = std::min(least, least_ms_of_runs([&] {
                             pread_pass(host_path, size,
                                        [](const unsigned char*, std::size_t) { return true; });
                         }));
    return least;
}

// The records of a block, each handed to look(record), which answers false to end it.
template <class Look>
bool each_record(const unsigned char* bytes, std::size_t n, Look look) {
    for (std::size_t at = 0; at + kRecordSize <= n; at += kRecordSize)
        if (!look(bytes + at)) return false;
    return true;
}

// The log-in's walk in plain C: the first record whose call-sign field holds call.
double plain_call_search_ms(const std::string& host_path, const std::string& call) {
    return least_ms_of_runs([&] {
        pread_pass(host_path, kReferenceBlock, [&](const unsigned char* bytes, std::size_t n) {
            return each_record(bytes, n, [&](const unsigned char* record) {
                const unsigned char* field = record + 15;
                return !(std::memcmp(field, call.data(), call.size()) == 0 &&
                         (call.size() == 6 || field[call.size()] == '\0'));
            });
        });
    });
}

bool case_blind_at(const unsigned char* at, const char* word, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (ascii_upper_of(static_cast<char>(at[i])) != ascii_upper_of(word[i])) return false;
    return true;
}

// FT in plain C: the live records whose subject field holds word, whatever its case.
double plain_subject_search_ms(const std::string& host_path, const char* word, int& found) {
    const std::size_t wanted = std::strlen(word);
    return least_ms_of_runs([&] {
        found = 0;
        pread_pass(host_path, kReferenceBlock, [&](const unsigned char* bytes, std::size_t n) {
            return each_record(bytes, n, [&](const unsigned char* record) {
                const unsigned char* subject = record + 29;
                const std::size_t length = strnlen(reinterpret_cast<const char*>(subject), 40);
                if (record[0] == '0') return true;
                for (std::size_t at = 0; at + wanted <= length; ++at)
                    if (case_blind_at(subject + at, word, wanted)) {
                        ++found;
                        break;
                    }
                return true;
            });
        });
    });
}

std::string against(double ms, double reference_ms, const char* reference) {
    return format("%.3f ms against %.3f ms %s: %.2f times", ms, reference_ms, reference,
                  ms / reference_ms);
}

bool logged_in() {
    user_login();
    return users_state.caller_status.equals("OLD");
}

// The first log-in after start-up walks the whole index; later ones find the caller among
// the call signs the station remembers of it.
bool logged_in_first() {
    reset_records_state();
    return logged_in();
}

// The least milliseconds of op (of several runs) and of reference (which measures itself),
// taken in turns so that both meet the same load of the machine.
template <class Op, class Reference>
std::pair<double, double> in_turns(Op op, Reference reference) {
    constexpr int kTurns = 3;
    double least_op = 1e300, least_reference = 1e300;
    for (int turn = 0; turn < kTurns; ++turn) {
        least_op = std::min(least_op, least_ms_of_runs(op));
        least_reference = std::min(least_reference, reference());
    }
    return {least_op, least_reference};
}

void bench_login_lookup(LookupStation& station) {
    write_user_index();
    // The last user of the index: a walk reads every record.
    caller.caller_call = user_call(kUsers - 1);
    logged_in_first();
    const std::string index_path = station.files->host_path(board.index_file_name);
    const std::string call = caller.caller_call.c_str();
    const auto [first_ms, plain_ms] =
        in_turns(logged_in_first, [&] { return plain_call_search_ms(index_path, call); });
    const double later_ms = milliseconds_per_call(logged_in, 200);
    const bool found = users_state.caller_status.equals("OLD");
    print_figure("log-in lookup, user index of 100,000 users",
                 found ? format("%.3f ms per first log-in, %.3f ms per later one (the caller "
                                "is the last user)",
                                first_ms, later_ms)
                       : std::string("failed: the caller was not found"));
    print_figure("first log-in over 100,000 users against a plain search",
                 against(first_ms, plain_ms, "for a pread loop comparing each call sign") +
                     format(" (reading the index: %.3f ms)", fastest_read_ms(index_path)));
    print_figure("log-in over 100,000 users, read and seek calls",
                 "the first log-in " + read_and_seek_calls(logged_in_first, 3000) +
                     "; a later one " + read_and_seek_calls(logged_in, 3000));
}

bool title_search() {
    search_titles(kSearched);
    return session.connected == 1;
}

// The host path of the current board's index.
std::string board_index_host_path(LookupStation& station) {
    select_board();
    MessagePath index;
    board_index_path(index);
    return station.files->host_path(index);
}

// FT over board B against the plain subject search and the plain read of its index.
void print_title_search(LookupStation& station, const char* name, int bulletins) {
    board.board_letter = "B";
    const std::string index_path = board_index_host_path(station);
    int plain_found = 0;
    const auto [search_ms, plain_ms] =
        in_turns([] { search_titles(kSearched); },
                 [&] { return plain_subject_search_ms(index_path, kSearched, plain_found); });
    const double read_ms = fastest_read_ms(index_path);
    print_figure(name, format("%.3f ms per search (%d matches listed; a plain search finds %d)",
                              search_ms, bulletins / kMatchEvery, plain_found));
    print_figure(std::string(name) + " against a plain search",
                 against(search_ms, plain_ms, "for a pread loop searching each subject") +
                     format(" (goal: at most 2); against reading the index (%.3f ms): %.2f times",
                            read_ms, search_ms / read_ms));
}

void bench_title_search(LookupStation& station) {
    write_board('S', 20'000);
    board.board_letter = "S";
    print_figure("FT over 20,000 bulletins, read and seek calls",
                 read_and_seek_calls(title_search, 2000));
    write_board('B');
    print_title_search(station, "FT over a board of 100,000 bulletins", kBulletins);
}

void bench_new_mail_listing(LookupStation& station) {
    caller.caller_call = kMailboxCall;
    write_mailbox();
    // Every mail is newer than the previous access; the listing stops every 20 lines and
    // the caller answers each pause with an empty line.
    caller.last_access_date = "25/01/01";
    caller.last_access_time = "00:00:00";
    test::QueueChannel& channel = station.caller;
    const double ms = milliseconds_per_call(
        [&channel] {
            channel.incoming.clear();
            for (int i = 0; i <= kMails / 20; ++i) channel.feed("\r\n");
            board.board_letter = "M";
            list_new();
        },
        500);
    print_figure(
        "FN over a mailbox of 999 mails",
        format("%.3f ms per listing (all 999 new, %d pauses answered)", ms, (kMails - 1) / 20));
}

// ---------------------------------------------------------------- text directories

// A board of `texts` bulletins with their text files, as a long-running station has them.
void write_board_with_texts(test::TestFiles& files, char letter, int texts) {
    board.board_letter.format("%c", letter);
    select_board();
    for (int n = 1; n <= texts; ++n) {
        MessagePath text;
        board_text_path(text, n);
        std::string rel = host_path_of(files, text).substr(files.root().size() + 1);
        files.write_file(rel, "A bulletin of the benchmark\r\n");
    }
    write_board(letter, texts);
}

// W on the board of letter: the subject, one line of text and the end of the text.
bool post_on(char letter, test::QueueChannel& channel) {
    board.board_letter.format("%c", letter);
    select_board();
    count_scope_index(IndexKind::board);
    const std::int32_t before = records.record_count;
    channel.incoming.clear();
    channel.feed("Benchmark post\r\nOne line of text\r\n.\r\n");
    message_post();
    count_scope_index(IndexKind::board);
    return records.record_count == before + 1;
}

void bench_post_listings(LookupStation& station) {
    const char* name = "W on a board of 20,000 texts, getdents64 calls";
    write_board_with_texts(station.tp.files, 'C', 20'000);
    test::QueueChannel& channel = station.caller;
    // Posts come seconds apart, never within one tick of the file system's clock (whose
    // stamps tell the station's list of names whether the directory changed).
    auto post_later = [&channel] {
        sleep_seconds(0.02);
        return post_on('C', channel);
    };
    const SystemCalls first = count_system_calls(post_later);
    post_later();
    const SystemCalls later = count_system_calls(post_later);
    if (!first.measured || !later.measured)
        return print_figure(name, "failed: " + (first.measured ? later.error : first.error));
    if (!first.succeeded || !later.succeeded)
        return print_figure(name, "failed: a post was not stored");
    print_figure(name, format("%ld per post (goal: at most 4); the first create in the "
                              "directory since start-up: %ld",
                              later.listings, first.listings));
}

void bench_subject_step(LookupStation& station) {
    write_board_with_texts(station.tp.files, 'G', 100);
    write_board_with_texts(station.tp.files, 'A', 100'000);
    test::QueueChannel& channel = station.caller;
    const double few = milliseconds_per_call([&] { post_on('G', channel); }, 200);
    const double many = milliseconds_per_call([&] { post_on('A', channel); }, 200);
    print_figure("W at 100,000 texts against W at 100",
                 format("%.2f times (goal: at most 2; %.3f ms and %.3f ms per post)", many / few,
                        many, few));
}

// ---------------------------------------------------------------- the first post

// A file layer that has listed nothing yet, as the station program has it at start-up.
void start_file_layer_afresh(LookupStation& station) {
    std::unique_ptr<platform::HostFiles> fresh = platform::make_host_files();
    fresh->set_station_directory(station.tp.files.root());
    station.tp.door.files = fresh.get();
    station.tp.install();
    platform::serial_initialise(0, 0x004D);  // the door installed anew knows no caller yet
    station.files = std::move(fresh);
}

// W on the board of letter as the first post after start-up, against a later one.
void print_first_post(LookupStation& station, char letter, const char* name) {
    test::QueueChannel& channel = station.caller;
    auto post = [&] { return post_on(letter, channel); };
    start_file_layer_afresh(station);
    const SystemCalls calls = count_system_calls(post);  // in a child: this one stays fresh
    const double start = monotonic_now();
    const bool stored = post();
    const double first_ms = milliseconds_since(start);
    const double later_ms = least_ms_of_runs(post);
    if (!stored) return print_figure(name, "failed: the post was not stored");
    print_figure(name, against(first_ms, later_ms, "for a later post") +
                           (calls.measured ? format(" (goal: at most 2; getdents64 calls: %ld)",
                                                    calls.listings)
                                           : " (goal: at most 2)"));
}

// ---------------------------------------------------------------- a million bulletins
// A board numbers its bulletins up to 999,999: this one leaves room for the posts timed.
constexpr int kMillion = 999'990;
// The subject of bulletin 1, in the first line each command shows of it.
constexpr const char* kFirstBulletin = "Bulletin 000001 ";

// Board B of nearly a million bulletins and as many texts, those RX shows holding a line, the
// rest empty (only their names count here).
void write_million_board(test::TestFiles& files) {
    write_board('B', kMillion);
    MessagePath text;
    board_text_path(text, 1);
    std::string stem = host_path_of(files, text);
    stem.pop_back();
    for (int n = 1; n <= kMillion; ++n) {
        const std::string path = stem + std::to_string(n);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        if (n <= kReadLimit && ::write(fd, "A bulletin of the benchmark\r\n", 29) != 29) {
        }
        ::close(fd);
    }
}

// The milliseconds from the command until the caller has the first line about bulletin 1;
// the caller hangs up there, so the rest of the answer is not waited for.
template <class Command>
double first_line_ms(DiscardingChannel& channel, Command command) {
    channel.hang_up_after(kFirstBulletin);
    session.connected = 1;
    const double start = monotonic_now();
    command();
    const double ms = channel.marked_at < 0 ? 1e300 : (channel.marked_at - start) * 1000.0;
    channel.hang_up_after("");
    session.connected = 1;
    return ms;
}

// Each command's first line against reading the index it walks, in turns.
void print_first_lines(LookupStation& station) {
    const std::string index_path = board_index_host_path(station);
    struct Command {
        const char* name;
        void (*run)();
    } const commands[] = {
        {"FN over 999,990 new bulletins, command to first line",
         [] {
             board.board_letter = "B";
             list_new();
         }},
        {"RX over 999,990 new bulletins, command to first line", read_new_all_boards},
        {"FX over 999,990 new bulletins, command to first line", scan_new_all_boards},
    };
    for (const Command& c : commands) {
        double least = 1e300, read_ms = 1e300;
        for (int turn = 0; turn < kReferenceRuns; ++turn) {
            least = std::min(least, first_line_ms(station.caller, c.run));
            read_ms = std::min(read_ms, fastest_read_ms(index_path));
        }
        if (least >= 1e300) {
            print_figure(c.name, "failed: bulletin 1 was not shown");
            continue;
        }
        print_figure(c.name,
                     against(least, read_ms, "for reading the index") + " (goal: at most 2)");
    }
}

void bench_million_bulletins(LookupStation& station) {
    write_million_board(station.tp.files);
    // Everything is newer than the previous access.
    caller.last_access_date = "25/01/01";
    caller.last_access_time = "00:00:00";
    print_first_lines(station);
    print_title_search(station, "FT over a board of 999,990 bulletins", kMillion);
    print_first_post(station, 'B', "W on a board of 999,990 texts, the first post since start-up");
}

}  // namespace

void fill_bench_user(int number, const char* call, const char* entry_date) {
    user_record = UserRecord{};
    user_record.user_flag = "1";
    user_record.user_number.format("%d", number);
    user_record.entry_date = entry_date;
    user_record.user_call = call;
    user_record.user_name = "BENCH USER";
    user_record.user_address = "TOKYO CHIYODA-KU 1-1";
    user_record.last_date = "25/03/01";
    user_record.last_time = "12:00:00";
    user_record.access_count = "3";
    user_record.macro_flag = "0";
}

std::string large_user_call(int n) {
    return user_call(n).c_str();
}
void write_large_user_index() {
    write_user_index();
}
void write_large_board(char letter) {
    write_board(letter);
}

void bench_lookups() {
    LookupStation station;
    if (!station.lay_out()) {
        print_figure("look-ups", "failed: the sample station could not be laid out");
        return;
    }
    bench_login_lookup(station);
    bench_title_search(station);
    bench_new_mail_listing(station);
    bench_post_listings(station);
    bench_subject_step(station);
    print_first_post(station, 'A', "W on a board of 100,000 texts, the first post since start-up");
    bench_million_bulletins(station);
}

}  // namespace zorvik::bench
