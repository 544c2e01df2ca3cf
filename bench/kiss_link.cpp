// The station's own AX.25 link layer against Dire Wolf's, over the same 1200-baud audio
// relay, in one run: a 20 KB help text (H) from the station on instance A's KISS port to
// a caller on instance B's AGW port, and the same bytes, cut into the same packets (at
// each CR and at PACLEN), from an AGW client of A to one of B on a second pair of
// instances, both links version 2.0 with the same window and packet length. The station's
// time runs from the caller's H to its next prompt, the modems' until A has every frame
// acknowledged. The figure is the ratio of the two times; the goal is at most 1.25.
#include <poll.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench.hpp"
#include "support/direwolf_air.hpp"

#ifndef ZORVIK_BINARY
#error "ZORVIK_BINARY names the station program"
#endif

namespace zorvik::bench {

namespace {

using test::AgwClient;
using test::AirOptions;
using test::Child;
using test::DirewolfAir;

constexpr const char* kFigure = "KISS link layer vs Dire Wolf's, 20 KB at 1200 baud";
constexpr const char* kCaller = "JA1XYZ-1";
constexpr const char* kStation = "JA1ZRV";
constexpr const char* kReference = "JA1DWR";
constexpr std::size_t kHelpBytes = 20 * 1024;
constexpr int kPaclen = 128;
constexpr int kStepMs = 60000;
constexpr int kTransferMs = 400000;
// What the bench starts ends by itself after this, should the bench itself die.
constexpr int kBenchLifetimeSeconds = 600;

AirOptions slow_air() {
    AirOptions options;
    options.baud = 1200;
    options.lifetime_seconds = kBenchLifetimeSeconds;
    // Both ends version 2.0, modulo 8, the station's window and packet length.
    for (std::string& extra : options.extra_config)
        extra = "MAXFRAME 4\nPACLEN " + std::to_string(kPaclen) + "\nV20 " + kReference + " " +
                kStation + "\n";
    return options;
}

// The help text: numbered lines of about 70 bytes.
std::string help_text() {
    std::string text;
    for (int n = 1; text.size() < kHelpBytes; ++n)
        text +=
            format("%05d the quick brown fox jumps over the lazy dog, 0123456789 ABCDEFG\r\n", n);
    return text;
}

bool registered(AgwClient& agw, int port, const char* call) {
    if (!agw.connect(port, 5000)) return false;
    agw.send('X', call);
    return agw.read_until([](const AgwClient::Frame& f) { return f.kind == 'X'; }, 10000);
}

bool linked(AgwClient& agw, const char* from, const char* to) {
    char answer = 0;
    agw.send('c', from, to);
    return agw.read_until(
               [&](const AgwClient::Frame& f) {
                   answer = f.kind;
                   return f.kind == 'C' || f.kind == 'd';
               },
               kStepMs) &&
           answer == 'C';
}

// Reads the data of connected frames from `from` until text appears after mark.
bool hear(AgwClient& agw, const char* from, std::string& heard, const std::string& text,
          std::size_t mark, int timeout_ms) {
    return agw.read_until(
        [&](const AgwClient::Frame& f) {
            if (f.kind == 'D' && f.from == from) heard += f.data;
            return heard.find(text, mark) != std::string::npos;
        },
        timeout_ms);
}

struct Run {
    double seconds = -1;
    std::string text;  // what the caller received
    std::string error;
};

// The station laid out by the program with the bench's help text and channel settings.
bool lay_out(const std::string& dir, std::string& error) {
    Child init;
    if (!init.start({ZORVIK_BINARY, "--init", dir + "/station", "--console", "off"}, {},
                    dir + "/init.log", error))
        return false;
    int status = -1;
    if (!init.wait_exit(30000, status) || status != 0) {
        error = "the station could not be laid out";
        return false;
    }
    std::string def = dir + "/station/zorvik.def", tnc = dir + "/station/zortnc.def";
    bool ok = test::set_setting(def, "DEF_99", "1") && test::set_setting(def, "DEF_3", kCaller);
    for (auto [key, value] : {std::pair{"PRM_13", "0"},
                              {"PRM_15", "4"},
                              {"PRM_16", "128"},
                              {"PRM_17", "10"},
                              {"PRM_18", "1"}})
        ok = ok && test::set_setting(tnc, key, value);
    std::ofstream(dir + "/station/zorvik.hlp", std::ios::binary) << help_text();
    if (!ok) error = "the station's settings could not be changed";
    return ok;
}

Run through_station(const std::string& dir) {
    Run run;
    DirewolfAir air(dir + "/air", slow_air());
    std::filesystem::create_directories(dir + "/air");
    Child station;
    AgwClient caller;
    if (!air.start(run.error) || !lay_out(dir, run.error)) return run;
    if (!station.start(
            test::with_time_limit(
                {ZORVIK_BINARY, "--port1", "kiss:127.0.0.1:" + std::to_string(air.kiss_port(0)),
                 "--port2", "sim:127.0.0.1:0", "--port3", "sim:127.0.0.1:0", "--console", "log",
                 "--dir", dir + "/station"},
                kBenchLifetimeSeconds),
            {}, dir + "/station.log", run.error))
        return run;
    for (int i = 0; i < 300 && test::read_file(dir + "/station.log").find("RBBS STANDING BY") ==
                                   std::string::npos;
         ++i)
        ::poll(nullptr, 0, 100);
    std::string heard;
    if (!registered(caller, air.agw_port(1), kCaller) || !linked(caller, kCaller, kStation) ||
        !hear(caller, kStation, heard, "(YY/MM/DD HH:MM:SS)", 0, kStepMs)) {
        run.error = "the caller did not reach the station";
        return run;
    }
    std::size_t mark = heard.size();
    caller.send('D', kCaller, kStation, "\r", 0xF0);
    if (!hear(caller, kStation, heard, ">>", mark, kStepMs)) {
        run.error = "no prompt";
        return run;
    }
    mark = heard.size();
    double start = monotonic_now();
    caller.send('D', kCaller, kStation, "H\r", 0xF0);
    if (!hear(caller, kStation, heard, ">>", mark, kTransferMs)) {
        run.error = "the help text did not arrive; the caller heard " +
                    std::to_string(heard.size() - mark) + " bytes of it, the station's log ends " +
                    test::read_file(dir + "/station.log")
                        .substr(test::read_file(dir + "/station.log").size() > 600
                                    ? test::read_file(dir + "/station.log").size() - 600
                                    : 0);
        return run;
    }
    run.seconds = seconds_since(start);
    run.text = heard.substr(mark);
    station.stop(SIGINT);
    return run;
}

// The same bytes from A to B by Dire Wolf's own link layer, in the packets a TNC-2 cuts.
Run between_modems(const std::string& dir, const std::string& text) {
    Run run;
    std::filesystem::create_directories(dir + "/air");
    DirewolfAir air(dir + "/air", slow_air());
    AgwClient sender, receiver;
    if (!air.start(run.error)) return run;
    if (!registered(sender, air.agw_port(0), kReference) ||
        !registered(receiver, air.agw_port(1), kCaller) || !linked(receiver, kCaller, kReference)) {
        run.error = "the modems did not link";
        return run;
    }
    // The sender hears of the link too.
    sender.read_until([](const AgwClient::Frame& f) { return f.kind == 'C'; }, kStepMs);
    // Dire Wolf drops what an AGW client queues beyond its limits, so the sender keeps no
    // more than twice the window in it, as the station's AGW path does, asking for the
    // count of frames still outstanding.
    std::vector<std::string> packets;
    std::string packet;
    for (char c : text) {
        packet += c;
        if (c == '\r' || packet.size() >= kPaclen) {
            packets.push_back(packet);
            packet.clear();
        }
    }
    if (!packet.empty()) packets.push_back(packet);
    double start = monotonic_now();
    // The transfer is over when Dire Wolf A has every frame acknowledged.
    std::size_t next = 0;
    int outstanding = 0;
    while ((next < packets.size() || outstanding > 0) &&
           seconds_since(start) * 1000 < kTransferMs) {
        while (next < packets.size() && outstanding < 8) {
            sender.send('D', kReference, kCaller, packets[next++], 0xF0);
            ++outstanding;
        }
        ::poll(nullptr, 0, 100);
        sender.send('Y', kReference, kCaller);
        sender.read_until(
            [&](const AgwClient::Frame& f) {
                if (f.kind != 'Y' || f.data.size() < 4) return false;
                outstanding = static_cast<std::uint8_t>(f.data[0]) |
                              (static_cast<std::uint8_t>(f.data[1]) << 8);
                return true;
            },
            5000);
    }
    double seconds = seconds_since(start);
    if (next < packets.size() || outstanding > 0) {
        run.error = "the text was not acknowledged: " + air.logs().substr(0, 1500);
        return run;
    }
    run.seconds = seconds;
    return run;
}

}  // namespace

void bench_kiss_link() {
    if (!test::on_path("direwolf") || !test::on_path("socat")) {
        print_figure(kFigure, "skipped: direwolf or socat is not installed");
        return;
    }
    std::string dir = make_temporary_directory("zorvik-bench-kiss");
    // The help text the station sends is known beforehand, so both transfers run at once
    // on their own pairs of instances; the reference sends it as the caller receives it,
    // each line ending in a CR.
    std::string expected;
    for (char c : help_text())
        if (c != '\n') expected += c;
    Run station, modems;
    std::thread reference([&] { modems = between_modems(dir + "/reference", expected); });
    station = through_station(dir + "/station-run");
    reference.join();
    if (station.seconds < 0 || modems.seconds < 0) {
        print_figure(kFigure, format("failed (%.1f s through the station, %.1f s between the "
                                     "modems): ",
                                     station.seconds, modems.seconds) +
                                  (station.seconds < 0 ? station.error : modems.error));
    } else {
        print_figure(kFigure, format("%.1f s through the station, %.1f s between two Dire Wolf "
                                     "(%zu and %zu bytes): ratio %.2f (goal <= 1.25)",
                                     station.seconds, modems.seconds, station.text.size(),
                                     expected.size(), station.seconds / modems.seconds));
    }
    remove_directory(dir);
}

}  // namespace zorvik::bench
