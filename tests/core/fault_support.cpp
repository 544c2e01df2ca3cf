#include "core/fault_support.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <tuple>
#include <utility>

#include "config/config.hpp"
#include "core/core.hpp"
#include "emulator/emulator.hpp"

namespace zorvik::faults {

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kCr = 0x0D;
// Idle calls without a new byte for the caller after which the station waits for a line.
// The longest pause inside a visit lasts up to two seconds, and a line typed during it may
// be taken by the wait for the TNC's prompt that follows it, as it is on the air.
constexpr int kQuietForLine = 250;
constexpr int kQuietForLeave = 300;

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A step that is done once the caller has been shown nothing new for `ticks` idle calls.
test::StationHarness::Step quiet_for(test::StationHarness& h, int port, int ticks) {
    // The counters are shared pointers so that copies of the step keep one state. No real size
    // equals npos, so the first call just notes the size: with 250 ticks the step is done on the
    // 251st call at the earliest. New output starts the count again, and a line still queued holds
    // the step back.
    auto seen = std::make_shared<std::size_t>(std::string::npos);
    auto quiet = std::make_shared<int>(0);
    return [&h, port, ticks, seen, quiet] {
        std::size_t now = h.caller(port).received().size();
        if (now != *seen) {
            *seen = now;
            *quiet = 0;
            return false;
        }
        return ++*quiet >= ticks && h.caller(port).lines_queued() == 0;
    };
}

}  // namespace

// ---------------------------------------------------------------- ProbeChannel
bool ProbeChannel::receive_available() {
    // Silence also hides injected bytes that have not been read yet.
    if (failed_ && how_ == Failure::silent) return false;
    return !injected_.empty() || tnc_.receive_available();
}

std::uint8_t ProbeChannel::read() {
    if (failed_ && how_ == Failure::silent) return 0;
    if (!injected_.empty()) {
        auto byte = static_cast<std::uint8_t>(injected_.front());
        injected_.erase(0, 1);
        return byte;
    }
    return tnc_.read();
}

void ProbeChannel::send(std::uint8_t byte) {
    // Time and byte are noted before the silence check, so sent() and the last send time also
    // cover what a silent TNC never gets.
    last_send_ms_ = clock_.now_ms();
    sent_.push_back(static_cast<char>(byte));
    if (failed_ && how_ == Failure::silent) return;
    // Asked before the byte is passed on, because the command this CR completes may itself take
    // the TNC out of command mode.
    const bool command = byte == kCr && tnc_.command_mode();
    tnc_.send(byte);
    // The command that triggers the failure still reaches the TNC. With fail_at_ 3 the third CR
    // goes through and the failure holds from then on; with 0 it never comes, as the count is at
    // least 1 here.
    if (command && ++commands_ == fail_at_) failed_ = true;
}

bool ProbeChannel::carrier() {
    // The search starts where the log ended when the drop was armed, so earlier output cannot
    // trigger it. Clearing the text makes it a single drop.
    if (!drop_text_.empty() && sent_.find(drop_text_, carrier_drop_at_) != std::string::npos) {
        drop_text_.clear();
        carrier_dropped_ = true;
    }
    // The drop is lifted only while the TNC itself reports no carrier, so the station cannot see
    // the old link come back for a moment.
    if (carrier_dropped_ && !tnc_.carrier()) carrier_dropped_ = false;
    return !carrier_dropped_ && tnc_.carrier();
}

bool ProbeChannel::transmit_busy() {
    if (failed_ && how_ == Failure::busy) return true;
    return tnc_.transmit_busy();
}

// ---------------------------------------------------------------- RecordingFiles
FileOp& RecordingFiles::log(FileOp::Kind kind, const std::string& path, const std::string& detail) {
    ops.push_back({kind, path, detail, false, console_.transcript.size(), clock_.now_ms()});
    if (heard) std::tie(ops.back().port, ops.back().heard_at) = heard();
    return ops.back();
}

// The op noted, then done: call returns 0 on success, as the file layer's calls do.
template <class Call>
int RecordingFiles::logged(FileOp::Kind kind, const std::string& path, const std::string& detail,
                           Call call) {
    FileOp& op = log(kind, path, detail);
    const int rc = call();
    op.failed = rc != 0;
    return rc;
}

std::string RecordingFiles::path_of(platform::FileHandle f) const {
    return f >= 0 && static_cast<std::size_t>(f) < handle_paths_.size() ? handle_paths_[f] : "";
}

int RecordingFiles::sync(platform::FileHandle f) {
    return logged(FileOp::sync, path_of(f), "", [&] { return files_.sync(f); });
}

int RecordingFiles::sync_directory_of(const char* dos_path) {
    return logged(FileOp::sync_directory, dos_path, "",
                  [&] { return files_.sync_directory_of(dos_path); });
}

platform::FileHandle RecordingFiles::open(const char* dos_path, const char* mode) {
    FileOp& op = log(FileOp::open, dos_path, mode);
    platform::FileHandle f = files_.open(dos_path, mode);
    op.failed = f == platform::kNoFile;
    if (f >= 0) {
        // Handle numbers serve as the index: handle 5 needs six entries. A number used again takes
        // the path of its latest open.
        if (handle_paths_.size() <= static_cast<std::size_t>(f)) handle_paths_.resize(f + 1);
        handle_paths_[f] = dos_path;
    }
    return f;
}

int RecordingFiles::seek(platform::FileHandle f, long offset, platform::Whence whence) {
    return logged(FileOp::seek, path_of(f), std::to_string(offset),
                  [&] { return files_.seek(f, offset, whence); });
}

int RecordingFiles::rename(const char* from_dos, const char* to_dos) {
    return logged(FileOp::rename, from_dos, to_dos,
                  [&] { return files_.rename(from_dos, to_dos); });
}

int RecordingFiles::remove(const char* dos_path) {
    return logged(FileOp::remove, dos_path, "", [&] { return files_.remove(dos_path); });
}

int RecordingFiles::make_directory(const char* dos_path) {
    // Kept apart from ops, so a new directory does not show up in the operation log.
    made_directories.push_back(dos_path);
    return files_.make_directory(dos_path);
}

// ---------------------------------------------------------------- Station
Station::Station() {
    for (int p = 0; p < platform::kChannels; ++p) {
        probes.push_back(std::make_unique<ProbeChannel>(h.tnc(p + 1), h.tp.clock, last_send_ms));
        h.tp.door.channels[p] = probes.back().get();
    }
    h.tp.door.files = &files;
    files.heard = [this] {
        const int port = traffic.current_port + 1;
        return std::make_pair(port, h.caller(port).received().size());
    };
    h.tp.install();
    h.then([this] {
        if (!h.standing_by()) return false;
        for (int p = 0; p < platform::kChannels; ++p)
            commands_at_standing_by[p] = probes[p]->commands();
        return true;
    });
}

void Station::play(const Visit& visit, int leave_after) {
    test::StationHarness& harness = h;
    const int port = visit.port;
    h.connect(port, visit.call);
    // A caller the station let go in the middle of the visit types no more of it.
    auto was_linked = std::make_shared<bool>(false);
    auto let_go = [&harness, port, was_linked] {
        if (harness.caller(port).linked()) *was_linked = true;
        return *was_linked && !harness.caller(port).linked();
    };
    for (std::size_t i = 0; i < visit.lines.size(); ++i) {
        if (static_cast<int>(i) == leave_after) {
            h.then(quiet_for(h, port, kQuietForLeave));
            h.then([&harness, port] {
                harness.caller(port).leave();
                return true;
            });
            break;
        }
        const Typed line = visit.lines[i];
        h.then([quiet = quiet_for(h, port, kQuietForLine), let_go] { return let_go() || quiet(); });
        h.then([&harness, port, line, let_go] {
            if (let_go()) return true;
            if (line.before) line.before();
            harness.caller(port).queue_line(line.make ? line.make() : line.text);
            return true;
        });
    }
    h.wait_gone(port);
    h.wait_standing_by();
}

// The station stands by meanwhile, so the time may pass at once.
void Station::pass_seconds(std::int64_t seconds) {
    test::StationHarness& harness = h;
    h.then([&harness, seconds] {
        harness.tp.clock.advance(seconds);
        return true;
    });
}

test::RunEnded Station::run(std::int64_t max_seconds) {
    return h.run(max_seconds);
}

Visit registration(const std::string& call, int port) {
    return {port,
            call,
            {{"YAMADA TARO"}, {"TOKYO CHIYODA-KU 1-1"}, {"HF and packet, 10 W."}, {"."}, kQuit}};
}

std::string sysop_pass_number_now() {
    std::int32_t k1 = 0, k2 = 0, k3 = 0;
    sysop_constants(k1, k2, k3);
    const char* t = clock_state.time_now.c_str();
    // Takes the digits by position: 12:34:56 gives minute 34 and second 56.
    int minute = (t[3] - '0') * 10 + (t[4] - '0');
    int second = (t[6] - '0') * 10 + (t[7] - '0');
    return std::to_string(sysop_pass_number(minute, second, k1, k2, k3));
}

// ---------------------------------------------------------------- the station's files
std::vector<std::string> torn_files(const test::TestFiles& files) {
    std::vector<std::string> torn;
    const fs::path root = files.root();
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string rel = fs::relative(entry.path(), root).string();
        const std::uintmax_t size = entry.file_size();
        const bool index = ends_with(rel, ".IDX") ||
                           (rel.find("MAIL/LOG/") != std::string::npos && ends_with(rel, ".LOG"));
        // 600 bytes are two records and 88 bytes over, so the file is torn; an empty file passes.
        if ((index && size % 256 != 0) || (ends_with(rel, "LOG.DAT") && size % 80 != 0))
            torn.push_back(rel + " (" + std::to_string(size) + " bytes)");
    }
    return torn;
}

std::vector<std::string> files_under(const test::TestFiles& files, const std::string& rel) {
    std::vector<std::string> out;
    const fs::path dir = fs::path(files.root()) / rel;
    // A directory not made yet counts as one without files.
    if (!fs::exists(dir)) return out;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> access_log_lines(const test::TestFiles& files) {
    std::vector<std::string> lines;
    const std::string log = files.read_file("BBS/LOG/LOG.DAT");
    // Steps by 80 and keeps 78, dropping the line end. A partial line at the end is left out here;
    // torn_files reports it.
    for (std::size_t at = 0; at + 80 <= log.size(); at += 80) lines.push_back(log.substr(at, 78));
    return lines;
}

long log_serial(const std::string& line) {
    return line.size() >= 9 ? std::stol(line.substr(1, 8)) : -1;
}

std::string log_end_reason(const std::string& line) {
    return line.size() >= 12 ? line.substr(line.size() - 12) : "";
}

std::string record(const std::string& file_bytes, int n) {
    // Record 3 starts at byte 512 and needs a file of at least 768 bytes; a partial record counts
    // as past the end.
    const std::size_t at = static_cast<std::size_t>(n - 1) * 256;
    return at + 256 <= file_bytes.size() ? file_bytes.substr(at, 256) : "";
}

std::string field(const std::string& rec, int offset, int width) {
    // substr throws when the offset lies past the end, so check for an empty record first.
    std::string f = rec.substr(offset, width);
    return f.substr(0, f.find('\0'));
}

void seed_posts(test::TestFiles& files, const std::string& board_dir, char letter, int count,
                const std::string& from_call) {
    std::string index;
    for (int n = 1; n <= count; ++n) {
        // Starting from zero bytes ends each shorter field by itself. Texts must fit their gap: a
        // call has bytes 23 to 28, and the subject would overwrite a seventh character.
        std::string rec(256, '\0');
        auto put = [&rec](int offset, const std::string& text) {
            rec.replace(offset, text.size(), text);
        };
        const std::string body = "Bulletin " + std::to_string(n) + "\r\n";
        put(0, "1");
        put(1, std::to_string(n));
        put(7, "25/03/01");
        put(15, "12:00:00");
        put(23, from_call);
        put(29, "Subject " + std::to_string(n));
        // Counts the CR LF as one: the 12 bytes of the first body are entered as 11.
        put(69, std::to_string(body.size() - 1));
        put(75, "1");
        put(80, "   0");
        index += rec;
        files.write_file(board_dir + "/TEXT/" + letter + std::to_string(n), body);
    }
    files.write_file(board_dir + "/" + letter + ".IDX", index);
}

std::vector<std::string> tnc_commands(const test::StationHarness& h, int port) {
    std::vector<std::string> commands;
    std::istringstream trace(h.tp.files.read_file("trace.txt"));
    // The blank after the number keeps port 1 from matching a port 10.
    const std::string marker = " port" + std::to_string(port) + " command ";
    for (std::string line; std::getline(trace, line);) {
        std::size_t at = line.find(marker);
        if (at != std::string::npos) commands.push_back(line.substr(at + marker.size()));
    }
    return commands;
}

}  // namespace zorvik::faults
