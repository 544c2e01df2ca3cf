// zorvik_bench: the station's figures, one line each (make bench). The live figures run
// the sample station on the real host platform in a child process (start-up, standby and
// memory on the station program itself, started with exec); the look-ups run the
// station's own code on the test platform.
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/bench.hpp"
#include "config/config.hpp"
#include "core/core.hpp"
#include "platform/host.hpp"
#include "station/station.hpp"

namespace zorvik::bench {

double monotonic_now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double seconds_since(double start) {
    return monotonic_now() - start;
}

void sleep_seconds(double seconds) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(seconds);
    t.tv_nsec = static_cast<long>((seconds - static_cast<double>(t.tv_sec)) * 1e9);
    while (::nanosleep(&t, &t) != 0) {
    }
}

double milliseconds_since(double start) {
    return seconds_since(start) * 1000.0;
}

void print_figure(const std::string& name, const std::string& value) {
    std::printf("%-58s %s\n", (name + ":").c_str(), value.c_str());
    std::fflush(stdout);
}

std::string format(const char* fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    return line;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

double quantile(std::vector<double> samples, double q) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(samples.size())));
    return samples[rank == 0 ? 0 : rank - 1];
}

std::string make_temporary_directory(const char* stem) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return "";
    return pattern;
}

void remove_directory(const std::string& dir) {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

bool lay_out_sample_station(const std::string& dir) {
    platform::HostOptions host;
    host.station_directory = dir;
    host.console = platform::HostOptions::ConsoleKind::off;
    int status = 1;
    {
        auto platform = platform::install_host_platform(host);
        status = init_station(dir.c_str());
        platform::install(platform::Door{});
    }
    if (status != 0) return false;
    // A later key line replaces the value of an earlier one.
    std::ofstream def(dir + "/zorvik.def", std::ios::binary | std::ios::app);
    def << "DEF_3\r\n" << kSysopSsidCall << "\r\n";
    return static_cast<bool>(def);
}

void load_station_with_caller() {
    reset_config_state();
    reset_station_state();
    read_definition_file();
    read_message_file();
    platform::serial_initialise(0, 0x004D);
    traffic.current_port = 0;
    session.connected = 1;
}

}  // namespace zorvik::bench

namespace {

// With no arguments every figure runs; otherwise those named (memory, standby, latency,
// start-up, lookups, flushing, calls, kiss, login-calls).
bool wanted(int argc, char** argv, const char* figure) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], figure) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zorvik::bench;
    std::printf("zorvik benchmarks (figures are measured, not asserted)\n");
    std::fflush(stdout);
    const bool live = wanted(argc, argv, "standby") || wanted(argc, argv, "latency") ||
                      wanted(argc, argv, "start-up") || wanted(argc, argv, "memory");
    std::string dir = live ? make_temporary_directory("zorvik-bench-station") : "";
    if (live && (dir.empty() || !lay_out_sample_station(dir))) {
        print_figure("live station", "failed: the sample station could not be laid out");
    } else if (live) {
        if (wanted(argc, argv, "standby")) bench_standby_cpu(dir);
        if (wanted(argc, argv, "latency")) bench_answer_latency(dir);
        if (wanted(argc, argv, "start-up")) bench_start_up(dir);
        // Last: its thousand visits leave the station's files larger.
        if (wanted(argc, argv, "memory")) bench_session_memory(dir);
    }
    remove_directory(dir);
    if (wanted(argc, argv, "lookups")) bench_lookups();
    if (wanted(argc, argv, "flushing")) bench_post_flushing();
    if (wanted(argc, argv, "calls")) bench_caller_latency();
    if (wanted(argc, argv, "kiss")) bench_kiss_link();
    if (wanted(argc, argv, "login-calls")) bench_login_calls();
    return 0;
}
