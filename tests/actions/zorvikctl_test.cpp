// zorvikctl against the station program: no station running, the socket's mode, the status
// naming the caller on the air, and a bulletin deleted while the caller lists the board.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "actions/seeded_records.hpp"
#include "support/direwolf_air.hpp"

#ifndef ZORVIK_BINARY
#error "ZORVIK_BINARY names the station program"
#endif
#ifndef ZORVIKCTL_BINARY
#error "ZORVIKCTL_BINARY names the control program"
#endif

namespace zorvik::test {
namespace {

struct Ran {
    int status = -1;
    std::string out;
};

// zorvikctl with args, its standard output (and error) and exit status.
Ran zorvikctl(const std::string& args) {
    Ran ran;
    std::FILE* p = ::popen((std::string(ZORVIKCTL_BINARY) + " " + args + " 2>&1").c_str(), "r");
    if (!p) return ran;
    char buf[512];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) ran.out.append(buf, n);
    const int status = ::pclose(p);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A caller on a simulated TNC's TCP port.
class TcpCaller {
  public:
    bool connect(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~TcpCaller() {
        if (fd_ >= 0) ::close(fd_);
    }
    void type(const std::string& line) {
        (void)!::write(fd_, (line + "\r").data(), line.size() + 1);
    }
    // Waits until text arrives after what was seen so far; what came meanwhile is kept.
    bool wait_for(const std::string& text, int timeout_ms = 20000) {
        const std::int64_t end = now_ms() + timeout_ms;
        while (got_.find(text, seen_) == std::string::npos && now_ms() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buf[1024];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) return false;
            got_.append(buf, static_cast<std::size_t>(n));
        }
        const std::size_t at = got_.find(text, seen_);
        if (at == std::string::npos) return false;
        seen_ = at + text.size();
        return true;
    }
    std::string since(std::size_t from) const { return got_.substr(from); }
    std::size_t seen() const { return seen_; }

  private:
    int fd_ = -1;
    std::string got_;
    std::size_t seen_ = 0;
};

class ZorvikctlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zorvikctl-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        station_dir = dir + "/station";
    }
    void TearDown() override {
        station.stop(SIGTERM);
        std::system(("rm -rf " + dir).c_str());
    }
    void start_station(bool restarts = false) {
        std::string error;
        ASSERT_TRUE(
            lay_out_new_station(ZORVIK_BINARY, station_dir, dir + "/init.log", 60000, error))
            << error;
        write_file(station_dir + "/BBS/BOARD/B/B.IDX", bulletin(1, "20/01/05", "first news") +
                                                           bulletin(2, "99/12/31", "second news") +
                                                           bulletin(3, "49/12/31", "\x1b[2Jclear"));
        write_file(station_dir + "/BBS/BOARD/B/TEXT/B1", "body\r\n");
        write_file(station_dir + "/BBS/BOARD/B/TEXT/B2", "body\r\n");
        write_file(station_dir + "/BBS/BOARD/B/TEXT/B3", "body\r\n");
        write_file(station_dir + "/BBS/USER/USER.IDX", known_user());
        std::vector<std::string> argv = {ZORVIK_BINARY, "--dir", station_dir, "--console", "log"};
        if (!restarts) argv.insert(argv.end(), {"--restart-command", "/nonexistent/no-restart"});
        for (int p = 1; p <= 3; ++p) {
            tcp_port[p - 1] = free_port(false);
            argv.insert(argv.end(), {"--port" + std::to_string(p),
                                     "sim:127.0.0.1:" + std::to_string(tcp_port[p - 1])});
        }
        ASSERT_TRUE(station.start(with_time_limit(argv, 120), {}, dir + "/station.log", error))
            << error;
        const std::int64_t end = now_ms() + 20000;
        while (zorvikctl("--dir " + station_dir + " status").status != 0 && now_ms() < end)
            ::poll(nullptr, 0, 100);
    }
    std::string dir, station_dir;
    Child station;
    int tcp_port[3] = {};
};

TEST_F(ZorvikctlTest, WithoutAStationItSaysSoAndEndsWithThree) {
    const Ran ran = zorvikctl("--dir " + dir + " status");
    EXPECT_EQ(ran.status, 3);
    EXPECT_NE(ran.out.find("no station runs in " + dir), std::string::npos) << ran.out;
    EXPECT_EQ(zorvikctl("--dir " + dir + " frobnicate").status, 2);
}

TEST_F(ZorvikctlTest, ABulletinDeletedWhileACallerListsIsGoneFromTheNextListing) {
    start_station();
    struct stat st;
    ASSERT_EQ(::lstat((station_dir + "/zorvik.ctl").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::getuid());

    TcpCaller caller;
    ASSERT_TRUE(caller.connect(tcp_port[0]));
    ASSERT_TRUE(caller.wait_for("callsign: "));
    caller.type("JA1ABC");
    ASSERT_TRUE(caller.wait_for(">"));
    caller.type("FA");
    ASSERT_TRUE(caller.wait_for("second news"));

    const Ran status = zorvikctl("--dir " + station_dir + " status");
    EXPECT_EQ(status.status, 0);
    EXPECT_NE(status.out.find("caller JA1ABC on port 1"), std::string::npos) << status.out;
    const Ran deleted = zorvikctl("--dir " + station_dir + " delete B 2");
    EXPECT_EQ(deleted.status, 0) << deleted.out;
    const Ran again = zorvikctl("--dir " + station_dir + " delete B 2");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "zorvikctl: the bulletin is deleted already\n");

    const std::size_t from = caller.seen();
    caller.type("FA");
    ASSERT_TRUE(caller.wait_for("first news"));
    ASSERT_TRUE(caller.wait_for(">"));
    EXPECT_EQ(caller.since(from).find("second news"), std::string::npos);
    const std::string index = read_file(station_dir + "/BBS/BOARD/B/B.IDX");
    ASSERT_EQ(index.size(), 768u);
    EXPECT_EQ(index.substr(256, 1), "0");
    EXPECT_EQ(read_file(station_dir + "/BBS/BOARD/B/TEXT/B2.DLT"), "body\r\n");

    // What a caller stored reaches the sysop's terminal without its control bytes.
    const Ran listed = zorvikctl("--dir " + station_dir + " list B");
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find("?[2Jclear"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find('\x1b'), std::string::npos);

    const Ran expired = zorvikctl("--dir " + station_dir + " --json expire B 30");
    EXPECT_EQ(expired.status, 0);
    EXPECT_NE(expired.out.find("\"count\":1"), std::string::npos) << expired.out;
    caller.type("Q");
}

// F2's restart runs the station again in the same process: the socket the run before left
// is replaced by the new run's, and zorvikctl finds the station again. The SIGHUP reaches
// the station twice (timeout(1) passes it to its child and to its process group): the
// second may come while the first restart runs the station again, which then takes it
// (a second restart) and is never ended by it.
TEST_F(ZorvikctlTest, TheRestartedStationMakesItsSocketAgain) {
    start_station(true);
    const std::string socket = station_dir + "/zorvik.ctl";
    struct stat before, after;
    ASSERT_EQ(::lstat(socket.c_str(), &before), 0);
    ASSERT_EQ(::kill(station.pid(), SIGHUP), 0);  // the log console's F2
    const std::int64_t end = now_ms() + 30000;    // the TNCs told of each restart first
    bool again = false;
    while (!again && now_ms() < end) {
        ::poll(nullptr, 0, 100);
        // A new file may get the inode of the one unlinked: its time tells them apart.
        const bool remade =
            ::lstat(socket.c_str(), &after) == 0 &&
            (after.st_ino != before.st_ino || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
             after.st_mtim.tv_nsec != before.st_mtim.tv_nsec);
        again = remade && zorvikctl("--dir " + station_dir + " status").status == 0;
    }
    EXPECT_TRUE(again) << read_file(dir + "/station.log");
    EXPECT_EQ(after.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace zorvik::test
