// The look-ups over large files: the log-in in a user index of 100,000 users, FT over
// boards of 20,000 and 100,000 bulletins, FN over a mailbox of 999 mails and W on boards of
// many texts. The files are written in
// their record formats into the sample station of a test platform; the station's own
// functions then run with the caller on a channel that drops what it is sent.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <utility>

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
    void send(std::uint8_t) override {}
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
        user_record = UserRecord{};
        user_record.user_flag = "1";
        user_record.user_number.format("%d", r + 1);
        user_record.entry_date = "24/01/01";
        user_record.user_call = user_call(r);
        user_record.user_name = "BENCH USER";
        user_record.user_address = "TOKYO CHIYODA-KU 1-1";
        user_record.last_date = "25/03/01";
        user_record.last_time = "12:00:00";
        user_record.access_count = "3";
        user_record.macro_flag = "0";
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

// The least milliseconds per call of each of two operations, timed in turns so that both
// meet the same load of the machine.
template <class OpA, class OpB>
std::pair<double, double> least_per_call_in_turns(OpA a, OpB b, int max_calls) {
    constexpr int kTurns = 5;
    double least_a = 1e300, least_b = 1e300;
    for (int turn = 0; turn < kTurns; ++turn) {
        least_a = std::min(least_a, milliseconds_per_call(a, max_calls, 0.2));
        least_b = std::min(least_b, milliseconds_per_call(b, max_calls, 0.2));
    }
    return {least_a, least_b};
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

// What reading the whole file costs at the least: one pass in 64 KiB blocks.
void read_sequentially(const std::string& host_path) {
    static char block[64 * 1024];
    const int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd >= 0 && ::read(fd, block, sizeof block) > 0) {
    }
    if (fd >= 0) ::close(fd);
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

void bench_login_lookup(LookupStation&) {
    write_user_index();
    // The last user of the index: a walk reads every record.
    caller.caller_call = user_call(kUsers - 1);
    const double first_ms = milliseconds_per_call(logged_in_first, 200);
    const double later_ms = milliseconds_per_call(logged_in, 200);
    const bool found = users_state.caller_status.equals("OLD");
    print_figure("log-in lookup, user index of 100,000 users",
                 found ? format("%.3f ms per first log-in, %.3f ms per later one (the caller "
                                "is the last user)",
                                first_ms, later_ms)
                       : std::string("failed: the caller was not found"));
    print_figure("log-in over 100,000 users, read and seek calls",
                 "the first log-in " + read_and_seek_calls(logged_in_first, 3000) +
                     "; a later one " + read_and_seek_calls(logged_in, 3000));
}

bool title_search() {
    search_titles(kSearched);
    return session.connected == 1;
}

void bench_title_search(LookupStation& station) {
    write_board('S', 20'000);
    board.board_letter = "S";
    print_figure("FT over 20,000 bulletins, read and seek calls",
                 read_and_seek_calls(title_search, 2000));
    write_board('B');
    board.board_letter = "B";
    select_board();
    MessagePath index;
    board_index_path(index);
    const std::string index_path = host_path_of(station.tp.files, index);
    const auto [search_ms, read_ms] = least_per_call_in_turns(
        [] { search_titles(kSearched); }, [&index_path] { read_sequentially(index_path); }, 100);
    print_figure(
        "FT over a board of 100,000 bulletins",
        format("%.3f ms per search (%d matches listed)", search_ms, kBulletins / kMatchEvery));
    print_figure("FT over 100,000 bulletins against reading its index",
                 format("%.2f times (goal: at most 3; the index read in 64 KiB blocks: %.3f ms)",
                        search_ms / read_ms, read_ms));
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

}  // namespace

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
}

}  // namespace zorvik::bench
