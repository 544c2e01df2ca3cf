// The station program as a service manager stops it: SIGTERM (or Ctrl-C's SIGINT) while
// the station waits for a TNC that is not there, and while it stands by on a TNC that
// answers (a pseudo-terminal played by the test). It must end within a few seconds, as
// F3 or ESC would, the TNC that answers holding the shutdown texts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "support/direwolf_air.hpp"

namespace zorvik::test {
namespace {

// A TNC-2 in command mode on the master side of a pseudo-terminal: each command line is
// answered with what the station waits for, and everything the station sent is kept.
class PtyTnc {
  public:
    PtyTnc() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            device_ = ::ptsname(master_);
        if (!device_.empty()) thread_ = std::thread([this] { serve(); });
    }
    ~PtyTnc() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        if (master_ >= 0) ::close(master_);
    }
    const std::string& device() const { return device_; }
    std::string heard() {
        std::lock_guard<std::mutex> lock(mutex_);
        return heard_;
    }
    bool heard_within(const std::string& text, int timeout_ms) {
        return wait_until([&] { return heard().find(text) != std::string::npos; }, timeout_ms);
    }
    static bool wait_until(const std::function<bool()>& done, int timeout_ms) {
        for (std::int64_t start = now_ms(); now_ms() - start < timeout_ms;) {
            if (done()) return true;
            ::poll(nullptr, 0, 20);
        }
        return done();
    }

  private:
    static std::string answer(const std::string& line) {
        if (line == "D") return "\r\n*** DISCONNECTED\r\ncmd:";
        if (line.rfind("CONOK", 0) == 0) return "\r\nCONOK was OFF\r\ncmd:";
        if (line.find(' ') != std::string::npos && line.rfind("UNPROTO", 0) != 0)
            return "\r\n" + line.substr(0, line.find(' ')) + " was \r\ncmd:";
        return "\r\ncmd:";
    }
    void serve() {
        std::string line;
        while (!done_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[256];
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            heard_.append(buf, static_cast<std::size_t>(n));
            for (ssize_t i = 0; i < n; ++i) {
                const char c = buf[i];
                if (c == '\r') {
                    const std::string reply = answer(line);
                    (void)!::write(master_, reply.data(), reply.size());
                    line.clear();
                } else if (c == 0x03) {
                    line.clear();
                } else if (c != '\0') {
                    line.push_back(c);
                }
            }
        }
    }
    int master_ = -1;
    std::string device_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::string heard_;
};

struct Stop {
    int signal;
    bool shuts_down;  // F3's goodbyes (SIGTERM); ESC's exit sends nothing (SIGINT)
};
const Stop kStops[] = {{SIGTERM, true}, {SIGINT, false}};

class StopSignal : public ::testing::Test {
  protected:
    void TearDown() override {
        if (!dir.empty() && !HasFailure()) std::system(("rm -rf " + dir).c_str());
    }
    // A new station with one port in use, started on port1 (the two it does not use on
    // ports of their own choice, clear of the tests beside it).
    void start(Child& station, const std::string& port1) {
        char pattern[] = "/tmp/zorvik-stop-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        if (!dir.empty() && !HasFailure()) std::system(("rm -rf " + dir).c_str());
        dir = pattern;
        std::string error;
        ASSERT_TRUE(
            lay_out_new_station(ZORVIK_BINARY, dir + "/station", dir + "/init.log", 30000, error))
            << error;
        ASSERT_TRUE(set_setting(dir + "/station/zorvik.def", "DEF_99", "1"));
        ASSERT_TRUE(station.start(
            with_time_limit({ZORVIK_BINARY, "--port1", port1, "--port2", "sim:127.0.0.1:0",
                             "--port3", "sim:127.0.0.1:0", "--console", "log", "--log",
                             dir + "/console.log", "--dir", dir + "/station"},
                            120),
            {}, dir + "/station.log", error))
            << error;
    }
    std::string console_log() const { return read_file(dir + "/console.log"); }
    bool console_shows(const std::string& text, int timeout_ms) {
        return PtyTnc::wait_until([&] { return console_log().find(text) != std::string::npos; },
                                  timeout_ms);
    }
    // The station itself under the time limit that runs it (which would kill it five
    // seconds after passing a signal on, the sanitizers' exit included).
    static pid_t station_pid(const Child& limit) {
        const std::string id = std::to_string(limit.pid());
        return static_cast<pid_t>(
            std::atol(read_file("/proc/" + id + "/task/" + id + "/children").c_str()));
    }
    // The signal to the station: it must be gone within a few seconds (on a loaded machine
    // with its sanitizers' exit) with ESC's and F3's status.
    void stop_and_expect_exit(Child& station, const Stop& stop) {
        const pid_t pid = station_pid(station);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, stop.signal), 0);
        int status = -1;
        ASSERT_TRUE(station.wait_exit(10000, status)) << console_log();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const std::string log = console_log();
        EXPECT_NE(log.find(utf8_text(u8"ＺＯＲＶＩＫの運転を終了致しました")), std::string::npos)
            << log;
        EXPECT_EQ(log.find("FUNCTION <3> KEY INTERRUPT") != std::string::npos, stop.shuts_down)
            << log;
    }
    static std::string utf8_text(const char8_t* text) {
        return reinterpret_cast<const char*>(text);
    }
    std::string dir;
};

// The device is named on the console, and the stop comes while the set-up waits for the
// TNC's prompt, long before its answer time would restart the station.
TEST_F(StopSignal, EndsAStationWhoseSerialDeviceIsMissing) {
    for (const Stop& stop : kStops) {
        SCOPED_TRACE(stop.signal == SIGTERM ? "SIGTERM" : "SIGINT");
        Child station;
        start(station, "serial:/dev/zorvik-no-such-tty");
        ASSERT_TRUE(console_shows(
            "[PORT1 SERIAL] /dev/zorvik-no-such-tty: No such file or directory", 20000))
            << console_log();
        ASSERT_TRUE(console_shows(utf8_text(u8"第１ポート設定中"), 10000)) << console_log();
        ::poll(nullptr, 0, 2000);
        stop_and_expect_exit(station, stop);
    }
}

// A TNC that answers gets F3's shutdown texts and its last command, which the station
// sends without waiting for an answer, before the station is gone.
TEST_F(StopSignal, EndsAStationStandingByAndTheTncGetsItsLastCommand) {
    for (const Stop& stop : kStops) {
        SCOPED_TRACE(stop.signal == SIGTERM ? "SIGTERM" : "SIGINT");
        PtyTnc tnc;
        ASSERT_FALSE(tnc.device().empty());
        Child station;
        start(station, "serial:" + tnc.device());
        ASSERT_TRUE(tnc.heard_within(std::string("CONOK ON", 9), 30000)) << console_log();
        ::poll(nullptr, 0, 500);
        const std::size_t before = tnc.heard().size();
        stop_and_expect_exit(station, stop);
        ::poll(nullptr, 0, 200);
        const std::string after = tnc.heard().substr(before);
        if (stop.shuts_down) {
            EXPECT_NE(after.find("BT "), std::string::npos) << after;
            EXPECT_NE(after.find("DT "), std::string::npos) << after;
            EXPECT_NE(after.find(std::string("CMSGDISC ON", 12) + "\r"), std::string::npos)
                << after;
        } else {
            EXPECT_EQ(after, "");
        }
    }
}

}  // namespace
}  // namespace zorvik::test
