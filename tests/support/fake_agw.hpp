// A software modem's AGW interface played by a test: it listens on 127.0.0.1 (an
// ephemeral port), takes the AGW link source's connection, records every frame the source
// sends, byte for byte, and sends the frames the test gives it. Every wait pumps the
// simulated TNC between short socket waits and is bounded, so a test never hangs on it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "emulator/detail.hpp"
#include "protocol/protocol.hpp"

namespace zorvik::test {

// A header as the modem's documentation draws it: port, 3 reserved, kind, reserved, PID,
// reserved, from (10), to (10), data length (4, little-endian), user (4).
std::string agw_header(char port, char kind, char pid, const std::string& from,
                       const std::string& to, std::uint8_t length);

// A frame to send, with its fields in the order a test names them.
protocol::agw::Frame agw_frame(char kind, const std::string& from, const std::string& to,
                               const std::string& data, int pid = 0, int radio = 0);

class FakeAgwServer {
  public:
    using Frame = protocol::agw::Frame;

    FakeAgwServer();  // listening
    ~FakeAgwServer();
    int port() const { return port_; }
    void stop_listening();
    bool listen_again();  // on the same port

    // Waits for the source to connect (the TNC is pumped meanwhile).
    bool accept(platform::Channel& tnc);
    bool client_connected() const { return client_ >= 0; }
    void drop_client();  // the modem went away

    // Frames from the source: reads until cond holds over what was received or about two
    // seconds pass; true when it held.
    bool read_until(platform::Channel& tnc, const std::function<bool()>& cond);
    // Reads until a frame of this kind arrives after those already taken; it and every
    // frame before it are taken (see taken()).
    bool next(platform::Channel& tnc, char kind, Frame& out);
    // Reads for a short while; the frames received since the last take.
    std::vector<Frame> settle(platform::Channel& tnc, int rounds = 30);
    const std::vector<Frame>& frames() const { return frames_; }
    const std::string& raw() const { return raw_; }  // every byte received
    std::vector<Frame> take();                       // frames since the last take

    void send(const Frame& frame);
    void send(char kind, const std::string& from, const std::string& to,
              const std::string& data = "", int pid = 0, int radio = 0);
    // The answer to the source's question for its outstanding frames.
    void send_outstanding(const std::string& own, const std::string& remote, int count,
                          int radio = 0);

  private:
    bool pump_once(platform::Channel& tnc);
    void parse();
    int listen_ = -1;
    int client_ = -1;
    int port_ = 0;
    std::string raw_, buffer_;
    std::vector<Frame> frames_;
    std::size_t taken_ = 0;
};

}  // namespace zorvik::test
