// Helpers for tests of the simulated TNC: the station's side of its serial line played
// byte by byte, and a caller's TCP client for the TCP link source.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "emulator/emulator.hpp"

namespace zorvik::test {

// The station's end of a simulated TNC's serial line, without the station.
class SimTerminal {
  public:
    explicit SimTerminal(platform::Channel& tnc) : tnc_(tnc) {}
    void type(const std::string& bytes);
    // Everything the TNC has for the station now.
    std::string read();
    // A command line as the station sends it (the text, its zero byte, CR) and the answer.
    std::string command(const std::string& line);
    // Pumps the TNC and reads until what came ends with `ending` or about two seconds
    // pass; returns it all.
    std::string read_until(const std::string& ending);

  private:
    platform::Channel& tnc_;
};

// Pumps the channel until cond holds, with a 1 ms wait between rounds, at most about
// two seconds; true when it held.
bool pump_until(platform::Channel& tnc, const std::function<bool()>& cond);

// A peer's listening socket on 127.0.0.1 (port 0: an ephemeral one), -1 when it cannot
// listen; its port.
int listen_loopback(int port);
int local_port(int fd);
// Waits for a connection on the listening socket, pumping the TNC, for about two
// seconds; the connected socket or -1.
int accept_pumping(platform::Channel& tnc, int listen_fd);

// A caller's TCP connection to 127.0.0.1. Every wait pumps the simulated TNC between
// short socket waits and is bounded, so a test never hangs on it.
class TcpCaller {
  public:
    // receive_buffer > 0 makes the socket's receive buffer that small (a caller whose
    // window fills at once).
    TcpCaller(platform::Channel& tnc, int port, int receive_buffer = 0);
    ~TcpCaller();
    bool connected() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }  // for a test that drives the socket itself
    void send(const std::string& bytes);
    // Reads until what arrived since the last take ends with `ending` (or contains it,
    // with anywhere), the peer closes, or about two seconds pass; returns it all.
    std::string read_until(const std::string& ending, bool anywhere = false);
    // Reads until the peer closes the connection; true when it did.
    bool read_to_close(std::string& got);
    bool pump_until(const std::function<bool()>& cond) { return test::pump_until(tnc_, cond); }
    void close();
    // While off, the waits only read: the TNC runs only when the test drives it.
    void set_pumping(bool on) { pumping_ = on; }

  private:
    bool wait_and_read(std::string& got);
    platform::Channel& tnc_;
    bool pumping_ = true;
    int fd_ = -1;
    bool peer_closed_ = false;
};

// Whether the process's TCP socket whose local port (0: any) and peer port (0: any) are
// these sends each write at once (TCP_NODELAY); false also when there is no such socket.
bool socket_sends_at_once(int local_port, int peer_port);

}  // namespace zorvik::test
