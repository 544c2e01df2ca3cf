// A radio channel for end-to-end tests without a sound card: two Dire Wolf instances (A
// and B) whose transmitted audio a relay of the test plays to the other one, and the
// pieces a test drives them with (child processes, an AGW client). Everything listens
// and talks on 127.0.0.1 only, except what Dire Wolf itself binds (it cannot be kept to
// loopback), and every wait has a time limit.
//
// How the audio goes: each instance reads its receive audio from a UDP port and writes
// its transmit audio to an ALSA "file" device over the "null" device, which pipes the
// samples into socat and on to the relay as UDP. The null device has no clock, so a
// whole transmission arrives at once; the relay plays it to the other instance in real
// time, 10 ms per datagram, with silence in between so that the receiver's carrier
// detect drops after each transmission. Each direction has its own stream, so an
// instance never hears itself.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "emulator/detail.hpp"
#include "protocol/protocol.hpp"

namespace zorvik::test {

// Monotonic milliseconds, and a whole file (empty when it cannot be read).
std::int64_t now_ms();
std::string read_file(const std::string& path);

// True when program is an executable file in a directory of PATH.
bool on_path(const std::string& program);

// argv run under timeout(1): should the test itself die, what it started ends by itself.
constexpr int kLifetimeSeconds = 180;
std::vector<std::string> with_time_limit(std::vector<std::string> argv,
                                         int seconds = kLifetimeSeconds);

// The value of a key of an operator file ("DEF_99", "PRM_13"): read, and replaced in
// place (false when the key is not there).
std::string setting(const std::string& path, const std::string& key);
bool set_setting(const std::string& path, const std::string& key, const std::string& value);

// A free port (TCP or UDP) at the moment of asking, one Dire Wolf accepts.
int free_port(bool udp);

// A program run by the test in a process group of its own, its standard output and
// error in a log file; stopped (the whole group) when the object goes.
class Child {
  public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(SIGTERM); }
    // env: "NAME=value" entries that replace or add to the test's own environment.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& log_path, std::string& error);
    bool running();
    // Waits at most timeout_ms for the program to end by itself.
    bool wait_exit(int timeout_ms, int& status);
    // Sends signal to the group, waits up to 3 seconds, then kills the group.
    void stop(int signal);
    pid_t pid() const { return pid_; }

  private:
    bool group_gone(int timeout_ms);
    pid_t pid_ = -1;    // while the program runs
    pid_t group_ = -1;  // its process group, also after it ended
};

// A new station laid out in station_dir by the station program (program --init), the
// program's output in log_path; false with the reason otherwise.
bool lay_out_new_station(const std::string& program, const std::string& station_dir,
                         const std::string& log_path, int timeout_ms, std::string& error);

// A program's AGW connection to one instance.
class AgwClient {
  public:
    using Frame = protocol::agw::Frame;
    AgwClient() = default;
    AgwClient(const AgwClient&) = delete;
    AgwClient& operator=(const AgwClient&) = delete;
    ~AgwClient();
    // Tries to connect until timeout_ms passes.
    bool connect(int port, int timeout_ms);
    void close();
    void send(char kind, const std::string& from = "", const std::string& to = "",
              const std::string& data = "", int pid = 0);
    // Reads frames, each handed to done, until done returns true or timeout_ms passes.
    bool read_until(const std::function<bool(const Frame&)>& done, int timeout_ms);

  private:
    int fd_ = -1;
    std::string buffer_;
};

// How the air is laid out: the modems' speed, instance A's KISS pseudo-terminal, lines
// added to each instance's configuration, and the transmissions the relay loses.
struct AirOptions {
    int baud = 9600;
    bool kiss_pty = false;  // instance A runs with -p
    int lifetime_seconds = kLifetimeSeconds;
    std::string extra_config[2];
    // Asked for each transmission of instance `from` (0 A, 1 B), numbered from 1 per
    // instance: the stretch of it, in milliseconds from its start, played as silence
    // (a length of 0: none). Called on the relay's thread.
    struct Cut {
        int start_ms = 0;
        int length_ms = 0;
    };
    std::function<Cut(int from, int number)> lose;
};

// The two instances and the relay in a directory of the test's own (the instances' HOME
// with its .asoundrc, their configurations and logs).
class DirewolfAir {
  public:
    explicit DirewolfAir(std::string dir, AirOptions options = {})
        : dir_(std::move(dir)), options_(std::move(options)) {}
    DirewolfAir(const DirewolfAir&) = delete;
    DirewolfAir& operator=(const DirewolfAir&) = delete;
    ~DirewolfAir();
    // Writes the files, starts the relay and both instances and waits until both take
    // AGW connections.
    bool start(std::string& error);
    int agw_port(int instance) const { return agw_port_[instance]; }  // 0 A, 1 B
    int kiss_port(int instance) const { return kiss_port_[instance]; }
    // Instance A's KISS pseudo-terminal, as its log names it (with kiss_pty).
    std::string kiss_device() const;
    // Transmissions the relay heard from an instance and those it cut.
    int transmissions(int from) const { return transmissions_[from]; }
    int cuts(int from) const { return cuts_[from]; }
    // While deaf, the relay plays nothing to either instance (a caller gone off the air).
    void set_deaf(bool deaf) { deaf_ = deaf; }
    std::string logs() const;  // the end of both instances' logs, for a failure

  private:
    struct Instance {
        int audio_in = 0;    // its receive audio (UDP)
        int relay_port = 0;  // where its transmit audio reaches the relay (UDP)
        int relay_fd = -1;
    };
    bool write_files(std::string& error);
    bool wait_for_agw(int instance, std::string& error);
    void relay();

    std::string dir_;
    AirOptions options_;
    std::atomic<int> transmissions_[2] = {0, 0};
    std::atomic<int> cuts_[2] = {0, 0};
    std::atomic<bool> deaf_{false};
    Instance instance_[2];
    int agw_port_[2] = {0, 0};
    int kiss_port_[2] = {0, 0};
    Child direwolf_[2];
    int out_fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread relay_thread_;
};

}  // namespace zorvik::test
