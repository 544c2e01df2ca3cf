// The station's benchmarks: each figure is measured by one function and printed as one
// line. Nothing is asserted; a figure that cannot be measured says why on its line.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zorvik::bench {

// Monotonic seconds. (<chrono> cannot be compiled to the station's Shift-JIS literals.)
double monotonic_now();
double seconds_since(double start);
double milliseconds_since(double start);
void sleep_seconds(double seconds);
void print_figure(const std::string& name, const std::string& value);
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The whole file, empty when it cannot be read.
std::string file_text(const std::string& path);
// The value at fraction q (0..1) of the sorted samples.
double quantile(std::vector<double> samples, double q);

// A fresh temporary directory, and a sample station laid out in it (zorvik --init) with
// the sysop's own relay station kSysopSsidCall admitted without registration.
std::string make_temporary_directory(const char* stem);
void remove_directory(const std::string& dir);
inline constexpr const char* kSysopSsidCall = "JA1ZZZ-1";
bool lay_out_sample_station(const std::string& dir);
// With the door installed on a laid-out station: the settings and texts read afresh and a
// caller connected on the first port, as the station's own functions expect them.
void load_station_with_caller();

// ---------------------------------------------------------------- a running station
// The sample station in dir on the real host platform, in a child process: three
// simulated TNCs taking callers over TCP on ports of the loopback interface (with their
// trace), the log console writing to a file. Standing by is when the last port's TNC was
// opened.
struct LiveStation {
    pid_t pid = -1;
    int tcp_ports[3] = {0, 0, 0};
    int web_port = 0;  // the web console's, when the station runs with it
    std::string trace_path;
    double started;
    std::string error;  // why the station is not running, when it is not
};
// With web, the sysop's web console listens on a free loopback port with the password
// kBenchWebPassword.
LiveStation start_live_station(const std::string& dir, bool web = false);
inline constexpr const char* kBenchWebPassword = "bench-web-password";
// Waits until the station stands by, at most timeout_s; false (error set) otherwise.
bool wait_standing_by(LiveStation& station, double timeout_s);
// Starts the station and waits until it stands by; otherwise the figure's line says why
// and the result is false.
bool start_standing_by(const std::string& dir, const char* figure, LiveStation& station,
                       bool web = false);
// The station program itself (the zorvik binary built beside the benchmarks) started with
// exec as a sysop starts it: the sample station in dir on three simulated TNCs on free TCP
// ports of the loopback interface, with their trace, no console, and the given further
// arguments. started is the moment before the fork.
LiveStation start_station_program(const std::string& dir,
                                  const std::vector<std::string>& arguments = {});
// A caller's TCP connection to port of the loopback interface (TCP_NODELAY, as telnet
// clients set it), or -1.
int connect_tcp_caller(int port);
// Seconds of CPU the station has used so far, or a negative number when unknown.
double cpu_seconds_used(const LiveStation& station);
// The sysop's ESC (SIGINT), then the child is reaped (killed when it does not end in
// time). Returns the child's CPU seconds from its resource usage.
double stop_live_station(LiveStation& station);

// ---------------------------------------------------------------- system calls
// The system calls of one operation, counted as strace counts them: the operation runs
// in a traced child process (forked from this one, so it finds everything set up) and
// its result is succeeded. measured is false (error set) when the calls cannot be counted.
struct SystemCalls {
    bool measured = false;
    bool succeeded = false;
    long total = 0;
    long reads = 0;     // read, pread64, readv, preadv
    long seeks = 0;     // lseek
    long listings = 0;  // getdents64
    long stats = 0;     // stat, lstat, fstat, newfstatat, statx
    long opens = 0;     // open, openat
    std::string error;
};
SystemCalls count_system_calls(const std::function<bool()>& operation);

// ---------------------------------------------------------------- large station files
// With the door installed on a laid-out station: a user index of kLargeUsers users (user n
// has the call sign large_user_call(n)), and a board of kLargeBulletins bulletins whose
// every thousandth subject holds kSearchedWord.
inline constexpr int kLargeUsers = 100'000;
inline constexpr int kLargeBulletins = 100'000;
inline constexpr const char* kSearchedWord = "BENCHMARK";
// The working user record of a bench caller (number, call sign, date of entry), the rest
// the same for every one.
void fill_bench_user(int number, const char* call, const char* entry_date);
std::string large_user_call(int n);
void write_large_user_index();
void write_large_board(char letter);

// ---------------------------------------------------------------- the figures
void bench_standby_cpu(const std::string& station_dir);
// The answer latency of commands at the prompt. The latency of the log-in banner and of
// a long listing's first line belongs beside it, on the station program started with
// start_station_program.
void bench_answer_latency(const std::string& station_dir);
void bench_start_up(const std::string& station_dir);
void bench_lookups();
void bench_session_memory(const std::string& station_dir);
void bench_post_flushing();
void bench_kiss_link();
void bench_caller_latency();
void bench_login_calls();

}  // namespace zorvik::bench
