// What the fault, safety and soak tests share: a channel that can make a TNC fall silent
// or hold its flow, a file layer that keeps a log of what the station opened, the
// scripted visits they run, and the checks of the station's files afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/station_harness.hpp"
#include "support/test_platform.hpp"

namespace zorvik::faults {

// ---------------------------------------------------------------- a TNC that fails
// Wraps the channel of one TNC and passes everything through until it fails: from the
// n-th command line the station sends it (a CR while the TNC is in command mode, counted
// from 1) it goes silent (no byte reaches the station, nothing reaches the TNC) or holds
// its flow (transmit busy for ever). Every probe notes when the station last sent a byte.
class ProbeChannel : public platform::Channel {
  public:
    enum class Failure { none, silent, busy };
    ProbeChannel(emulator::SimTnc& tnc, test::VirtualClock& clock, std::int64_t& last_send_ms)
        : tnc_(tnc), clock_(clock), last_send_ms_(last_send_ms) {}

    void fail_at_command(int n, Failure how) {
        fail_at_ = n;
        how_ = how;
    }
    int commands() const { return commands_; }
    bool failed() const { return failed_; }
    // Bytes the TNC sends before anything else it has to send (what it heard on the air).
    void inject(const std::string& bytes) { injected_.append(bytes); }
    bool injected_taken() const { return injected_.empty(); }
    // Every byte the station sent the TNC.
    const std::string& sent() const { return sent_; }

    void initialise(std::uint16_t mode_word) override { tnc_.initialise(mode_word); }
    bool receive_available() override;
    std::uint8_t read() override;
    void send(std::uint8_t byte) override;
    bool transmit_busy() override;
    // The carrier drops (for the station) once it has sent text from now on, as a caller's
    // does who hangs up while the station talks; it is back once the TNC's link has ended.
    void drop_carrier_when_sent(const std::string& text) {
        carrier_drop_at_ = sent_.size(), drop_text_ = text;
    }
    bool carrier() override;
    void pump() override { tnc_.pump(); }

  private:
    emulator::SimTnc& tnc_;
    test::VirtualClock& clock_;
    std::int64_t& last_send_ms_;
    int fail_at_ = 0;
    Failure how_ = Failure::none;
    int commands_ = 0;
    bool failed_ = false;
    std::string injected_;
    std::string sent_;
    std::string drop_text_;
    std::size_t carrier_drop_at_ = 0;
    bool carrier_dropped_ = false;
};

// ---------------------------------------------------------------- the file log
// Passes every call to the test files and logs the opens, seeks, renames, removes, syncs
// and directory syncs, with the path as the station gave it.
struct FileOp {
    enum Kind { open, seek, rename, remove, sync, sync_directory } kind;
    std::string path;    // for a seek and a sync: the path of the open handle
    std::string detail;  // open: the mode; rename: the new name
    bool failed = false;
    std::size_t console_at = 0;  // how much the console had been shown before it
    std::int64_t at_ms = 0;      // when (virtual time)
    int port = 0;                // the caller's port (1-3) at the time
    std::size_t heard_at = 0;    // how much that caller had received before it
};

class RecordingFiles : public test::ForwardingFiles {
  public:
    RecordingFiles(test::TestFiles& files, const test::CaptureConsole& console,
                   const test::VirtualClock& clock)
        : ForwardingFiles(files), files_(files), console_(console), clock_(clock) {}
    platform::FileHandle open(const char* dos_path, const char* mode) override;
    int seek(platform::FileHandle f, long offset, platform::Whence whence) override;
    int rename(const char* from_dos, const char* to_dos) override;
    int remove(const char* dos_path) override;
    int make_directory(const char* dos_path) override;
    int sync(platform::FileHandle f) override;
    int sync_directory_of(const char* dos_path) override;

    std::vector<FileOp> ops;
    // The caller's port and how much it had received, for each op (none: port 0).
    std::function<std::pair<int, std::size_t>()> heard = nullptr;
    std::vector<std::string> made_directories;

  private:
    FileOp& log(FileOp::Kind kind, const std::string& path, const std::string& detail);
    template <class Call>
    int logged(FileOp::Kind kind, const std::string& path, const std::string& detail, Call call);
    std::string path_of(platform::FileHandle f) const;  // as the station opened it
    test::TestFiles& files_;
    const test::CaptureConsole& console_;
    const test::VirtualClock& clock_;
    std::vector<std::string> handle_paths_;
};

// ---------------------------------------------------------------- visits
// A caller's visit: the call sign, then each line typed once the station has gone quiet.
// An empty line is typed as an empty line; a line made by a function is made when it is
// typed (a pass number that depends on the clock); `before` runs just before it is typed.
struct Typed {
    std::string text;
    std::function<std::string()> make = nullptr;
    std::function<void()> before = nullptr;
};
struct Visit {
    int port = 2;
    std::string call;
    std::vector<Typed> lines;
};

// The whole station with a probe on every TNC and the file log installed.
class Station {
  public:
    Station();
    // Steps that play the visit; leave_after < 0 types every line (the last one should
    // end the visit), otherwise the caller leaves once the station waits for line
    // leave_after (0-based) instead of typing it.
    void play(const Visit& visit, int leave_after = -1);
    // The caller stays away: the virtual clock moves on while the station stands by.
    void pass_seconds(std::int64_t seconds);
    // Runs the scenario; returns how it ended.
    test::RunEnded run(std::int64_t max_seconds = 4 * 3600);

    test::StationHarness h;
    RecordingFiles files{h.tp.files, h.tp.console, h.tp.clock};
    std::int64_t last_send_ms = 0;
    std::vector<std::unique_ptr<ProbeChannel>> probes;
    // The commands each TNC had been sent when the station first stood by.
    int commands_at_standing_by[platform::kChannels] = {};
};

// The line that ends a visit in the sample station's command language.
inline const Typed kQuit{"Q"};

// A registration visit of a new caller: name, address, a profile line and its end.
Visit registration(const std::string& call, int port = 2);

// The sysop's pass number for the moment the station last read its clock.
std::string sysop_pass_number_now();

// ---------------------------------------------------------------- the station's files
// Index files (every *.IDX and the sent-mail logs) whose size is no whole number of
// 256-byte records, and an access log that is no whole number of 80-byte lines.
std::vector<std::string> torn_files(const test::TestFiles& files);
// The files under a directory of the station (host path relative to the root), sorted.
std::vector<std::string> files_under(const test::TestFiles& files, const std::string& rel);
// The lines of BBS/LOG/LOG.DAT without their CR LF.
std::vector<std::string> access_log_lines(const test::TestFiles& files);
// The serial number of an access log line (its positions 2-9).
long log_serial(const std::string& line);
// The end reason of an access log line (its last twelve characters).
std::string log_end_reason(const std::string& line);

// Record n (1-based) of an index file as its 256 bytes, empty past the end.
std::string record(const std::string& file_bytes, int n);
// A field of a record: the bytes from offset up to the width or the first zero byte.
std::string field(const std::string& record, int offset, int width);

// Bulletins 1..count on the board in board_dir (host path, as "BBS/BOARD/B") whose index
// and text stem are both `letter`, written as the station writes them, by from_call.
void seed_posts(test::TestFiles& files, const std::string& board_dir, char letter, int count,
                const std::string& from_call);

// Commands the TNC of a port got, in order (from the simulated TNC's trace).
std::vector<std::string> tnc_commands(const test::StationHarness& h, int port);

}  // namespace zorvik::faults
