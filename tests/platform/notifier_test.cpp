// systemd's notify protocol as the host speaks it: datagrams read back from an AF_UNIX
// socket bound where NOTIFY_SOCKET points, a path or an abstract name, as systemd binds
// it for a service; the watchdog's pings from the host's idle call.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/host.hpp"
#include "support/test_platform.hpp"

namespace zorvik {
namespace {

// The service manager's end: a datagram socket bound at name ('@' for an abstract one).
class Manager {
  public:
    explicit Manager(const std::string& name) : name_(name) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        name.copy(a.sun_path, sizeof a.sun_path - 1);
        if (name[0] == '@') a.sun_path[0] = '\0';
        socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), length), 0) << name;
    }
    ~Manager() {
        ::close(fd_);
        if (name_[0] == '/') ::unlink(name_.c_str());
    }
    // The next datagram, or "(none)" when none comes within a second.
    std::string next() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 1000) != 1) return "(none)";
        char buf[512];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        return n < 0 ? "(error)" : std::string(buf, static_cast<std::size_t>(n));
    }
    bool quiet() {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }

  private:
    std::string name_;
    int fd_ = -1;
};

class HostNotifier : public ::testing::Test {
  protected:
    ~HostNotifier() override {
        for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"})
            ::unsetenv(name);
    }
    std::string socket_path() { return tp.files.root() + "/notify"; }
    void use(const std::string& socket) {
        ::setenv("NOTIFY_SOCKET", socket.c_str(), 1);
        notifier = platform::make_host_notifier();
        platform::install_notifier(notifier.get());
    }
    test::TestPlatform tp;
    std::unique_ptr<platform::Notifier> notifier;
};

TEST_F(HostNotifier, TellsTheRunAsSystemdReadsIt) {
    Manager manager(socket_path());
    use(socket_path());
    tp.chainer.chain_fails = true;
    platform::notify_state(platform::RunState::starting, "setting up the TNCs");
    platform::notify_state(platform::RunState::standing_by, "standing by");
    platform::notify_state(platform::RunState::serving, "caller JA1ABC\n on port 1");
    platform::chain("reset.com");
    EXPECT_THROW(platform::exit_program(1), test::RunEnded);
    EXPECT_EQ(manager.next(), "STATUS=setting up the TNCs");
    EXPECT_EQ(manager.next(), "READY=1\nSTATUS=standing by");
    EXPECT_EQ(manager.next(), "STATUS=caller JA1ABC? on port 1");
    EXPECT_EQ(manager.next(), "RELOADING=1\nSTATUS=restarting");
    EXPECT_EQ(manager.next(), "READY=1\nSTATUS=caller JA1ABC? on port 1");
    EXPECT_EQ(manager.next(), "STOPPING=1\nSTATUS=stopping (exit status 1)");
    EXPECT_TRUE(manager.quiet());
}

TEST_F(HostNotifier, AnAbstractSocketIsNamedAfterAnAt) {
    const std::string name = "@zorvik-test-" + std::to_string(::getpid());
    Manager manager(name);
    use(name);
    platform::notify_state(platform::RunState::standing_by, "standing by");
    EXPECT_EQ(manager.next(), "READY=1\nSTATUS=standing by");
}

TEST_F(HostNotifier, WithoutAManagerNothingIsSentAndNoWatchdogWaits) {
    Manager manager(socket_path());
    ::unsetenv("NOTIFY_SOCKET");
    ::setenv("WATCHDOG_USEC", "1000000", 1);
    notifier = platform::make_host_notifier();
    platform::install_notifier(notifier.get());
    platform::notify_state(platform::RunState::standing_by, "standing by");
    notifier->feed_watchdog();
    EXPECT_EQ(notifier->watchdog_wait_ms(), -1);
    EXPECT_TRUE(manager.quiet());
}

TEST_F(HostNotifier, AWatchdogForAnotherProcessIsNotFed) {
    Manager manager(socket_path());
    ::setenv("WATCHDOG_USEC", "1000000", 1);
    ::setenv("WATCHDOG_PID", std::to_string(::getpid() + 1).c_str(), 1);
    use(socket_path());
    EXPECT_EQ(notifier->watchdog_wait_ms(), -1);
}

// The host's idle call waits for the watchdog's ping even when nothing else is due for
// a long time: its clock here runs a thousand times slower than the host's, so the next
// whole second of the station is a thousand seconds away.
TEST_F(HostNotifier, TheIdleCallPingsTheWatchdogAtHalfItsTime) {
    Manager manager(socket_path());
    ::setenv("WATCHDOG_USEC", "40000", 1);  // a ping every 20 ms
    ::setenv("WATCHDOG_PID", std::to_string(::getpid()).c_str(), 1);
    use(socket_path());
    std::unique_ptr<platform::Idler> idler = platform::make_host_idler(0.001);
    for (int i = 0; i < 3; ++i) idler->idle();
    EXPECT_EQ(manager.next(), "WATCHDOG=1");
    EXPECT_EQ(manager.next(), "WATCHDOG=1");
    EXPECT_EQ(manager.next(), "WATCHDOG=1");
    EXPECT_LE(notifier->watchdog_wait_ms(), 20);
}

// systemd's own client, where the machine has it, sends to the same socket what the
// station sends: the manager's end above reads what systemd would.
TEST_F(HostNotifier, SystemdsOwnClientReachesTheSameSocket) {
    if (::access("/usr/bin/systemd-notify", X_OK) != 0) GTEST_SKIP() << "no systemd-notify";
    Manager manager(socket_path());
    std::string command = "NOTIFY_SOCKET='" + socket_path() +
                          "' /usr/bin/systemd-notify --no-block --ready --status='standing by'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string sent = manager.next();
    EXPECT_NE(sent.find("READY=1"), std::string::npos) << sent;
    EXPECT_NE(sent.find("STATUS=standing by"), std::string::npos) << sent;
}

}  // namespace
}  // namespace zorvik
