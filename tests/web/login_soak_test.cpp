// A thousand log-ins against the station program itself, as a sysop and guessers make
// them over months: right ones from the sysop's address, wrong ones each from an address
// of its own (so no delay holds them up). The station's address space and its threads
// stay where the first hundred left them. Real time: each check is a real password hash.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/direwolf_air.hpp"
#include "web/web.hpp"
#include "web/web_client.hpp"

#ifndef ZORVIK_BINARY
#error "ZORVIK_BINARY names the station program"
#endif

namespace zorvik::test {
namespace {

constexpr const char* kPassword = "a password that lasts";

// A process's address space (kB) and threads, from /proc.
struct Footprint {
    long vm_size_kb = -1;
    long threads = -1;
};

Footprint footprint_of(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    Footprint f;
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 7, "VmSize:") == 0) f.vm_size_kb = std::atol(line.c_str() + 7);
        if (line.compare(0, 8, "Threads:") == 0) f.threads = std::atol(line.c_str() + 8);
    }
    return f;
}

// The station under timeout(1): its one child.
pid_t station_under(pid_t timeout_pid) {
    std::string p = std::to_string(timeout_pid);
    std::ifstream children("/proc/" + p + "/task/" + p + "/children");
    pid_t pid = -1;
    children >> pid;
    return pid;
}

// One log-in on a connection of its own; the answer's status, 0 for none within 10 s.
int log_in(const char* from, int port, const std::string& password) {
    WebClient client(from, port);
    if (!client.connected() || !client.send(login_request(password))) return 0;
    std::int64_t end = now_ms() + 10000;
    while (!client.answered() && !client.closed && now_ms() < end) {
        pollfd p{client.fd(), POLLIN, 0};
        ::poll(&p, 1, 100);
        client.take();
    }
    return client.answered() ? parse_answer(client.got).status : 0;
}

class WebLogIns : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zorvik-logins-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        std::string station_dir = dir + "/station", error;
        ASSERT_TRUE(
            lay_out_new_station(ZORVIK_BINARY, station_dir, dir + "/init.log", 60000, error))
            << error;
        ASSERT_TRUE(web::store_password_hash(station_dir, web::hash_password(kPassword), error))
            << error;
        port = free_port(false);
        std::vector<std::string> argv = {ZORVIK_BINARY,
                                         "--dir",
                                         station_dir,
                                         "--console",
                                         "off",
                                         "--web",
                                         "127.0.0.1:" + std::to_string(port),
                                         "--restart-command",
                                         "/nonexistent/no-restart"};
        for (int p = 1; p <= 3; ++p)
            argv.insert(argv.end(), {"--port" + std::to_string(p),
                                     "sim:127.0.0.1:" + std::to_string(free_port(false))});
        ASSERT_TRUE(station.start(with_time_limit(argv, 280), {}, dir + "/station.log", error))
            << error;
        std::int64_t end = now_ms() + 20000;
        while (log_in("127.0.0.1", port, "") == 0 && now_ms() < end) ::poll(nullptr, 0, 100);
        pid = station_under(station.pid());
        ASSERT_GT(pid, 0);
    }
    void TearDown() override {
        station.stop(SIGTERM);
        std::system(("rm -rf " + dir).c_str());
    }

    // The next n log-ins: every other one the sysop's, the rest guesses from addresses
    // of their own, 127.1.0.1 on.
    void log_ins(int n) {
        for (int i = 0; i < n; ++i, ++made) {
            if (made % 2 == 0) {
                ASSERT_EQ(log_in("127.0.0.1", port, kPassword), 200) << made;
            } else {
                int guess = made / 2;
                std::string from =
                    "127.1." + std::to_string(guess / 250) + "." + std::to_string(guess % 250 + 1);
                ASSERT_EQ(log_in(from.c_str(), port, "guess"), 403) << made;
            }
        }
    }

    std::string dir;
    Child station;
    pid_t pid = -1;
    int port = 0;
    int made = 0;
};

TEST_F(WebLogIns, AThousandLogInsLeaveTheStationsAddressSpaceAndThreadsFlat) {
    log_ins(100);
    Footprint settled = footprint_of(pid);
    ASSERT_GT(settled.vm_size_kb, 0);
    for (int round = 0; round < 9; ++round) {
        log_ins(100);
        Footprint now = footprint_of(pid);
        std::printf("after %d log-ins: VmSize %ld kB, %ld threads\n", made, now.vm_size_kb,
                    now.threads);
        EXPECT_EQ(now.threads, settled.threads);
        // A thread's stack alone is 8 MiB: none is left behind.
        EXPECT_LT(now.vm_size_kb - settled.vm_size_kb, 8 * 1024);
    }
    EXPECT_TRUE(station.running());
}

}  // namespace
}  // namespace zorvik::test
