// KISS framing between a host and a TNC: each frame between FEND bytes, FEND and FESC
// inside escaped as FESC TFEND and FESC TFESC, the first byte the TNC port (high nibble)
// and the command (low nibble): data, or one of the parameters that tell the TNC how to
// key the transmitter and take the channel.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace zorvik::emulator::kiss {

constexpr std::uint8_t kFend = 0xC0;
constexpr std::uint8_t kFesc = 0xDB;
constexpr std::uint8_t kTfend = 0xDC;
constexpr std::uint8_t kTfesc = 0xDD;

enum Command : std::uint8_t {
    data = 0x00,
    tx_delay = 0x01,     // 10 ms units
    persistence = 0x02,  // p x 256 - 1
    slot_time = 0x03,    // 10 ms units
    tx_tail = 0x04,      // 10 ms units
    full_duplex = 0x05,  // 0 half duplex
};

// The largest frame the decoder takes; anything longer is dropped whole.
constexpr std::size_t kFrameMax = 2048;

std::string encode(int port, std::uint8_t command, std::string_view payload);

// How the transmitter is keyed and the channel taken, each a KISS parameter.
struct ChannelAccess {
    int tx_delay = 30;
    int persistence = 63;
    int slot_time = 10;
    int tx_tail = 3;
    bool full_duplex = false;
};
// The parameter frames of access for the port, in the order above.
std::string encode_access(int port, const ChannelAccess& access);

// Takes the bytes of a stream in any cuts and hands out whole frames.
class Decoder {
  public:
    void feed(std::string_view bytes);
    // The next whole frame; false while none is complete.
    bool next(int& port, std::uint8_t& command, std::string& payload);

  private:
    struct Whole {
        int port;
        std::uint8_t command;
        std::string payload;
    };
    void end_frame();
    bool started_ = false;  // a FEND was seen: bytes before the first one are line noise
    bool escaped_ = false;
    bool broken_ = false;  // a bad escape or an over-long frame: dropped at its FEND
    std::string frame_;
    std::deque<Whole> whole_;
};

}  // namespace zorvik::emulator::kiss
