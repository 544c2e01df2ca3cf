// The station program's command line as a sysop meets it: a wrong option, a directory
// without a station, a port the settings use and the command line leaves unnamed, and an
// address in use are each refused before anything starts, with one line that names the
// option or the directory, and exit status 2.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/direwolf_air.hpp"

#ifndef ZORVIK_BINARY
#error "ZORVIK_BINARY names the station program"
#endif

namespace zorvik::test {
namespace {

// A TCP port this test holds open while the program is run.
class HeldPort {
  public:
    HeldPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(fd_, 1) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~HeldPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

std::string replaced(std::string text, const std::string& marker, const std::string& value) {
    for (std::size_t at; (at = text.find(marker)) != std::string::npos;)
        text.replace(at, marker.size(), value);
    return text;
}

class CommandLine : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/zorvik-command-line-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        std::string error;
        ASSERT_TRUE(
            lay_out_new_station(ZORVIK_BINARY, dir + "/three", dir + "/init.log", 30000, error))
            << error;
        ASSERT_TRUE(
            lay_out_new_station(ZORVIK_BINARY, dir + "/one", dir + "/init.log", 30000, error))
            << error;
        ASSERT_TRUE(set_setting(dir + "/one/zorvik.def", "DEF_99", "1"));
        ASSERT_EQ(::mkdir((dir + "/empty").c_str(), 0700), 0);
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + dir).c_str()); }

    // The program's exit status and all it wrote, run on args with "@DIR@" standing for
    // the test's directory and "@PORT@" for held's port.
    static int run(const std::vector<std::string>& args, std::string& output,
                   const HeldPort& held = HeldPort()) {
        std::vector<std::string> argv = {ZORVIK_BINARY, "--console", "off"};
        for (const std::string& a : args) argv.push_back(with_values(a, held));
        return run_argv(with_time_limit(argv, 30), output);
    }
    static std::string with_values(const std::string& text, const HeldPort& held) {
        return replaced(replaced(text, "@DIR@", dir), "@PORT@", std::to_string(held.port()));
    }
    static int run_argv(const std::vector<std::string>& argv, std::string& output) {
        Child child;
        std::string error;
        const std::string log = dir + "/run.log";
        if (!child.start(argv, {}, log, error)) {
            output = error;
            return -1;
        }
        int status = -1;
        if (!child.wait_exit(20000, status)) {
            output = "still running: " + read_file(log);
            return -1;
        }
        output = read_file(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string dir;
};
std::string CommandLine::dir;

TEST_F(CommandLine, AWrongOptionIsNamedWithWhatIsWrongWithIt) {
    struct Case {
        std::vector<std::string> args;
        const char* output;
    };
    const std::string three_ports[] = {"--dir",           "@DIR@/three", "--port2",
                                       "sim:127.0.0.1:0", "--port3",     "sim:127.0.0.1:0"};
    auto station_with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), std::begin(three_ports), std::end(three_ports));
        return more;
    };
    const Case cases[] = {
        {{"--port1", "tcp:127.0.0.1:7301"},
         "zorvik: --port1: unknown port kind \"tcp\" (sim, serial, agw, kiss or kiss-serial)\n"},
        {{"--port3", "simulated"},
         "zorvik: --port3: unknown port kind \"simulated\" (sim, serial, agw, kiss or "
         "kiss-serial)\n"},
        {{"--port1", ""},
         "zorvik: --port1: unknown port kind \"\" (sim, serial, agw, kiss or kiss-serial)\n"},
        {{"--port2", "sim:127.0.0.1:70000"},
         "zorvik: --port2: port must be a number from 0 to 65535\n"},
        {{"--port1", "sim:127.0.0.1"}, "zorvik: --port1: address needs the form HOST:PORT\n"},
        {{"--port1", "sim,fast"}, "zorvik: --port1: unknown option \"fast\" (raw or text)\n"},
        {{"--port3", "serial"},
         "zorvik: --port3: serial wants a device: serial:DEVICE[,BAUD][,rtscts]\n"},
        {{"--port1", "serial,9600"},
         "zorvik: --port1: serial wants a device: serial:DEVICE[,BAUD][,rtscts]\n"},
        {{"--port1", "serial:/dev/ttyS1,odd"},
         "zorvik: --port1: unknown serial option 'odd' in serial:/dev/ttyS1,odd\n"},
        {{"--port1", "serial:/dev/ttyS1,960"},
         "zorvik: --port1: unsupported speed \"960\" in serial:/dev/ttyS1,960 (1200, 2400, 4800, "
         "9600, 19200, 38400, 57600, 115200)\n"},
        {{"--port2", "agw:127.0.0.1:8000,256"},
         "zorvik: --port2: the radio channel after the comma must be a number from 0 to 255\n"},
        {{"--port1", "kiss:127.0.0.1:8001,16"},
         "zorvik: --port1: the TNC port must be a number from 0 to 15 (kiss:HOST:PORT[,CHANNEL] "
         "or kiss-serial:DEVICE[,BAUD][,CHANNEL])\n"},
        {{"--port1"}, "zorvik: --port1 wants a value\n"},
        {{"--drive", "D=/nonexistent/zorvik"},
         "zorvik: --drive D=/nonexistent/zorvik: /nonexistent/zorvik is not a directory\n"},
        {{"--dir", "@DIR@/one", "--port1", "sim:127.0.0.1:0", "--trace", "/nonexistent/trace"},
         "zorvik: --trace: cannot open /nonexistent/trace: No such file or directory\n"},
        {{"--dir", "@DIR@/one", "--port1", "sim:127.0.0.1:0", "--log", "/nonexistent/log"},
         "zorvik: --log: cannot open /nonexistent/log: No such file or directory\n"},
        {{"--web", "example.org:80"},
         "zorvik: --web: the address must be numeric (as 127.0.0.1 or [::1]), got "
         "'example.org:80'\n"},
        {{"--web", "127.0.0.1:99999"},
         "zorvik: --web: port must be a number from 0 to 65535, got '127.0.0.1:99999'\n"},
        {station_with({"--port1", "sim:127.0.0.1:@PORT@"}),
         "zorvik: --port1: cannot listen on 127.0.0.1:@PORT@: Address already in use\n"},
        {station_with({"--port1", "sim:127.0.0.1:0", "--web", "127.0.0.1:@PORT@"}),
         "zorvik: --web: cannot listen on 127.0.0.1:@PORT@: Address already in use\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        HeldPort held;
        std::string output;
        EXPECT_EQ(run(c.args, output, held), 2) << output;
        EXPECT_EQ(output, with_values(c.output, held));
    }
}

TEST_F(CommandLine, ADirectoryWithoutAStationIsRefused) {
    struct Case {
        std::vector<std::string> args;
        const char* output;
    };
    const Case cases[] = {
        {{"--dir", "@DIR@/mistyped", "--port1", "sim:127.0.0.1:0"},
         "zorvik: @DIR@/mistyped holds no station: zorvik.def is missing (zorvik --init DIR lays "
         "one out)\n"},
        {{"--dir", "@DIR@/empty"},
         "zorvik: @DIR@/empty holds no station: zorvik.def is missing (zorvik --init DIR lays one "
         "out)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::string output;
        EXPECT_EQ(run(c.args, output), 2) << output;
        EXPECT_EQ(output, with_values(c.output, HeldPort()));
    }
    // A service's working directory is named in full.
    std::string output;
    EXPECT_EQ(run_argv(with_time_limit({"/bin/sh", "-c",
                                        "cd " + dir +
                                            "/empty && exec " ZORVIK_BINARY
                                            " --console off --port1 sim:127.0.0.1:0"},
                                       30),
                       output),
              2)
        << output;
    EXPECT_EQ(output, "zorvik: " + dir +
                          "/empty holds no station: zorvik.def is missing (zorvik --init DIR "
                          "lays one out)\n");
}

TEST_F(CommandLine, EveryPortTheSettingsUseIsNamed) {
    std::string output;
    EXPECT_EQ(run({"--dir", "@DIR@/three", "--port1", "sim:127.0.0.1:0"}, output), 2) << output;
    EXPECT_EQ(output, replaced("zorvik: --port2 is missing: the station in @DIR@/three uses "
                               "ports 1 to 3 (DEF_99 of zorvik.def)\n"
                               "zorvik: --port3 is missing: the station in @DIR@/three uses "
                               "ports 1 to 3 (DEF_99 of zorvik.def)\n",
                               "@DIR@", dir));
    EXPECT_EQ(run({"--dir", "@DIR@/one", "--port2", "sim:127.0.0.1:0"}, output), 2) << output;
    EXPECT_EQ(output, replaced("zorvik: --port1 is missing: the station in @DIR@/one uses port "
                               "1 (DEF_99 of zorvik.def)\n",
                               "@DIR@", dir));
}

// The TCP ports a process listens on, from its descriptors and the kernel's tables.
std::set<int> listening_ports(pid_t pid) {
    std::set<std::string> sockets;
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* d = ::opendir(fds.c_str())) {
        while (dirent* e = ::readdir(d)) {
            char target[64] = {};
            if (::readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1) > 0 &&
                std::string(target).compare(0, 8, "socket:[") == 0)
                sockets.insert(std::string(target + 8, std::strlen(target) - 9));
        }
        ::closedir(d);
    }
    std::set<int> ports;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(read_file(table));
        std::string line;
        std::getline(lines, line);  // the heading
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            words >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            if (state == "0A" && sockets.count(inode))
                ports.insert(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
        }
    }
    return ports;
}

// The first process the program under timeout(1) started.
pid_t started_by(pid_t parent) {
    std::string id = std::to_string(parent);
    std::istringstream children(read_file("/proc/" + id + "/task/" + id + "/children"));
    pid_t child = -1;
    children >> child;
    return child;
}

// True once the station's port on 127.0.0.1:port has said anything to a caller: the
// station then runs, with every channel it has made.
bool answers(int port, int timeout_ms) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool said = false;
    for (std::int64_t start = now_ms(); !said && now_ms() - start < timeout_ms;) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::poll(nullptr, 0, 20);
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        char byte;
        said = ::poll(&p, 1, timeout_ms) == 1 && ::read(fd, &byte, 1) == 1;
        break;
    }
    ::close(fd);
    return said;
}

// The operator files beside the settings that a station cannot do without are each
// named when missing; a name in another letter case, as a DOS station's, is found.
TEST_F(CommandLine, AStationWithoutItsTextsTncSettingsOrHelpIsRefused) {
    namespace fs = std::filesystem;
    const struct {
        const char* file;
        const char* what;
    } cases[] = {{"zorvik.msg", "the texts the callers are shown"},
                 {"zortnc.def", "the TNCs' settings"},
                 {"zorvik.hlp", "the help H shows"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string partial = dir + "/without-" + c.file;
        fs::copy(dir + "/one", partial, fs::copy_options::recursive);
        fs::remove(partial + "/" + c.file);
        std::string output;
        EXPECT_EQ(run({"--dir", partial, "--port1", "sim:127.0.0.1:0"}, output), 2) << output;
        EXPECT_EQ(output, "zorvik: " + partial + ": " + c.file + " (" + c.what +
                              ") is missing (zorvik --init DIR lays out a sample)\n");
    }
    const std::string mixed = dir + "/mixed-case";
    fs::copy(dir + "/one", mixed, fs::copy_options::recursive);
    fs::rename(mixed + "/zorvik.msg", mixed + "/ZORVIK.MSG");
    fs::rename(mixed + "/zortnc.def", mixed + "/Zortnc.Def");
    Child station;
    std::string error;
    const int port = free_port(false);
    ASSERT_TRUE(station.start(with_time_limit({ZORVIK_BINARY, "--dir", mixed, "--console", "off",
                                               "--port1", "sim:127.0.0.1:" + std::to_string(port),
                                               "--restart-command", "/nonexistent/zorvik-test"}),
                              {}, dir + "/mixed.log", error))
        << error;
    EXPECT_TRUE(answers(port, 20000)) << read_file(dir + "/mixed.log");
    station.stop(SIGINT);
}

// The log console's standard output is a pipe whose reader has gone (a program the log
// was piped to ended): its lines are lost, the station goes on taking callers.
TEST_F(CommandLine, ALogPipeWithoutAReaderEndsNothing) {
    const int port = free_port(false);
    ASSERT_GT(port, 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    std::fflush(nullptr);
    const std::vector<std::string> args = with_time_limit(
        {ZORVIK_BINARY, "--dir", dir + "/one", "--console", "log", "--port1",
         "sim:127.0.0.1:" + std::to_string(port), "--restart-command", "/nonexistent/zorvik-test"});
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[0]);
    ::close(out[1]);
    EXPECT_TRUE(answers(port, 20000));
    EXPECT_TRUE(answers(port, 2000));  // again, after the lines of the first call
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the station ended, status " << status;
    ::kill(pid, SIGINT);
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
}

// The station listens on the ports it uses alone: one the command line does not name
// listens nowhere, and one named that the settings do not use (its TNC would take callers
// whom nothing serves) stays closed, which the sysop is told.
TEST_F(CommandLine, OnlyThePortsInUseListen) {
    const int used = free_port(false), unused = free_port(false);
    ASSERT_GT(used, 0);
    ASSERT_GT(unused, 0);
    const std::string closed = "zorvik: --port2 stays closed: the station in " + dir +
                               "/one uses port 1 (DEF_99 of zorvik.def)\n";
    for (bool port2_named : {false, true}) {
        SCOPED_TRACE(port2_named ? "--port2 named" : "--port1 alone");
        std::vector<std::string> argv = {ZORVIK_BINARY,
                                         "--dir",
                                         dir + "/one",
                                         "--console",
                                         "off",
                                         "--port1",
                                         "sim:127.0.0.1:" + std::to_string(used),
                                         "--restart-command",
                                         "/nonexistent/zorvik-test"};
        if (port2_named)
            argv.insert(argv.end(), {"--port2", "sim:127.0.0.1:" + std::to_string(unused)});
        Child station;
        std::string error;
        const std::string log = dir + "/station.log";
        ASSERT_TRUE(station.start(with_time_limit(argv), {}, log, error)) << error;
        ASSERT_TRUE(answers(used, 20000)) << read_file(log);
        EXPECT_EQ(listening_ports(started_by(station.pid())), std::set<int>{used});
        EXPECT_EQ(read_file(log).find(closed) != std::string::npos, port2_named) << read_file(log);
        station.stop(SIGINT);
    }
}

}  // namespace
}  // namespace zorvik::test
