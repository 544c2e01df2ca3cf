// zorvikctl: the sysop's control of a running station from the shell, over the station's
// control socket (zorvik.ctl in its directory). One request, one answer; text for people or
// the station's JSON for scripts.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

constexpr int kDone = 0, kRefused = 1, kUsage = 2, kNoStation = 3;
constexpr int kAnswerWaitMs = 600 * 1000;  // a station busy with a caller's long post

constexpr const char* kUsageText =
    "usage: zorvikctl [--dir DIR] [--json] COMMAND ...\n"
    "  status                    who is on the air, the ports, the last visits\n"
    "  list BOARD [FROM[,TO]]    the board's live bulletins\n"
    "  delete BOARD N            deletes bulletin N (kept as .DLT)\n"
    "  mail-delete CALL N        deletes mail N of CALL's mailbox\n"
    "  user-delete CALL          deletes CALL's registration\n"
    "  expire [BOARD] DAYS       deletes the bulletins older than DAYS days\n";

struct Arguments {
    std::string dir = ".";
    bool json = false;
    std::vector<std::string> words;
};

int usage(const char* why) {
    if (why) std::fprintf(stderr, "zorvikctl: %s\n", why);
    std::fputs(kUsageText, stderr);
    return kUsage;
}

// How many words each command takes: at least, at most.
bool command_shape_ok(const std::vector<std::string>& w) {
    struct Shape {
        const char* verb;
        std::size_t least, most;
    };
    static const Shape shapes[] = {{"status", 1, 1},      {"list", 2, 3},        {"delete", 3, 3},
                                   {"mail-delete", 3, 3}, {"user-delete", 2, 2}, {"expire", 2, 3}};
    for (const Shape& s : shapes)
        if (w[0] == s.verb) return w.size() >= s.least && w.size() <= s.most;
    return false;
}

bool parse(int argc, char** argv, Arguments& a, int& status) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsageText, stdout);
            status = kDone;
            return false;
        } else if (arg == "--json" && a.words.empty()) {
            a.json = true;
        } else if (arg == "--dir" && a.words.empty()) {
            if (++i == argc) return status = usage("--dir needs a directory"), false;
            a.dir = argv[i];
        } else {
            a.words.push_back(arg);
        }
    }
    if (a.words.empty()) return status = usage("no command"), false;
    if (!command_shape_ok(a.words))
        return status = usage(("not a command: " + a.words[0]).c_str()), false;
    return true;
}

// Connects to the station's socket; -1 when no station runs there.
int connect_station(const std::string& path) {
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The answer line; false when the station went away or did not answer in time.
bool read_answer(int fd, std::string& answer) {
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kAnswerWaitMs) <= 0) return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return !answer.empty();
        answer.append(buf, static_cast<std::size_t>(n));
        if (answer.back() == '\n') return true;
    }
}

// A line for the terminal: what a caller stored (a subject) may hold control bytes and
// escape sequences, which must not reach the sysop's terminal as such.
std::string printable(std::string line) {
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return line;
}

int show(const Arguments& a, const std::string& answer) {
    const nlohmann::json reply = nlohmann::json::parse(answer, nullptr, false);
    if (reply.is_discarded() || !reply.is_object()) {
        std::fprintf(stderr, "zorvikctl: the station's answer is not understood\n");
        return kRefused;
    }
    const std::string result = reply.value("result", "");
    if (a.json) {
        std::fputs(answer.c_str(), stdout);
    } else if (reply.contains("lines")) {
        for (const auto& line : reply["lines"])
            if (line.is_string()) std::printf("%s\n", printable(line.get<std::string>()).c_str());
    }
    if (result == "done") return kDone;
    const std::string reason = reply.value("reason", "");
    if (!a.json) std::fprintf(stderr, "zorvikctl: %s\n", printable(reason).c_str());
    return result == "usage" ? kUsage : kRefused;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments a;
    int status = kDone;
    if (!parse(argc, argv, a, status)) return status;
    const std::string path = a.dir + "/zorvik.ctl";
    const int fd = connect_station(path);
    if (fd < 0) {
        std::fprintf(stderr, "zorvikctl: no station runs in %s (no answer on %s)\n", a.dir.c_str(),
                     path.c_str());
        return kNoStation;
    }
    std::string request;
    for (const std::string& w : a.words) request += (request.empty() ? "" : " ") + w;
    std::string answer;
    const bool answered = send_all(fd, request + "\n") && read_answer(fd, answer);
    ::close(fd);
    if (!answered) {
        std::fprintf(stderr, "zorvikctl: the station in %s did not answer\n", a.dir.c_str());
        return kNoStation;
    }
    return show(a, answer);
}
