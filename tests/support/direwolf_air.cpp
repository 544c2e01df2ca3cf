#include "support/direwolf_air.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>

#include "support/fake_agw.hpp"

extern char** environ;

namespace zorvik::test {

// <chrono> cannot be compiled to the station's character set: milliseconds by hand.
std::int64_t now_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole milliseconds, the rest cut off: 2 s and 345678901 ns give 2345.
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

namespace {

constexpr int kSampleRate = 48000;
constexpr std::size_t kDatagramSamples = kSampleRate / 100;  // 10 ms
// Must match kDatagramSamples: 480 samples at 48000 a second last 10 ms. If the two differ, the
// relay plays faster or slower than real time.
constexpr std::int64_t kDatagramMs = 10;
// A receive level of about 50 in Dire Wolf's terms.
constexpr double kGain = 0.25;
// wait_for_agw spells out 15 seconds in its error text, so the two change together.
constexpr int kAgwWaitMs = 15000;

int elapsed_ms(std::int64_t since) {
    return static_cast<int>(now_ms() - since);
}

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// Port 0 lets the kernel choose one, which port_of reads back. Returns -1 on failure, otherwise a
// descriptor the caller must close.
int bound_socket(bool udp, int port) {
    int fd = ::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr = loopback(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int port_of(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

std::string tail_of(const std::string& path, std::size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string all = ss.str();
    return all.size() > n ? all.substr(all.size() - n) : all;
}

bool write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry stands for the current directory, so it gives "./program" and not
        // "/program".
        std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Dire Wolf takes port numbers from 1024 to 49151 only, below the kernel's ephemeral
// range; each port is handed out once per test run.
int free_port(bool udp) {
    // Shared by TCP and UDP. The test socket below is closed before its port is returned, so
    // without this list a second call could get the same number before the first user has bound
    // it.
    static std::vector<int> given;
    int base = 20000 + static_cast<int>((::getpid() * 7919 + now_ms()) % 25000);
    for (int i = 0; i < 4000; ++i) {
        int port = base + i;
        if (std::find(given.begin(), given.end(), port) != given.end()) continue;
        // Binding is the test for a free port: one in use fails here and the scan goes on to the
        // next number. After 4000 numbers without success the result is 0.
        int fd = bound_socket(udp, port);
        if (fd < 0) continue;
        ::close(fd);
        given.push_back(port);
        return port;
    }
    return 0;
}

std::vector<std::string> with_time_limit(std::vector<std::string> argv, int seconds) {
    // timeout sends SIGTERM after the given seconds and SIGKILL 5 seconds later if the program
    // still runs.
    argv.insert(argv.begin(), {"timeout", "-k", "5", std::to_string(seconds)});
    return argv;
}

// ---------------------------------------------------------------- station files

// The value line after a key line of an operator file ("DEF_99 ..." then "3").
static std::size_t value_line(const std::string& file, const std::string& key, std::size_t& end) {
    std::size_t at = 0;
    for (;;) {
        at = file.find("\n" + key, at);
        if (at == std::string::npos) return at;
        // The key has to end here, or a longer one would match: a search for DEF_9 that lands on
        // DEF_99 sees '9' and goes on.
        char after = at + 1 + key.size() < file.size() ? file[at + 1 + key.size()] : '\n';
        if (after == ' ' || after == '\r' || after == '\n') break;
        ++at;
    }
    std::size_t start = file.find('\n', at + 1) + 1;
    // A value that ends the file without a line end leaves end at npos. The callers' end - start
    // is then a huge count, which substr and replace cut to what is there.
    end = file.find_first_of("\r\n", start);
    return start;
}

std::string setting(const std::string& path, const std::string& key) {
    std::string file = read_file(path);
    std::size_t end = 0;
    std::size_t start = value_line(file, key, end);
    return start == std::string::npos ? "" : file.substr(start, end - start);
}

bool set_setting(const std::string& path, const std::string& key, const std::string& value) {
    std::string file = read_file(path);
    std::size_t end = 0;
    std::size_t start = value_line(file, key, end);
    if (start == std::string::npos) return false;
    file.replace(start, end - start, value);
    std::ofstream(path, std::ios::binary) << file;
    return true;
}

// ---------------------------------------------------------------- Child
bool Child::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& log_path, std::string& error) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // The name keeps its '=', so an entry for HOME= replaces HOME and leaves HOMEDIR alone.
        std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& mine : env)
            replaced = replaced || mine.compare(0, name.size(), name) == 0;
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> args, envp;
    // These pointers lead into the strings of argv and environment, so neither may change until
    // posix_spawnp has returned.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // Members of the group whose parent goes come here to be reaped, not to init.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Must follow the open of the log, as it copies descriptor 1. Both streams then share one file
    // offset and do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // 0 asks for a new group numbered by the child's own pid, which is why stop and group_gone can
    // use that pid as a group number.
    posix_spawnattr_setpgroup(&attr, 0);
    int rc = ::posix_spawnp(&pid_, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns the error number as its result, so strerror gets rc and not errno.
    if (rc != 0) {
        pid_ = -1;
        error = "cannot run " + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    return true;
}

bool lay_out_new_station(const std::string& program, const std::string& station_dir,
                         const std::string& log_path, int timeout_ms, std::string& error) {
    // Its destructor stops the process group on the way out, so a program that overruns timeout_ms
    // is ended too.
    Child init;
    if (!init.start({program, "--init", station_dir, "--console", "off"}, {}, log_path, error))
        return false;
    int status = -1;
    if (!init.wait_exit(timeout_ms, status)) {
        error = "--init did not end";
        return false;
    }
    // status is the raw value from waitpid: 0 is a normal exit with code 0, while another exit
    // code or a signal makes it nonzero.
    if (status != 0) error = "--init failed: " + read_file(log_path);
    return status == 0;
}

bool Child::running() {
    if (pid_ < 0) return false;
    int status = 0;
    // A result of 0 means still running. Otherwise the pid moves to group_, so that stop can still
    // reach the rest of the group. The exit status is dropped, and a later wait_exit returns
    // false.
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    group_ = pid_;
    pid_ = -1;
    return false;
}

// Asks every 20 ms without blocking. After a timeout pid_ is kept and the program runs on, so stop
// can still end it.
bool Child::wait_exit(int timeout_ms, int& status) {
    std::int64_t start = now_ms();
    while (pid_ > 0 && elapsed_ms(start) < timeout_ms) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            group_ = pid_;
            pid_ = -1;
            return true;
        }
        ::poll(nullptr, 0, 20);
    }
    return false;
}

// Reaps what is left of the group (its members come to this process, the subreaper,
// when their parent goes); true once none is left.
bool Child::group_gone(int timeout_ms) {
    std::int64_t start = now_ms();
    int status = 0;
    for (;;) {
        // Ended members count as part of the group until they are reaped, and kill with signal 0
        // still finds them. Without this step ESRCH might not come before the time is up.
        while (::waitpid(-group_, &status, WNOHANG) > 0) {
        }
        if (::kill(-group_, 0) != 0 && errno == ESRCH) return true;
        if (elapsed_ms(start) >= timeout_ms) return false;
        ::poll(nullptr, 0, 20);
    }
}

// The signal goes to the whole group, so what the program started (Dire Wolf's socat)
// goes with it; nothing of it outlives the object.
void Child::stop(int signal) {
    if (pid_ > 0) group_ = pid_;
    pid_ = -1;
    // Nothing was started, or it is stopped already. The check also matters for the value -1:
    // -group_ would be 1, the pid of init.
    if (group_ <= 0) return;
    if (::kill(-group_, 0) == 0 || errno != ESRCH) {
        ::kill(-group_, signal);
        if (!group_gone(3000)) {
            ::kill(-group_, SIGKILL);
            group_gone(2000);
        }
    }
    group_ = -1;
}

// ---------------------------------------------------------------- AgwClient
AgwClient::~AgwClient() {
    close();
}

void AgwClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Part of a frame left from the old connection would otherwise be read as the start of the
    // next one's data.
    buffer_.clear();
}

bool AgwClient::connect(int port, int timeout_ms) {
    std::int64_t start = now_ms();
    while (fd_ < 0 && elapsed_ms(start) < timeout_ms) {
        // Each attempt gets a new socket, as close() gives up the failed one. An object already
        // connected skips the loop and returns true whatever the port.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = loopback(port);
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
        close();
        ::poll(nullptr, 0, 100);
    }
    return fd_ >= 0;
}

void AgwClient::send(char kind, const std::string& from, const std::string& to,
                     const std::string& data, int pid) {
    std::string bytes = protocol::agw::encode(agw_frame(kind, from, to, data, pid));
    if (fd_ >= 0) ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

bool AgwClient::read_until(const std::function<bool(const Frame&)>& done, int timeout_ms) {
    std::int64_t start = now_ms();
    for (;;) {
        Frame f;
        bool broken = false;
        while (protocol::agw::take_frame(buffer_, f, broken))
            if (done(f)) return true;
        int left = timeout_ms - elapsed_ms(start);
        if (fd_ < 0 || broken || left <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) continue;
        char buf[4096];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return false;
        buffer_.append(buf, static_cast<std::size_t>(n));
    }
}

// ---------------------------------------------------------------- DirewolfAir
DirewolfAir::~DirewolfAir() {
    // The thread has to end first, since it uses relay_fd and out_fd_ until it is joined. After a
    // start that failed early there is no thread to join.
    stop_ = true;
    if (relay_thread_.joinable()) relay_thread_.join();
    for (Child& d : direwolf_) d.stop(SIGTERM);
    for (Instance& i : instance_)
        if (i.relay_fd >= 0) ::close(i.relay_fd);
    if (out_fd_ >= 0) ::close(out_fd_);
}

bool DirewolfAir::write_files(std::string& error) {
    std::string home = dir_ + "/home";
    ::mkdir(home.c_str(), 0700);
    std::string asoundrc;
    for (int i = 0; i < 2; ++i) {
        // The device name has to match the one in ADEVICE below. relay_port must be known by now,
        // so start opens the sockets before it calls this.
        asoundrc += "pcm.zorvik_" + std::string(1, static_cast<char>('a' + i)) +
                    " {\n  type file\n  slave.pcm \"null\"\n"
                    "  file \"|exec socat -u STDIN UDP-SENDTO:127.0.0.1:" +
                    std::to_string(instance_[i].relay_port) + "\"\n  format \"raw\"\n}\n";
    }
    bool ok = write_text(home + "/.asoundrc", asoundrc);
    for (int i = 0; i < 2; ++i) {
        std::string conf =
            "ADEVICE udp:" + std::to_string(instance_[i].audio_in) + " zorvik_" +
            std::string(1, static_cast<char>('a' + i)) +
            "\nARATE 48000\nACHANNELS 1\nCHANNEL 0\nMYCALL " + (i == 0 ? "JA1DWA" : "JA1DWB") +
            "\nMODEM " + std::to_string(options_.baud) +
            "\nTXDELAY 10\nTXTAIL 5\nSLOTTIME 1\nPERSIST 255\nDWAIT 0\n"
            // Their retries would otherwise run in lockstep.
            "FRACK " +
            std::string(i == 0 ? "3" : "2") + "\nAGWPORT " + std::to_string(agw_port_[i]) +
            "\nKISSPORT " + std::to_string(kiss_port_[i]) + "\n" + options_.extra_config[i] + "\n";
        ok = ok &&
             write_text(dir_ + "/direwolf-" + std::string(1, static_cast<char>('a' + i)) + ".conf",
                        conf);
    }
    if (!ok) error = "cannot write the Dire Wolf files under " + dir_;
    return ok;
}

bool DirewolfAir::start(std::string& error) {
    out_fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    for (int i = 0; i < 2; ++i) {
        Instance& in = instance_[i];
        in.relay_fd = bound_socket(true, 0);
        if (in.relay_fd < 0 || out_fd_ < 0) {
            error = "cannot open the relay's sockets";
            return false;
        }
        // 4 MiB hold about 43 seconds of 16-bit samples at 48000 a second, for transmissions that
        // arrive faster than they are played. The kernel may grant less.
        int size = 4 * 1024 * 1024;
        ::setsockopt(in.relay_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        ::fcntl(in.relay_fd, F_SETFL, O_NONBLOCK);
        in.relay_port = port_of(in.relay_fd);
        in.audio_in = free_port(true);
        agw_port_[i] = free_port(false);
        kiss_port_[i] = free_port(false);
    }
    if (!write_files(error)) return false;
    // Started before the instances, so that they find a running stream of silence at their receive
    // ports and their output is read from the beginning.
    relay_thread_ = std::thread([this] { relay(); });
    for (int i = 0; i < 2; ++i) {
        std::string name(1, static_cast<char>('a' + i));
        std::vector<std::string> argv = {"direwolf", "-c", dir_ + "/direwolf-" + name + ".conf",
                                         "-t", "0"};
        if (i == 0 && options_.kiss_pty) argv.push_back("-p");
        if (!direwolf_[i].start(with_time_limit(argv, options_.lifetime_seconds),
                                {"HOME=" + dir_ + "/home"}, dir_ + "/direwolf-" + name + ".log",
                                error))
            return false;
    }
    return wait_for_agw(0, error) && wait_for_agw(1, error);
}

// Dire Wolf takes a moment to start and exits after a few seconds on a configuration
// error; a probe connection tells when it listens.
bool DirewolfAir::wait_for_agw(int instance, std::string& error) {
    std::int64_t start = now_ms();
    while (elapsed_ms(start) < kAgwWaitMs) {
        if (!direwolf_[instance].running()) {
            error = "Dire Wolf ended before it took AGW connections:\n" + logs();
            return false;
        }
        AgwClient probe;
        // 100 ms is one attempt and its pause, so running() is asked again between attempts and an
        // early exit ends the wait soon.
        if (probe.connect(agw_port_[instance], 100)) return true;
    }
    error = "Dire Wolf took no AGW connection within 15 seconds:\n" + logs();
    return false;
}

std::string DirewolfAir::kiss_device() const {
    std::string log = tail_of(dir_ + "/direwolf-a.log", 1 << 20);
    const std::string said = "Virtual KISS TNC is available on ";
    std::size_t at = log.find(said);
    if (at == std::string::npos) return "";
    at += said.size();
    // The name ends at a space or line end: "available on /dev/pts/4" gives "/dev/pts/4".
    return log.substr(at, log.find_first_of(" \r\n", at) - at);
}

std::string DirewolfAir::logs() const {
    return "--- Dire Wolf A:\n" + tail_of(dir_ + "/direwolf-a.log", 2000) + "--- Dire Wolf B:\n" +
           tail_of(dir_ + "/direwolf-b.log", 2000);
}

void DirewolfAir::relay() {
    std::deque<std::int16_t> audio[2];  // to be played to instance i
    std::string cut[2];                 // a sample split between datagrams, from instance i
    // A whole transmission arrives at once: data after a quiet spell begins the next one.
    std::int64_t heard_at[2] = {0, 0};
    std::size_t sample_in_tx[2] = {0, 0};
    AirOptions::Cut lost[2];
    constexpr std::int64_t kQuietMs = 40;
    std::int64_t next = now_ms();
    while (!stop_) {
        // The wait ends when the next datagram is due, or sooner when audio comes in.
        int wait = static_cast<int>(next - now_ms());
        pollfd fds[2] = {{instance_[0].relay_fd, POLLIN, 0}, {instance_[1].relay_fd, POLLIN, 0}};
        ::poll(fds, 2, wait > 0 ? wait : 0);
        for (int i = 0; i < 2; ++i) {
            char buf[65536];
            ssize_t n;
            // The sockets are non-blocking, so this takes all that is waiting and stops; a
            // blocking recv would hold up the playing.
            while ((n = ::recv(instance_[i].relay_fd, buf, sizeof buf, 0)) > 0) {
                // The gap is between arrivals: data 41 ms after the last begins a new
                // transmission, at 40 ms it still belongs to the old one. lose is asked once here
                // and its answer holds until the next.
                if (now_ms() - heard_at[i] > kQuietMs) {
                    int number = ++transmissions_[i];
                    sample_in_tx[i] = 0;
                    lost[i] = options_.lose ? options_.lose(i, number) : AirOptions::Cut{};
                    if (lost[i].length_ms > 0) ++cuts_[i];
                }
                heard_at[i] = now_ms();
                std::string bytes = cut[i] + std::string(buf, static_cast<std::size_t>(n));
                // Clears the lowest bit: 1471 bytes give 1470, and the odd byte waits in cut[i].
                // Without it the samples after it would be joined from the wrong halves.
                std::size_t whole = bytes.size() & ~static_cast<std::size_t>(1);
                for (std::size_t k = 0; k < whole; k += 2) {
                    auto sample =
                        static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[k]) |
                                                  (static_cast<std::uint8_t>(bytes[k + 1]) << 8));
                    // Counted in samples, as arrival times say nothing about the place in the
                    // sound. Sample 4800 is at 100 ms, so a cut of 50 ms from there silences
                    // samples 4800 to 7199.
                    std::size_t ms = sample_in_tx[i]++ * 1000 / kSampleRate;
                    bool silenced =
                        deaf_ ||
                        (ms >= static_cast<std::size_t>(lost[i].start_ms) &&
                         ms < static_cast<std::size_t>(lost[i].start_ms + lost[i].length_ms));
                    // Silenced samples are queued as zeros, not left out, so the sound after them
                    // keeps its place in time.
                    audio[1 - i].push_back(silenced ? std::int16_t{0}
                                                    : static_cast<std::int16_t>(sample * kGain));
                }
                cut[i] = bytes.substr(whole);
            }
        }
        std::int64_t now = now_ms();
        // Beyond 200 ms the missed slots are skipped and queued audio just plays later. A shorter
        // delay is made up: 25 ms late sends three datagrams at once.
        if (now - next > 200) next = now;  // fell behind: no burst
        while (now >= next) {
            for (int i = 0; i < 2; ++i) {
                // Zeroed, so a short or empty queue is filled up with silence and the datagram
                // keeps its full length.
                std::int16_t samples[kDatagramSamples] = {};
                for (std::size_t k = 0; k < kDatagramSamples && !audio[i].empty(); ++k) {
                    samples[k] = audio[i].front();
                    audio[i].pop_front();
                }
                sockaddr_in to = loopback(instance_[i].audio_in);
                ::sendto(out_fd_, samples, sizeof samples, 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof to);
            }
            next += kDatagramMs;
        }
    }
}

}  // namespace zorvik::test
