// The end of a run that cannot go on: a failed data file leaves its state in "error.txt"
// and the station is replaced by the restart program, which brings the TNCs and the
// station back up. A station that cannot chain stops with status 75, so a service manager
// starts it again instead of it carrying on with a file that failed.
#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "platform/platform.hpp"

namespace zorvik {
namespace {

constexpr const char* kRestartProgram = "reset.com";
constexpr const char* kDumpFile = "error.txt";
constexpr int kRestartFailedStatus = 75;
constexpr int kFirstDumpedSetting = 56;  // the boards' text-file stems
constexpr int kLastDumpedSetting = 72;

void put_line(platform::FileHandle f, const char* label, const char* value) {
    platform::file_puts(f, label);
    platform::file_puts(f, value);
    platform::file_puts(f, "\n");
}

void write_dump(platform::FileHandle f) {
    platform::file_puts(
        f, "================================ START =======================================\n");
    put_line(f, "buff=", traffic.buff);
    for (int key = kFirstDumpedSetting; key <= kLastDumpedSetting; ++key) {
        Text<16> label;
        label.format("DEF_%d=", key);
        put_line(f, label, setting(key));
    }
    put_line(f, "message_dir_name=", board.message_dir_name);
    put_line(f, "message_file_name=", board.message_file_name);
    put_line(f, "no_buff=", board.no_buff);
    put_line(f, "index_file_name=", board.index_file_name);
    put_line(f, "message_index_name=", board.message_index_name);
    platform::file_puts(
        f, "================================== END =======================================\n");
}

// Closing every file first flushes what the failed operation had written.
void dump_state_or_warn() {
    platform::Files& files = platform::files();
    files.close_all();
    platform::FileHandle f = files.open(kDumpFile, "a");
    if (f == platform::kNoFile) {
        console_print_weighted(platform::LineWeight::error, "\aｿﾝﾅﾊﾞｶﾅ!!!!!!!!!!!!!!!!22-756");
        pause_seconds(10);
        return;
    }
    write_dump(f);
    files.close_all();
}

}  // namespace

// A stop the operating system asked for is carried out instead of the restart.
void restart_station() {
    serve_stop_request();
    platform::chain(kRestartProgram);
    platform::exit_program(kRestartFailedStatus);
}

void fatal_report(std::int16_t kind) {
    switch (kind) {
        case kFatalDumpAndRestart:
            dump_state_or_warn();
            restart_station();
        case kFatalRestart:
        case kFatalRestartWithoutDump:
            restart_station();
        default:
            platform::exit_program(1);
    }
}

void file_failure(const char* code, const char* label, const char* value, int pause) {
    console_print_weighted(platform::LineWeight::error, code);
    if (label) {
        traffic.buff.format("%s=%s\n", label, value ? value : "");
        console_print_weighted(platform::LineWeight::error, traffic.buff);
    }
    pause_seconds(pause);
    fatal_report(kFatalDumpAndRestart);
}

}  // namespace zorvik
