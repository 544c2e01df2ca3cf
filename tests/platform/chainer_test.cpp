// Chaining on the host. Every chain runs in a child process, which the chained program
// replaces; the parent reads the child's exit status and what it left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/host.hpp"
#include "support/test_platform.hpp"

namespace zorvik {
namespace {

// Differs from the other exit statuses the tests expect (0, 1 and 5) and from the 9 of the
// descriptor check, so a chain that came back cannot be taken for a program that ended.
constexpr int kChainReturned = 3;

class ChainerTest : public ::testing::Test {
  protected:
    // Runs body in a child with the host chainer and host files installed; the exit status
    // of the child (kChainReturned when the chain came back).
    template <typename Body>
    int in_child(const platform::ChainOptions& options, Body body) {
        std::fflush(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            auto files = platform::make_host_files();
            files->set_station_directory(tp.files.root());
            auto chainer = platform::make_host_chainer(options);
            auto stop = platform::make_signal_stop_requests();
            platform::Door door;
            door.files = files.get();
            door.chainer = chainer.get();
            door.stop = stop.get();
            platform::install(door);
            body();
            ::_exit(kChainReturned);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    platform::ChainOptions with_terminal(const std::string& command) {
        platform::ChainOptions o;
        o.terminal_command = command;
        return o;
    }
    test::TestPlatform tp;
};

TEST_F(ChainerTest, WithoutATerminalCommandTheTerminalChainReturns) {
    // Three ways to come back: no terminal command set, a program name that is not handled, and a
    // command whose program cannot be found.
    EXPECT_EQ(in_child({}, [] { platform::chain("TRM_MODE.EXE"); }), kChainReturned);
    EXPECT_EQ(in_child({}, [] { platform::chain("other.exe"); }), kChainReturned);
    EXPECT_EQ(
        in_child(with_terminal("no-such-program-zorvik"), [] { platform::chain("TRM_MODE.EXE"); }),
        kChainReturned);
}

TEST_F(ChainerTest, TheTerminalCommandRunsWithoutAShellInItsWords) {
    std::string out = tp.files.root() + "/OUT";
    // The chainer splits the words itself: the single-quoted script is one word, "a b" becomes $0
    // and $HOME;c becomes $1, neither expanded nor cut at the semicolon. The shell seen here is
    // merely the program being started. The program name also matches in lower case.
    std::string command = "/bin/sh -c 'echo \"$0|$1\" > " + out + "' \"a b\" $HOME;c";
    EXPECT_EQ(in_child(with_terminal(command), [] { platform::chain("trm_mode.exe"); }), 0);
    EXPECT_EQ(tp.files.read_file("OUT"), "a b|$HOME;c\n");
}

// The station ignores SIGPIPE; a program that replaces it gets the signal's default
// action back, as a program started afresh has it (a shell cannot undo an ignored one).
TEST_F(ChainerTest, TheTerminalCommandGetsSigpipeAsAProgramStartedAfresh) {
    const int status = in_child(with_terminal("/bin/sh -c 'kill -PIPE $$; exit 0'"), [] {
        platform::ignore_broken_pipes();
        platform::chain("TRM_MODE.EXE");
    });
    EXPECT_EQ(status, -1);  // ended by the signal
}

TEST_F(ChainerTest, TheRestartRunsTheStationAgainWithItsArguments) {
    std::string out = tp.files.root() + "/LIST";
    platform::ChainOptions o;
    // Restarting runs this test binary again, told to list its tests into a file. Without the list
    // option the new run would execute this test and restart once more.
    o.argv = {"test_platform", "--gtest_list_tests", "--gtest_filter=ChainerTest.*",
              "--gtest_output=xml:" + out};
    EXPECT_EQ(in_child(o, [] { platform::chain("RESET.COM"); }), 0);
    EXPECT_NE(tp.files.read_file("LIST").find("TheRestartRunsTheStationAgain"), std::string::npos);

    // A restart command takes the place of the saved arguments, as the status 5 shows.
    o.restart_command = "/bin/sh -c 'exit 5'";
    EXPECT_EQ(in_child(o, [] { platform::chain("reset.com"); }), 5);
}

TEST_F(ChainerTest, FilesAreWrittenOutAndNoDescriptorIsInherited) {
    int fd = ::open("/dev/null", O_RDONLY);  // no close-on-exec of its own
    // The shell looks for the number among its own open descriptors and ends with 9 if it was
    // inherited.
    std::string command =
        "/bin/sh -c 'if [ -e /proc/self/fd/" + std::to_string(fd) + " ]; then exit 9; fi; exit 0'";
    EXPECT_EQ(in_child(with_terminal(command),
                       [] {
                           // The file is deliberately left open: its text reaches the disk only if
                           // chaining writes the buffers out first. The LF is stored as CR LF.
                           platform::FileHandle f = platform::files().open("ERROR.TXT", "a");
                           platform::file_puts(f, "dump\n");
                           platform::chain("TRM_MODE.EXE");
                       }),
              0);
    ::close(fd);
    EXPECT_EQ(tp.files.read_file("ERROR.TXT"), "dump\r\n");
}

TEST_F(ChainerTest, ExitWritesTheFilesOutAndEndsWithTheStatus) {
    EXPECT_EQ(in_child({},
                       [] {
                           // Again the file is not closed, so exit_program itself has to write it
                           // out before ending.
                           platform::FileHandle f = platform::files().open("LOG.DAT", "w");
                           platform::file_puts(f, "last\n");
                           platform::exit_program(1);
                       }),
              1);
    EXPECT_EQ(tp.files.read_file("LOG.DAT"), "last\r\n");
}

// A stop the operating system asked for ends the run with ESC's and F3's status instead
// of any chain.
TEST_F(ChainerTest, AStopRequestedBeforeTheChainEndsTheRunInstead) {
    platform::ChainOptions o;
    o.restart_command = "/bin/sh -c 'exit 5'";
    o.terminal_command = o.restart_command;
    for (const char* program : {"reset.com", "TRM_MODE.EXE"}) {
        EXPECT_EQ(in_child(o,
                           [program] {
                               ::raise(SIGTERM);
                               platform::chain(program);
                           }),
                  platform::kStoppedStatus)
            << program;
    }
}

constexpr const char* kHeldThroughExec = "ZORVIK_TEST_HELD_THROUGH_EXEC";

// Run by the restart of the next test: the stop signal held through its exec is a stop
// request of this run as soon as it has its handlers.
TEST(ChainedStation, TakesTheStopSignalHeldThroughItsExec) {
    if (!std::getenv(kHeldThroughExec)) GTEST_SKIP() << "run by the restart of another test";
    auto stop = platform::make_signal_stop_requests();
    std::_Exit(stop->requested() == platform::kKeyF3 ? 0 : 4);
}

// Run by the restart of a test below: the key signal held through its exec is not taken
// by its default action, which would end the run, but pressed as soon as a console has its
// handlers.
TEST(ChainedStation, TakesTheKeySignalHeldThroughItsExec) {
    if (!std::getenv(kHeldThroughExec)) GTEST_SKIP() << "run by the restart of another test";
    auto stop = platform::make_signal_stop_requests();
    auto con = platform::make_off_console();
    std::_Exit(con->read_key() == platform::kKeyF2 && stop->requested() == 0 ? 0 : 4);
}

// A signal comes after the chain's last look at the stop requests (held back here, as
// the chain holds it from that look on): the station run again gets it, a stop request
// (SIGTERM) or a key (SIGHUP, which the sysop may send twice while the station restarts).
TEST_F(ChainerTest, ASignalAfterTheLastLookReachesTheStationRunAgain) {
    const struct {
        int signal;
        const char* taken_by;
    } cases[] = {{SIGTERM, "ChainedStation.TakesTheStopSignalHeldThroughItsExec"},
                 {SIGHUP, "ChainedStation.TakesTheKeySignalHeldThroughItsExec"}};
    for (const auto& c : cases) {
        platform::ChainOptions o;
        o.argv = {"test_platform", std::string("--gtest_filter=") + c.taken_by};
        ::setenv(kHeldThroughExec, "1", 1);
        const int signal = c.signal;
        const int status = in_child(o, [signal] {
            platform::HeldSignals held;
            ::raise(signal);
            platform::chain("reset.com");
        });
        ::unsetenv(kHeldThroughExec);
        EXPECT_EQ(status, 0) << c.taken_by;
    }
}

}  // namespace
}  // namespace zorvik
