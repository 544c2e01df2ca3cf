// Real telnet clients on a text-mode port of the station program: each client runs on a
// pseudo-terminal as a person would use it in a UTF-8 terminal, registers with a name,
// an address and a profile in katakana, kanji, half-width katakana and full-width
// symbols, presses Ctrl-C in the middle of a line, and leaves with Q. What the station
// stored must be the Shift-JIS of what was typed, byte for byte, and the visit must go on
// after the Ctrl-C as if it had not been pressed. In a real terminal (tmux) each line the
// caller types must start at the left edge, as the caller sees it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/direwolf_air.hpp"

#ifndef ZORVIK_BINARY
#error "ZORVIK_BINARY names the station program"
#endif
#ifndef ZORVIK_TERM_BINARY
#error "ZORVIK_TERM_BINARY names the caller's terminal program"
#endif

namespace zorvik::test {
namespace {

// This source's literals are Shift-JIS; what the person types is UTF-8.
std::string u8s(const char8_t* text) {
    return reinterpret_cast<const char*>(text);
}

// Waits until cond holds, at most timeout_ms, looking every 20 ms.
template <typename Cond>
bool wait_until(Cond cond, int timeout_ms) {
    const std::int64_t end = now_ms() + timeout_ms;
    while (!cond()) {
        if (now_ms() > end) return false;
        ::poll(nullptr, 0, 20);
    }
    return true;
}

// A program on a pseudo-terminal of its own: the test types on the terminal and reads
// what the program shows there.
class PtyProgram {
  public:
    ~PtyProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    bool start(const std::vector<std::string>& argv) {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::setenv("LANG", "C.UTF-8", 1);
            ::setenv("TERM", "xterm", 1);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        return true;
    }
    void type(const std::string& bytes) {
        if (::write(master_, bytes.data(), bytes.size()) < 0) ADD_FAILURE() << "cannot type";
    }
    // Reads until text appears after what earlier waits found, at most timeout_ms.
    bool wait_for(const std::string& text, int timeout_ms) {
        bool found = wait_until(
            [&] {
                read_some();
                return shown_.find(text, seen_) != std::string::npos;
            },
            timeout_ms);
        if (found) seen_ = shown_.find(text, seen_) + text.size();
        return found;
    }
    bool wait_exit(int timeout_ms) {
        return wait_until(
            [&] {
                read_some();
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
                pid_ = -1;
                return true;
            },
            timeout_ms);
    }
    const std::string& shown() const { return shown_; }

  private:
    void read_some() {
        pollfd p{master_, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0) {
            char buf[4096];
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) return;
            shown_.append(buf, static_cast<std::size_t>(n));
        }
    }
    pid_t pid_ = -1;
    int master_ = -1;
    std::string shown_;
    std::size_t seen_ = 0;
};

// A program in a terminal of tmux's, 80 by 25, on a tmux server of the test's own: the
// test types keys into it and reads the screen as the person sees it, row by row.
class TmuxProgram {
  public:
    explicit TmuxProgram(const std::string& dir) : socket_(dir + "/tmux.sock") {}
    ~TmuxProgram() {
        if (started_) tmux("kill-server");
    }
    bool start(const std::vector<std::string>& argv) {
        std::string command = "env LANG=C.UTF-8";
        for (const std::string& a : argv) command += " " + quoted(a);
        // The pane stays once the program has ended, so the last screen can be read.
        started_ = tmux("new-session -d -s caller -x 80 -y 25 " + quoted(command) +
                        " \\; set-option -t caller remain-on-exit on");
        return started_;
    }
    void type(const std::string& text) { tmux("send-keys -t caller -l -- " + quoted(text)); }
    void enter() { tmux("send-keys -t caller Enter"); }
    // The rows of the screen and of what scrolled off it, oldest first, without the blanks
    // at their ends.
    std::vector<std::string> rows() {
        std::string out;
        tmux("capture-pane -p -S - -t caller", &out);
        std::vector<std::string> rows;
        std::istringstream in(out);
        for (std::string row; std::getline(in, row);) {
            row.erase(row.find_last_not_of(' ') + 1);
            rows.push_back(row);
        }
        return rows;
    }
    bool shows(const std::string& text) {
        for (const std::string& row : rows())
            if (row.find(text) != std::string::npos) return true;
        return false;
    }
    bool wait_for(const std::string& text, int timeout_ms) {
        return wait_until([&] { return shows(text); }, timeout_ms);
    }
    std::string screen() {
        std::string all;
        for (const std::string& row : rows()) all += row + "\n";
        return all;
    }

  private:
    static std::string quoted(const std::string& s) {
        std::string q = "'";
        for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }
    bool tmux(const std::string& args, std::string* out = nullptr) {
        std::string command =
            "LANG=C.UTF-8 tmux -u -f /dev/null -S " + quoted(socket_) + " " + args + " 2>&1";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return false;
        char buf[4096];
        std::string got;
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) got.append(buf, n);
        bool ok = ::pclose(pipe) == 0;
        if (out) *out = got;
        return ok;
    }
    std::string socket_;
    bool started_ = false;
};

struct Client {
    const char* name;
    const char* program;
    bool address_with_colon;  // "HOST:PORT" (zorvik-term), else "HOST PORT"
    // netkit's telnet tests each typed byte against its escape character (^], 1Dh) with
    // the eighth bit masked off, also in binary mode, so a UTF-8 byte 9Dh (in 東, 北, ...)
    // would open its command prompt: a Japanese user runs it without one.
    const char* option = nullptr;
    // netkit's telnet in a line mode takes Ctrl-C for its own command prompt, whose read
    // on the terminal it has made non-blocking fails, and quits: the caller's side ends
    // the call, whatever the station negotiated.
    bool survives_ctrl_c = true;
};

class TelnetClients : public ::testing::TestWithParam<Client> {
  protected:
    void SetUp() override {
        std::string program = GetParam().program;
        if (program.find('/') == std::string::npos && !on_path(program))
            GTEST_SKIP() << program << " is not installed (tools/test-tools.sh installs it)";
        char pattern[] = "/tmp/zorvik-telnet-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        std::string error;
        ASSERT_TRUE(
            lay_out_new_station(ZORVIK_BINARY, dir + "/station", dir + "/init.log", 30000, error))
            << error;
        port = free_port(false);
        ASSERT_GT(port, 0);
        // The station's clock runs fast, so its pauses at the end of the visit are short.
        ASSERT_TRUE(station.start(
            with_time_limit({ZORVIK_BINARY, "--port1", "sim:127.0.0.1:" + std::to_string(port),
                             "--port2", "sim:127.0.0.1:0", "--port3", "sim:127.0.0.1:0",
                             "--clock-rate", "10", "--console", "log", "--log",
                             dir + "/console.log", "--dir", dir + "/station"}),
            {}, dir + "/station.log", error))
            << error;
        // The log shows a line once it ends: the last port's line ends with the next one.
        ASSERT_TRUE(console_shows("[PORT2 OPEN]", 30000)) << read_file(dir + "/station.log");
    }
    void TearDown() override {
        station.stop(SIGTERM);
        if (!dir.empty() && !HasFailure()) std::system(("rm -rf " + dir).c_str());
    }
    bool console_shows(const std::string& text, int timeout_ms) {
        return wait_until(
            [&] { return read_file(dir + "/console.log").find(text) != std::string::npos; },
            timeout_ms);
    }
    std::vector<std::string> client_command() const {
        const Client& c = GetParam();
        if (c.address_with_colon) return {c.program, "127.0.0.1:" + std::to_string(port)};
        if (c.option) return {c.program, c.option, "127.0.0.1", std::to_string(port)};
        return {c.program, "127.0.0.1", std::to_string(port)};
    }
    std::string dir;
    int port = 0;
    Child station;
};

TEST_P(TelnetClients, JapaneseTypedInAUtf8TerminalIsStoredAsShiftJisAndCtrlCEndsNothing) {
    PtyProgram client;
    ASSERT_TRUE(client.start(client_command()));
    ASSERT_TRUE(client.wait_for("callsign: ", 10000)) << client.shown();
    client.type("JA1ABC\r");
    ASSERT_TRUE(client.wait_for(u8s(u8"お名前をどうぞ"), 10000)) << client.shown();
    client.type(u8s(u8"山田太郎\r"));
    ASSERT_TRUE(client.wait_for(u8s(u8"ご住所"), 10000)) << client.shown();
    client.type(u8s(u8"東京都千代田区\r"));
    ASSERT_TRUE(client.wait_for(u8s(u8"自己紹介をどうぞ"), 10000)) << client.shown();
    // The station's console (its log in UTF-8) shows each profile line as it takes it: only then is
    // the next typed, so the terminal's own Ctrl-C cannot sweep away a line not yet sent.
    client.type(u8s(u8"テルネットの本文です ★\r"));
    ASSERT_TRUE(console_shows(u8s(u8"テルネットの本文です ★"), 10000));
    client.type(u8s(u8"ｶﾀｶﾅ 漢字 ＃＄％～－ｰ\r"));
    ASSERT_TRUE(console_shows(u8s(u8"ｶﾀｶﾅ 漢字 ＃＄％～－ｰ"), 10000));
    if (GetParam().survives_ctrl_c) client.type(u8s(u8"消す行") + "\x03");
    client.type(u8s(u8"中断のあとの行\r"));
    ASSERT_TRUE(console_shows(u8s(u8"中断のあとの行"), 10000)) << client.shown();
    client.type(".\r");
    ASSERT_TRUE(client.wait_for(u8s(u8"コマンドをどうぞ"), 10000)) << client.shown();
    client.type("Q\r");
    ASSERT_TRUE(client.wait_for(u8s(u8"またどうぞ"), 10000)) << client.shown();
    EXPECT_TRUE(client.wait_exit(20000)) << "the client did not end with the link";

    const std::string users = dir + "/station/BBS/USER/";
    EXPECT_EQ(read_file(users + "PROFIL/JA1ABC.PFL"),
              "テルネットの本文です ★\r\n"
              "ｶﾀｶﾅ 漢字 ＃＄％～－ｰ\r\n"
              "中断のあとの行\r\n");
    std::string record = read_file(users + "USER.IDX");
    ASSERT_EQ(record.size(), 256u);
    EXPECT_EQ(record.substr(25, 30), std::string("山田太郎") + std::string(22, '\0'));
    EXPECT_EQ(record.substr(55, 50), std::string("東京都千代田区") + std::string(36, '\0'));
    EXPECT_EQ(record.substr(121, 1), "1");
}

// Each line the caller types into the profile starts at the left edge of the terminal, as
// the station's own lines do, and is stored as the Shift-JIS of what was typed.
TEST_P(TelnetClients, EachTypedLineStartsAtTheLeftEdgeOfTheTerminal) {
    if (!on_path("tmux")) GTEST_SKIP() << "tmux is not installed (tools/test-tools.sh installs it)";
    TmuxProgram client(dir);
    ASSERT_TRUE(client.start(client_command()));
    ASSERT_TRUE(client.wait_for("callsign:", 10000)) << client.screen();
    client.type("JA1ABC");
    client.enter();
    ASSERT_TRUE(client.wait_for(u8s(u8"お名前をどうぞ"), 10000)) << client.screen();
    client.type(u8s(u8"山田太郎"));
    client.enter();
    ASSERT_TRUE(client.wait_for(u8s(u8"ご住所"), 10000)) << client.screen();
    client.type(u8s(u8"東京都千代田区"));
    client.enter();
    ASSERT_TRUE(client.wait_for(u8s(u8"自己紹介をどうぞ"), 10000)) << client.screen();
    const std::vector<std::string> lines = {u8s(u8"一行目は漢字とカタカナ ★"),
                                            u8s(u8"ｶﾀｶﾅ ＃＄％～－ｰ and ASCII"),
                                            u8s(u8"三行目です。")};
    for (const std::string& line : lines) {
        client.type(line);
        client.enter();
        ASSERT_TRUE(console_shows(line, 10000)) << client.screen();
    }
    client.type(".");
    client.enter();
    ASSERT_TRUE(client.wait_for(u8s(u8"コマンドをどうぞ"), 10000)) << client.screen();

    // The echo of each typed line end goes back to the left edge: every profile line, the
    // end marker and the station's first line after the call sign start there.
    std::vector<std::string> rows = client.rows();
    auto starts_a_row = [&](const std::string& text) {
        for (const std::string& row : rows)
            if (row.compare(0, text.size(), text) == 0) return true;
        return false;
    };
    for (const std::string& line : lines) EXPECT_TRUE(starts_a_row(line)) << client.screen();
    EXPECT_TRUE(starts_a_row(".")) << client.screen();
    EXPECT_TRUE(starts_a_row("*** CONNECTED to ")) << client.screen();

    client.type("Q");
    client.enter();
    ASSERT_TRUE(client.wait_for(u8s(u8"またどうぞ"), 10000)) << client.screen();
    EXPECT_EQ(read_file(dir + "/station/BBS/USER/PROFIL/JA1ABC.PFL"),
              "一行目は漢字とカタカナ ★\r\n"
              "ｶﾀｶﾅ ＃＄％～－ｰ and ASCII\r\n"
              "三行目です。\r\n");
}

INSTANTIATE_TEST_SUITE_P(Clients, TelnetClients,
                         ::testing::Values(Client{"inetutils", "inetutils-telnet", false},
                                           Client{"netkit_ssl", "telnet-ssl", false, "-E", false},
                                           Client{"zorvik_term", ZORVIK_TERM_BINARY, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorvik::test
