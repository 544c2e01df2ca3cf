// The station on the air through real Dire Wolf: the station program on instance A's AGW
// port (--port1 agw:...), a caller speaking AGW to instance B, and between them the
// relayed 9600-baud audio. The caller hears the beacon, connects, gets the connect text
// and the banner, answers the one question, runs a command, quits and is disconnected.
// Skipped when Dire Wolf is not installed; every wait is bounded.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/direwolf_air.hpp"

#ifndef ZORVIK_BINARY
#error "ZORVIK_BINARY names the station program"
#endif

namespace zorvik::test {
namespace {

constexpr const char* kCaller = "JA1XYZ-1";  // the sysop by call sign and SSID: no registration
constexpr const char* kStation = "JA1ZRV";
// The whole test, Dire Wolf's start included, stays within this.
constexpr std::int64_t kBudgetMs = 110000;

std::string decorated(const std::string& value) {
    return "\033[31m★\033[33m★\033[32m★\033[5m\033[36m" + value +
           "\033[m\033[32m★\033[33m★\033[31m★\033[m";
}

// A raw AX.25 frame as Dire Wolf hands it over ('K'): the KISS byte, the addresses, the
// control and PID bytes, the information.
struct AirFrame {
    std::string to, from;
    int control = -1;
    std::string info;
};

std::string address_call(const std::string& a) {
    std::string call;
    for (int i = 0; i < 6; ++i)
        if (char c = static_cast<char>(static_cast<std::uint8_t>(a[i]) >> 1); c != ' ') call += c;
    int ssid = (static_cast<std::uint8_t>(a[6]) >> 1) & 0x0F;
    return ssid ? call + "-" + std::to_string(ssid) : call;
}

bool parse_air(const std::string& raw, AirFrame& out) {
    std::size_t at = 1;
    for (int n = 0;; ++n) {
        if (at + 7 > raw.size()) return false;
        if (n == 0) out.to = address_call(raw.substr(at, 7));
        if (n == 1) out.from = address_call(raw.substr(at, 7));
        bool last = (static_cast<std::uint8_t>(raw[at + 6]) & 1) != 0;
        at += 7;
        if (last) break;
    }
    if (at + 2 > raw.size()) return false;
    out.control = static_cast<std::uint8_t>(raw[at]);
    out.info = raw.substr(at + 2);
    return true;
}

class DirewolfVisit : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!on_path("direwolf") || !on_path("socat"))
            GTEST_SKIP() << "direwolf or socat is not installed, so the station is not tried on "
                            "Dire Wolf (.ci/run installs both from Debian's packages)";
        char name[] = "/tmp/zorvik-direwolf-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir = name;
        air = std::make_unique<DirewolfAir>(dir);
        deadline = now_ms() + kBudgetMs;
    }
    void TearDown() override {
        if (HasFailure() && air) {
            std::printf("--- the station's log:\n%s\n%s\n", read_file(dir + "/station.log").c_str(),
                        air->logs().c_str());
        }
        station.stop(SIGINT);  // ESC on the log console
        air.reset();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // A new station laid out by the program, on one port, the caller its sysop by SSID,
    // the beacon every 10 seconds.
    void lay_out_station() {
        std::string error;
        ASSERT_TRUE(lay_out_new_station(ZORVIK_BINARY, dir + "/station", dir + "/init.log",
                                        within(30000), error))
            << error;
        std::string def = dir + "/station/zorvik.def", tnc = dir + "/station/zortnc.def";
        ASSERT_TRUE(set_setting(def, "DEF_99", "1"));
        ASSERT_TRUE(set_setting(def, "DEF_3", kCaller));
        ASSERT_TRUE(set_setting(tnc, "PRM_13", "1"));
        beacon_text = setting(tnc, "PRM_3");
        connect_text = setting(tnc, "PRM_2");
        ASSERT_FALSE(beacon_text.empty());
        ASSERT_FALSE(connect_text.empty());
    }

    void start_station() {
        std::string error;
        ASSERT_TRUE(station.start(
            with_time_limit({ZORVIK_BINARY, "--port1",
                             "agw:127.0.0.1:" + std::to_string(air->agw_port(0)), "--port2",
                             "sim:127.0.0.1:0", "--port3", "sim:127.0.0.1:0", "--console", "log",
                             "--dir", dir + "/station"}),
            {}, dir + "/station.log", error))
            << error;
    }

    // Collects the station's connected data until text arrives after `from`, or the modem
    // reports the end of the link (then the result is false unless text came).
    bool hear(const std::string& text, std::size_t from, int timeout_ms) {
        return caller.read_until(
                   [&](const AgwClient::Frame& f) {
                       if (f.kind == 'D' && f.from == kStation) heard += f.data;
                       if (f.kind == 'd') disconnected = true;
                       return heard.find(text, from) != std::string::npos || disconnected;
                   },
                   within(timeout_ms)) &&
               heard.find(text, from) != std::string::npos;
    }
    void say(const std::string& line) { caller.send('D', kCaller, kStation, line + "\r", 0xF0); }

    // A step's time limit, cut to what is left of the test's budget.
    int within(int ms) const {
        std::int64_t left = deadline - now_ms();
        return static_cast<int>(left < ms ? (left > 0 ? left : 0) : ms);
    }

    std::int64_t deadline = 0;
    std::string dir;
    std::unique_ptr<DirewolfAir> air;
    Child station;
    AgwClient caller;
    std::string beacon_text, connect_text;
    std::string heard;
    bool disconnected = false;
};

TEST_F(DirewolfVisit, AWholeVisitAndTheBeaconOverTheAir) {
    std::string error;
    ASSERT_TRUE(air->start(error)) << error;
    lay_out_station();
    start_station();

    ASSERT_TRUE(caller.connect(air->agw_port(1), within(5000)));
    caller.send('X', kCaller);
    ASSERT_TRUE(
        caller.read_until([](const AgwClient::Frame& f) { return f.kind == 'X'; }, within(10000)));
    caller.send('k');  // the raw frames heard on the channel

    // The beacon goes out once the TNC is set up, so the station stands by after it.
    AirFrame beacon;
    ASSERT_TRUE(caller.read_until(
        [&](const AgwClient::Frame& f) {
            return f.kind == 'K' && parse_air(f.data, beacon) && beacon.from == kStation &&
                   beacon.control == 0x03;
        },
        within(45000)))
        << "no beacon heard";
    EXPECT_EQ(beacon.to, "BBS");
    EXPECT_EQ(beacon.info, decorated(beacon_text) + "\r");

    caller.send('c', kCaller, kStation);
    char answer = 0;
    ASSERT_TRUE(caller.read_until(
        [&](const AgwClient::Frame& f) {
            answer = f.kind;
            return f.kind == 'C' || f.kind == 'd';
        },
        within(30000)));
    ASSERT_EQ(answer, 'C');
    ASSERT_TRUE(hear("(YY/MM/DD HH:MM:SS)", 0, 30000)) << heard;
    EXPECT_EQ(heard.find(decorated(connect_text) + "\r"), 0u);
    EXPECT_NE(heard.find("ようこそ"), std::string::npos);

    say("");
    ASSERT_TRUE(hear("一般>>", 0, 30000)) << heard;
    std::size_t mark = heard.size();
    say("H");
    ASSERT_TRUE(hear("一般>>", mark, 30000)) << heard.substr(mark);
    EXPECT_NE(heard.find(" H         この説明を表示します。\r", mark), std::string::npos);

    mark = heard.size();
    say("Q");
    ASSERT_TRUE(hear("ありがとうございました", mark, 30000)) << heard.substr(mark);
    ASSERT_TRUE(
        disconnected ||
        caller.read_until([](const AgwClient::Frame& f) { return f.kind == 'd'; }, within(30000)));
    EXPECT_TRUE(station.running());
    EXPECT_NE(read_file(dir + "/station.log").find("[DISCONNECTED]"), std::string::npos);
}

}  // namespace
}  // namespace zorvik::test
