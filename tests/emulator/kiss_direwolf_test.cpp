// The station's own AX.25 link layer on the air against Dire Wolf's: the station program
// on instance A's KISS TCP port (--port1 kiss:...) or on its KISS pseudo-terminal
// (kiss-serial:), a caller speaking AGW to instance B, so the far end is Dire Wolf's own
// link layer, and between them the relayed 1200-baud audio, which loses transmissions
// when a test says so. Skipped when Dire Wolf is not installed; every wait is bounded.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "support/direwolf_air.hpp"

#ifndef ZORVIK_BINARY
#error "ZORVIK_BINARY names the station program"
#endif

namespace zorvik::test {
namespace {

constexpr const char* kCaller = "JA1XYZ-1";  // the sysop by call sign and SSID: no registration
constexpr const char* kSecond = "JA1ABC";
constexpr const char* kStation = "JA1ZRV";
// A test, Dire Wolf's start included, stays within this.
constexpr std::int64_t kBudgetMs = 170000;

class KissOnAir : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!on_path("direwolf") || !on_path("socat"))
            GTEST_SKIP() << "direwolf or socat is not installed, so the link layer is not tried "
                            "on Dire Wolf (make test installs both from Debian's packages)";
        char name[] = "/tmp/zorvik-kiss-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir = name;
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

    void start_air(AirOptions options) {
        options.baud = 1200;
        air = std::make_unique<DirewolfAir>(dir, std::move(options));
        std::string error;
        ASSERT_TRUE(air->start(error)) << error;
    }

    // A new station on one port, the caller its sysop by SSID, no beacon, the channel
    // settings of the modems' own, three retries.
    void lay_out_station() {
        Child init;
        std::string error;
        ASSERT_TRUE(init.start({ZORVIK_BINARY, "--init", dir + "/station", "--console", "off"}, {},
                               dir + "/init.log", error))
            << error;
        int status = -1;
        ASSERT_TRUE(init.wait_exit(within(30000), status));
        ASSERT_EQ(status, 0) << read_file(dir + "/init.log");
        std::string def = dir + "/station/zorvik.def", tnc = dir + "/station/zortnc.def";
        ASSERT_TRUE(set_setting(def, "DEF_99", "1"));
        ASSERT_TRUE(set_setting(def, "DEF_3", kCaller));
        for (auto [key, value] :
             {std::pair{"PRM_13", "0"}, {"PRM_17", "10"}, {"PRM_18", "1"}, {"PRM_27", "3"}})
            ASSERT_TRUE(set_setting(tnc, key, value));
    }

    void start_station(const std::string& port) {
        std::string error;
        ASSERT_TRUE(station.start(with_time_limit({ZORVIK_BINARY, "--port1", port, "--port2",
                                                   "sim:127.0.0.1:0", "--port3", "sim:127.0.0.1:0",
                                                   "--console", "log", "--dir", dir + "/station"}),
                                  {}, dir + "/station.log", error))
            << error;
    }

    // A new station behind instance A's KISS TCP port, or behind its pseudo-terminal.
    void start_on_kiss_port(AirOptions options) {
        ASSERT_NO_FATAL_FAILURE(start_air(std::move(options)));
        ASSERT_NO_FATAL_FAILURE(lay_out_station());
        start_station("kiss:127.0.0.1:" + std::to_string(air->kiss_port(0)));
    }
    void start_on_pseudo_terminal() {
        AirOptions options;
        options.kiss_pty = true;
        ASSERT_NO_FATAL_FAILURE(start_air(options));
        ASSERT_NO_FATAL_FAILURE(lay_out_station());
        std::string device = air->kiss_device();
        ASSERT_FALSE(device.empty()) << air->logs();
        start_station("kiss-serial:" + device);
    }

    // A caller on instance B: registered, then linked to the station once it stands by.
    void call_in(AgwClient& agw, const char* call) {
        ASSERT_TRUE(agw.connect(air->agw_port(1), within(5000)));
        agw.send('X', call);
        ASSERT_TRUE(
            agw.read_until([](const AgwClient::Frame& f) { return f.kind == 'X'; }, within(10000)));
    }
    bool linked(AgwClient& agw, const char* call) {
        char answer = 0;
        agw.send('c', call, kStation);
        return agw.read_until(
                   [&](const AgwClient::Frame& f) {
                       answer = f.kind;
                       return f.kind == 'C' || f.kind == 'd';
                   },
                   within(40000)) &&
               answer == 'C';
    }
    // The station stands by once its TNC set-up is through.
    void wait_standing_by() { EXPECT_TRUE(station_says("RBBS STANDING BY", 30000)); }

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
    // The caller types a line and hears the answer up to the next prompt.
    std::string exchange(const std::string& line, const std::string& until,
                         int timeout_ms = 40000) {
        std::size_t mark = heard.size();
        caller.send('D', kCaller, kStation, line + "\r", 0xF0);
        EXPECT_TRUE(hear(until, mark, timeout_ms)) << line << ": " << heard.substr(mark);
        return heard.substr(mark);
    }
    bool station_says(const std::string& text, int timeout_ms) {
        std::int64_t until = now_ms() + within(timeout_ms);
        while (now_ms() < until) {
            if (read_file(dir + "/station.log").find(text) != std::string::npos) return true;
            ::poll(nullptr, 0, 200);
        }
        return false;
    }

    // The caller on instance B links to the station and answers the banner's question.
    void log_in() {
        call_in(caller, kCaller);
        wait_standing_by();
        ASSERT_TRUE(linked(caller, kCaller));
        ASSERT_TRUE(station_says("*** CONNECTED to " + std::string(kCaller), 10000));
        ASSERT_TRUE(hear("(YY/MM/DD HH:MM:SS)", 0, 40000)) << heard;
        EXPECT_NE(heard.find("ようこそ"), std::string::npos);
        exchange("", "一般>>");
    }

    int within(int ms) const {
        std::int64_t left = deadline - now_ms();
        return static_cast<int>(left < ms ? (left > 0 ? left : 0) : ms);
    }

    std::int64_t deadline = 0;
    std::string dir;
    std::unique_ptr<DirewolfAir> air;
    Child station;
    AgwClient caller;
    std::string heard;
    bool disconnected = false;
};

// Log-in, a second caller turned away, a Shift-JIS post read back while the channel loses
// transmissions both ways, and Q with the station's last words acknowledged before its
// DISC.
TEST_F(KissOnAir, AWholeVisitOnTheKissPortThroughLostFrames) {
    AirOptions options;
    options.lose = [](int from, int number) {
        // From the station: one whole transmission, and the middle of a later one so the
        // caller sees a gap in N(S); from the caller: one acknowledgement.
        if (from == 0 && number == 14) return AirOptions::Cut{0, 100000};
        if (from == 0 && number == 18) return AirOptions::Cut{1500, 300};
        if (from == 1 && number == 16) return AirOptions::Cut{0, 100000};
        return AirOptions::Cut{};
    };
    ASSERT_NO_FATAL_FAILURE(start_on_kiss_port(options));
    ASSERT_NO_FATAL_FAILURE(log_in());

    // A second caller while the first is on: the station's link layer says DM.
    AgwClient second;
    call_in(second, kSecond);
    EXPECT_FALSE(linked(second, kSecond));

    exchange("X", "試験用>>");
    exchange(" w ", "題名をどうぞ");  // the sysop's SSID station writes so
    exchange("ＫＩＳＳの試験", "本文をどうぞ");
    caller.send('D', kCaller, kStation, "リンク層を自前で持つ局からの書込みです。\r", 0xF0);
    std::string posted = exchange(".", "試験用>>");
    EXPECT_NE(posted.find("NO.0001"), std::string::npos) << posted;
    std::string read_back = exchange("R 1", "試験用>>");
    EXPECT_NE(read_back.find("ＫＩＳＳの試験"), std::string::npos) << read_back;
    EXPECT_NE(read_back.find("リンク層を自前で持つ局からの書込みです。\r"), std::string::npos);
    EXPECT_GE(air->cuts(0), 2);
    EXPECT_GE(air->cuts(1), 1);

    exchange("Q", "ありがとうございました");
    ASSERT_TRUE(
        disconnected ||
        caller.read_until([](const AgwClient::Frame& f) { return f.kind == 'd'; }, within(40000)));
    EXPECT_TRUE(station.running());
    EXPECT_TRUE(station_says("[DISCONNECTED]", 10000));
}

// The help text over many windows while the channel loses transmissions both ways: the
// cuts are counted from the caller's H, so they fall inside the listing.
TEST_F(KissOnAir, AListingOverManyWindowsThroughLostFramesBothWays) {
    // Each instance's transmissions before the listing (on the relay's thread too).
    struct Start {
        std::atomic<int> at[2] = {1 << 30, 1 << 30};
    };
    auto listing = std::make_shared<Start>();
    AirOptions options;
    options.lose = [listing](int from, int number) {
        int n = number - listing->at[from];
        // From the station: one whole window, and the middle of a later one so the caller
        // sees a gap in N(S); from the caller: one acknowledgement.
        if (from == 0 && n == 2) return AirOptions::Cut{0, 100000};
        if (from == 0 && n == 6) return AirOptions::Cut{1500, 300};
        if (from == 1 && n == 3) return AirOptions::Cut{0, 100000};
        return AirOptions::Cut{};
    };
    ASSERT_NO_FATAL_FAILURE(start_on_kiss_port(options));
    ASSERT_NO_FATAL_FAILURE(log_in());

    listing->at[0] = air->transmissions(0);
    listing->at[1] = air->transmissions(1);
    std::string help = exchange("H", "一般>>", 90000);
    EXPECT_GT(help.size(), 2000u);
    EXPECT_NE(help.find(" H         この説明を表示します。\r"), std::string::npos);
    EXPECT_GE(air->transmissions(0) - listing->at[0], 8);
    EXPECT_EQ(air->cuts(0), 2);
    EXPECT_EQ(air->cuts(1), 1);
    EXPECT_TRUE(station.running());
}

// A caller who goes off the air in the middle of a listing: the retries run out, the
// station hears the link is gone and ends the visit, and the next caller gets on.
TEST_F(KissOnAir, ACallerWhoVanishesMidListingOnThePseudoTerminal) {
    ASSERT_NO_FATAL_FAILURE(start_on_pseudo_terminal());
    ASSERT_NO_FATAL_FAILURE(log_in());

    std::size_t mark = heard.size();
    caller.send('D', kCaller, kStation, "H\r", 0xF0);
    ASSERT_TRUE(hear("【ボードを選ぶ】", mark, 40000));
    air->set_deaf(true);
    EXPECT_TRUE(station_says("*** DISCONNECTED", 60000));
    EXPECT_TRUE(station_says("[DISCONNECTED]", 20000));
    air->set_deaf(false);
    caller.close();
    ::poll(nullptr, 0, 3000);  // the caller's Dire Wolf gives up its side too

    AgwClient next;
    call_in(next, kSecond);
    ASSERT_TRUE(linked(next, kSecond));
    ASSERT_TRUE(station_says("*** CONNECTED to " + std::string(kSecond), 20000));
    EXPECT_TRUE(station.running());
}

// A caller who leaves while the station is still greeting: the station hears the DISC and
// ends the visit.
TEST_F(KissOnAir, ACallerWhoLeavesFirstOnThePseudoTerminal) {
    ASSERT_NO_FATAL_FAILURE(start_on_pseudo_terminal());
    call_in(caller, kSecond);
    wait_standing_by();
    ASSERT_TRUE(linked(caller, kSecond));
    std::string log_before = read_file(dir + "/station.log");
    ASSERT_TRUE(station_says("*** CONNECTED to " + std::string(kSecond), 20000));
    ::poll(nullptr, 0, 4000);
    caller.send('d', kSecond, kStation);
    std::int64_t until = now_ms() + within(40000);
    std::size_t seen = log_before.size();
    bool ended = false;
    while (!ended && now_ms() < until) {
        std::string log = read_file(dir + "/station.log");
        ended = log.find("[DISCONNECTED]", seen) != std::string::npos;
        if (!ended) ::poll(nullptr, 0, 200);
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(station.running());
}

}  // namespace
}  // namespace zorvik::test
