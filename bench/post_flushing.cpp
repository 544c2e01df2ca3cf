// What waiting for the disk costs a post: the station's own message_post, the caller's
// lines queued on a channel, on the real host file layer with flushing on and with it off
// (--no-flush), in a station directory on the bench machine's disk (beside the benchmark
// binary, in the build directory) and on tmpfs (/dev/shm). The figures are the time of
// one post either way and their ratio, and how the flushed post compares with the time
// its acknowledgement takes on a 1200-baud link.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench.hpp"
#include "config/config.hpp"
#include "core/core.hpp"
#include "messages/messages.hpp"
#include "platform/host.hpp"
#include "records/records.hpp"
#include "station/station.hpp"
#include "support/test_platform.hpp"

namespace zorvik::bench {

namespace {

namespace fs = std::filesystem;

constexpr int kFlushedPosts = 40;
constexpr int kUnflushedPosts = 400;
// The acknowledgement line of a post, about 60 bytes, at 1200 baud (about 120 bytes/s).
constexpr double kAcknowledgementOnAirMs = 500.0;

// The caller's side: the carrier is up and what the station sends is dropped.
class DiscardingChannel : public test::QueueChannel {
  public:
    DiscardingChannel() { set_carrier(true); }
    void send(std::uint8_t) override {}
};

// The sample station laid out in dir, run on the test platform's clock and channels but
// on the host's files.
struct PostStation {
    explicit PostStation(const std::string& dir, bool flushing) {
        files->set_station_directory(dir);
        files->set_flushing(flushing);
        tp.door.channels[0] = &tnc;
        tp.door.files = files.get();
        tp.door.console = console.get();
        tp.install();
        load_station_with_caller();
        zorvik::caller.caller_call = "JA1ABC";
        board.board_letter = "B";
        select_board();
    }
    ~PostStation() { platform::install(platform::Door{}); }
    // Milliseconds per post over n posts; negative when they were not all stored.
    double time_posts(int n) {
        const double start = monotonic_now();
        for (int i = 0; i < n; ++i) {
            tnc.feed("Bench\r\nA line of the body\r\nand another one\r\n.\r\n");
            message_post();
        }
        const double ms = milliseconds_since(start) / n;
        count_scope_index(IndexKind::board);
        return records.record_count == n ? ms : -1;
    }
    test::TestPlatform tp;
    DiscardingChannel tnc;
    std::unique_ptr<platform::HostFiles> files = platform::make_host_files();
    std::unique_ptr<platform::Console> console = platform::make_off_console();
};

// The sample station in a fresh directory under parent; empty when it cannot be laid out.
std::string station_under(const fs::path& parent) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    std::string dir = (parent / "zorvik-flush-XXXXXX").string();
    if (!::mkdtemp(dir.data()) || !lay_out_sample_station(dir)) return "";
    return dir;
}

double post_ms(const fs::path& parent, bool flushing) {
    const std::string dir = station_under(parent);
    if (dir.empty()) return -1;
    double ms = 0;
    {
        PostStation station(dir, flushing);
        ms = station.time_posts(flushing ? kFlushedPosts : kUnflushedPosts);
    }
    remove_directory(dir);
    return ms;
}

void figure_for(const char* where, const fs::path& parent) {
    const std::string name = std::string("post, flushing on / off (") + where + ")";
    const double on = post_ms(parent, true);
    const double off = post_ms(parent, false);
    if (on < 0 || off <= 0) {
        print_figure(name, "failed: no station under " + parent.string() + " stored every post");
        return;
    }
    print_figure(name, format("%.3f ms / %.3f ms = %.1fx; flushed, %.2f%% of its "
                              "acknowledgement's time on a 1200-baud link (goal: < 10%%)",
                              on, off, on / off, 100.0 * on / kAcknowledgementOnAirMs));
}

}  // namespace

void bench_post_flushing() {
    std::error_code ec;
    const fs::path build_dir = fs::read_symlink("/proc/self/exe", ec).parent_path();
    figure_for("build directory's disk", build_dir / "flush-bench");
    if (fs::is_directory("/dev/shm"))
        figure_for("tmpfs", "/dev/shm");
    else
        print_figure("post, flushing on / off (tmpfs)", "not measured: no /dev/shm");
}

}  // namespace zorvik::bench
