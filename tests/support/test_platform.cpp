#include "support/test_platform.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/state.hpp"
#include "station/station.hpp"
#include "support/bytes_hash.hpp"

namespace zorvik::test {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- clock and idle
VirtualClock::VirtualClock() {
    set(2025, 4, 1, 9, 0, 0);
}

std::int64_t VirtualClock::calendar_seconds() {
    // Set at 12,345 ms, the calendar counts from 12,000, so it gains its first second at 13,000,
    // just when monotonic_seconds() turns.
    return calendar_base_ + (mono_ms_ - calendar_start_ms_) / 1000;
}

std::int64_t VirtualClock::monotonic_seconds() {
    return mono_ms_ / 1000;
}

platform::CalendarTime VirtualClock::local_time() {
    // Read back as UTC, matching timegm in set(), so the host's time zone and daylight saving
    // never shift a test's time.
    std::time_t t = static_cast<std::time_t>(calendar_seconds());
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void VirtualClock::set(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm also normalises its fields, so 31 April becomes 1 May.
    calendar_base_ = static_cast<std::int64_t>(::timegm(&tm));
    // Keep the sub-second phase so the calendar ticks over with the monotonic count.
    calendar_start_ms_ = mono_ms_ - mono_ms_ % 1000;
}

void VirtualClock::advance_ms(std::int64_t ms) {
    mono_ms_ += ms;
}

std::int64_t TestIdler::step_ms() const {
    // With hooks that keep pace, time moves one quantum per call so that they miss none. A quantum
    // of 0 is returned here too, before the division below.
    if (quantum_ms <= 0 || (hooks_keep_pace && !hooks.empty())) return quantum_ms;
    const std::int64_t now = clock_.now_ms();
    // A jump ends at the next full second at the latest, so code that watches the seconds sees
    // each of them.
    std::int64_t due = (now / 1000 + 1) * 1000;
    // Negative times mean nothing is due. A time already past gives a count below 2 further down,
    // and so a single quantum.
    auto earlier = [&due](std::int64_t t) {
        if (t >= 0 && t < due) due = t;
    };
    for (platform::Channel* ch : platform::installed().channels)
        if (ch) earlier(ch->next_due_ms());
    for (platform::Service* s : platform::installed().services)
        if (s) earlier(s->next_due_ms());
    // Rounded up to whole quanta: at 1,230 ms with 1,275 due and a quantum of 10, the 45 ms become
    // 5 quanta, and the clock lands on 1,280.
    const std::int64_t quanta = (due - now + quantum_ms - 1) / quantum_ms;
    return quanta > 1 ? quanta * quantum_ms : quantum_ms;
}

void TestIdler::idle() {
    // A station waiting for something that never comes ends here with status -1 instead of
    // blocking the test.
    if (++idle_calls > max_idle_calls) throw RunEnded{false, -1, "(station hangs)"};
    // The clock moves first, so channels, services and hooks all see the new time in this call.
    clock_.advance_ms(step_ms());
    for (platform::Channel* ch : platform::installed().channels)
        if (ch) ch->pump();
    for (platform::Service* s : platform::installed().services)
        if (s) s->run();
    // A hook may add hooks: run the ones present now, each from a copy.
    std::size_t n = hooks.size();
    // Adding a hook can move the vector's elements, which would pull the running function from
    // under itself. Hooks added now first run on the next idle call.
    for (std::size_t i = 0; i < n; ++i) {
        std::function<void()> hook = hooks[i];
        hook();
    }
}

// ---------------------------------------------------------------- serial channel
void QueueChannel::initialise(std::uint16_t mode) {
    initialised = true;
    mode_word = mode;
}

bool QueueChannel::receive_available() {
    return !incoming.empty();
}

std::uint8_t QueueChannel::read() {
    // An empty queue gives the same 0 as a real zero byte; only receive_available() tells them
    // apart.
    if (incoming.empty()) return 0;
    std::uint8_t b = incoming.front();
    incoming.pop_front();
    return b;
}

void QueueChannel::send(std::uint8_t byte) {
    sent_.push_back(static_cast<char>(byte));
    // Called after the byte is recorded, and free to feed an answer straight into the channel.
    if (on_send) on_send(*this, byte);
}

void QueueChannel::feed(const std::string& bytes) {
    for (char c : bytes) incoming.push_back(static_cast<std::uint8_t>(c));
}

std::string QueueChannel::take_sent() {
    // sent_ keeps everything; only the mark moves, so each byte is handed out once.
    std::string out = sent_.substr(taken_);
    taken_ = sent_.size();
    return out;
}

// ---------------------------------------------------------------- capture console
CaptureConsole::CaptureConsole() {
    clear_screen();
}

void CaptureConsole::clear_screen() {
    screen_.clear();
}

void CaptureConsole::write(const char* bytes, std::size_t n) {
    // The transcript outlives clear_screen(), which empties only the screen.
    transcript.append(bytes, n);
    screen_.write(bytes, n);
    bells += screen_.take_bells();
}

void CaptureConsole::set_window(int top, int bottom) {
    top_ = std::clamp(top, 1, platform::kScreenLines);
    // The lower limit is the top just clamped, so the window keeps at least one line: top 3 and
    // bottom 1 give 3 to 3.
    bottom_ = std::clamp(bottom, top_, platform::kScreenLines);
    screen_.set_window(top, bottom);
}

void CaptureConsole::move_cursor(int l, int c) {
    screen_.move_cursor(l, c);
}

void CaptureConsole::cursor(int& l, int& c) {
    screen_.cursor(l, c);
}

void CaptureConsole::fill_box(int x0, int y0, int x1, int y1, int colour) {
    boxes.push_back({x0, y0, x1, y1, colour});
    screen_.fill_box(x0, y0, x1, y1, colour);
}

int CaptureConsole::read_key() {
    // 0 means that no key is waiting.
    if (keys.empty()) return 0;
    int k = keys.front();
    keys.pop_front();
    return k;
}

void CaptureConsole::read_key_table(std::uint8_t table[platform::kKeyTableSize]) {
    std::memcpy(table, key_table, platform::kKeyTableSize);
}

void CaptureConsole::write_key_table(const std::uint8_t table[platform::kKeyTableSize]) {
    std::memcpy(key_table, table, platform::kKeyTableSize);
}

std::string CaptureConsole::text_at(int l, int c, int n) const {
    std::string out;
    // Stops at the right edge, so the text can be shorter than n.
    for (int i = 0; i < n && c + i <= platform::kScreenColumns; ++i)
        out.push_back(static_cast<char>(screen_.cell(l, c + i).byte));
    return out;
}

// ---------------------------------------------------------------- files
namespace {

// Decrements a pending fault counter; true when this call is the one that fails.
bool fault_now(int& counter) {
    // A counter of 3 lets two calls through and fails the third, which leaves it at 0, where no
    // further call fails.
    return counter > 0 && --counter == 0;
}

}  // namespace

TestFiles::TestFiles() {
    std::string tmpl = (fs::temp_directory_path() / "zorvik-test-XXXXXX").string();
    // mkdtemp writes the final name over the X's in tmpl's own buffer, so tmpl is the real path
    // afterwards.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    host_ = platform::make_host_files();
    host_->set_station_directory(root_);
    // Test files are thrown away: their disk is not waited for.
    host_->set_flushing(false);
}

TestFiles::~TestFiles() {
    host_->close_all();
    std::error_code ec;
    // The error_code form is used so that a failed clean-up does not throw from the destructor.
    fs::remove_all(root_, ec);
}

std::string TestFiles::relative(const char* dos_path) {
    return relative_host(host_->host_path(dos_path));
}

std::string TestFiles::relative_host(const std::string& host) const {
    if (host.compare(0, root_.size() + 1, root_ + "/") != 0) return host;
    return host.substr(root_.size() + 1);
}

platform::FileHandle TestFiles::open(const char* dos_path, const char* mode) {
    if (fault_now(open_fail_)) return platform::kNoFile;
    const std::string rel = journal_ ? relative(dos_path) : "";
    // Told before the host opens the file, while the old contents are still there; a mode such as
    // "w" empties it.
    if (journal_ && mode && *mode) journal_->opening(root_, rel, mode);
    platform::FileHandle f = host_->open(dos_path, mode);
    if (f == platform::kNoFile) return f;
    // Both tables are indexed by handle and grow as needed; a reused handle overwrites its old
    // entries.
    if (text_mode_.size() <= static_cast<std::size_t>(f)) {
        text_mode_.resize(f + 1);
        host_paths_.resize(f + 1);
    }
    text_mode_[f] = std::strchr(mode, 'b') == nullptr;
    host_paths_[f] = host_->host_path(dos_path);
    if (journal_) journal_->opened(f, rel);
    return f;
}

std::size_t TestFiles::read(platform::FileHandle f, void* buf, std::size_t n) {
    return host_->read(f, buf, n);
}

// The bytes as the host layer puts them on the disk (text mode writes LF as CR LF), ending
// where the file now stands.
void TestFiles::note_write(platform::FileHandle f, const void* buf, std::size_t done) {
    if (!journal_ || f < 0 || static_cast<std::size_t>(f) >= text_mode_.size()) return;
    const char* in = static_cast<const char*>(buf);
    std::string bytes;
    for (std::size_t i = 0; i < done; ++i) {
        if (text_mode_[f] && in[i] == '\n') bytes.push_back('\r');
        bytes.push_back(in[i]);
    }
    // The start is found backwards from the end: "A\n" written in text mode at 100 is 3 bytes on
    // disk, the file stands at 103, and 103 - 3 gives 100.
    journal_->wrote(f, host_->tell(f) - static_cast<long>(bytes.size()), bytes);
}

std::size_t TestFiles::write(platform::FileHandle f, const void* buf, std::size_t n) {
    std::size_t done = 0;
    // A negative value means no limit. With 10 bytes left, a write of 25 stores 10 and returns 10,
    // and later writes return 0, as on a full disk.
    if (disk_left_ < 0) {
        done = host_->write(f, buf, n);
    } else {
        std::size_t room = std::min(n, static_cast<std::size_t>(disk_left_));
        done = room ? host_->write(f, buf, room) : 0;
        disk_left_ -= static_cast<long>(done);
    }
    // Only the bytes that were really written are noted, so a short write shows up short in the
    // journal.
    note_write(f, buf, done);
    return done;
}

int TestFiles::sync(platform::FileHandle f) {
    int rc = host_->sync(f);
    if (rc == 0 && fault_now(sync_fail_)) {
        const bool known = f >= 0 && static_cast<std::size_t>(f) < host_paths_.size();
        refusal_ =
            (known ? relative_host(host_paths_[f]) : std::string("?")) + ": Input/output error";
        return -1;
    }
    if (rc != 0) refusal_ = host_->refusal();
    if (rc == 0 && journal_) journal_->synced(f);
    return rc;
}

int TestFiles::sync_directory_of(const char* dos_path) {
    int rc = host_->sync_directory_of(dos_path);
    if (rc == 0 && fault_now(sync_directory_fail_)) {
        const std::string rel = relative(dos_path);
        const std::size_t slash = rel.rfind('/');
        refusal_ =
            (slash == std::string::npos ? "." : rel.substr(0, slash)) + ": Input/output error";
        return -1;
    }
    if (rc != 0) refusal_ = host_->refusal();
    if (rc != 0 || !journal_) return rc;
    std::string rel = relative(dos_path);
    std::size_t slash = rel.rfind('/');
    journal_->synced_directory(slash == std::string::npos ? "" : rel.substr(0, slash));
    return rc;
}

int TestFiles::truncate(platform::FileHandle f, long length) {
    int rc = host_->truncate(f, length);
    if (rc == 0 && journal_) journal_->truncated(f, length);
    return rc;
}

int TestFiles::seek(platform::FileHandle f, long offset, platform::Whence whence) {
    if (fault_now(seek_fail_)) return -1;
    return host_->seek(f, offset, whence);
}

long TestFiles::read_at(platform::FileHandle f, long offset, void* buf, std::size_t n) {
    // Shares its counter with seek(), so a planned failure counts both kinds of call together.
    if (fault_now(seek_fail_)) return -1;
    return host_->read_at(f, offset, buf, n);
}

platform::FileVersion TestFiles::version(platform::FileHandle f) {
    platform::FileVersion v = host_->version(f);
    if (!v.known) return v;
    // The contents are read again and their hash goes into the stamp, so a change shows however
    // coarsely the disk keeps its file times.
    std::ifstream in(host_paths_[f], std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    v.stamp[4] = static_cast<std::int64_t>(bytes_hash(bytes));
    v.settled = true;
    return v;
}

long TestFiles::tell(platform::FileHandle f) {
    return host_->tell(f);
}
int TestFiles::close(platform::FileHandle f) {
    if (journal_) journal_->closed(f);
    const int result = host_->close(f);
    // The host has closed the file by now, so a planned failure changes only the reported result
    // and leaks no handle.
    return fault_now(close_fail_) ? -1 : result;
}
void TestFiles::close_all() {
    host_->close_all();
}

int TestFiles::rename(const char* from_dos, const char* to_dos) {
    if (fault_now(rename_fail_)) return -1;
    if (!journal_) return host_->rename(from_dos, to_dos);
    const std::string from = relative(from_dos), to = relative(to_dos);
    // Announced while both names are still as they were, and confirmed below only if the host
    // succeeded; remove() follows the same order.
    journal_->renaming(root_, from, to);
    int rc = host_->rename(from_dos, to_dos);
    if (rc == 0) journal_->renamed(from, to);
    return rc;
}

int TestFiles::remove(const char* dos_path) {
    if (!journal_) return host_->remove(dos_path);
    const std::string rel = relative(dos_path);
    journal_->removing(root_, rel);
    int rc = host_->remove(dos_path);
    if (rc == 0) journal_->removed(rel);
    return rc;
}
bool TestFiles::exists(const char* dos_path) {
    return host_->exists(dos_path);
}
int TestFiles::make_directory(const char* dos_path) {
    return host_->make_directory(dos_path);
}
int TestFiles::open_files() const {
    return host_->open_count();
}

void TestFiles::write_file(const std::string& rel, const std::string& bytes) {
    fs::path p = fs::path(root_) / rel;
    // These helpers write to the disk directly, so preparing a test uses up no planned failure or
    // disk space and leaves no trace in the journal.
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TestFiles::read_file(const std::string& rel) const {
    // A missing file reads as empty; has_file() tells the two apart.
    std::ifstream in(fs::path(root_) / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TestFiles::has_file(const std::string& rel) const {
    return fs::exists(fs::path(root_) / rel);
}

void TestFiles::make_dir(const std::string& rel) {
    fs::create_directories(fs::path(root_) / rel);
}

void TestFiles::map_drive(char letter, const std::string& rel) {
    make_dir(rel);
    host_->map_drive(letter, (fs::path(root_) / rel).string());
}

// ---------------------------------------------------------------- chainer
void TestChainer::chain(const char* program) {
    chains.emplace_back(program ? program : "");
    // A chain that works never returns, so returning is how a failed one looks to the station. The
    // attempt is recorded either way.
    if (chain_fails) return;
    throw RunEnded{false, 0, chains.back()};
}

void TestChainer::exit(int status) {
    throw RunEnded{true, status, ""};
}

// ---------------------------------------------------------------- service manager
void RecordingNotifier::send(const char* message) {
    messages.emplace_back(message);
    if (on_message) on_message(messages.back());
}

// ---------------------------------------------------------------- the whole door
TestPlatform::TestPlatform() {
    reset_station_state();
    for (int i = 0; i < platform::kChannels; ++i) door.channels[i] = &channel[i];
    door.clock = &clock;
    door.idler = &idler;
    door.console = &console;
    door.files = &files;
    door.chainer = &chainer;
    door.stop = &stop;
    install();
    platform::install_notifier(&notifier);
}

TestPlatform::~TestPlatform() {
    platform::install(platform::Door{});
    platform::install_notifier(nullptr);
    platform::weigh_console_output(platform::LineWeight::info);
}

void TestPlatform::install() {
    // To be called again after a change to door, as StationHarness does for its TNCs.
    platform::install(door);
}

// ---------------------------------------------------------------- texts
std::string sjis(const std::string& utf8_text) {
    return platform::utf8_to_cp932(utf8_text);
}

std::string sjis(const char8_t* utf8_text) {
    return platform::utf8_to_cp932(reinterpret_cast<const char*>(utf8_text));
}

std::string utf8(const std::string& sjis_bytes) {
    return platform::cp932_to_utf8(sjis_bytes);
}

}  // namespace zorvik::test
