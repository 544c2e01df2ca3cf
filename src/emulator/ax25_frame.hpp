// AX.25 frames as they travel in a KISS data frame (no flags, no FCS): the address field
// with call signs, SSIDs, the command/response bits and the digipeaters' has-been-repeated
// bits, the control field of the I, S and U frames with their sequence numbers and the
// poll/final bit, the protocol identifier and the information. Pure functions over bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::emulator::ax25 {

constexpr std::size_t kMaxDigipeaters = 8;
constexpr int kPidText = 0xF0;  // no layer 3

struct Address {
    std::string call;  // one to six capital letters and digits
    int ssid = 0;
    // The C bit of the destination and the source, the H bit of a digipeater.
    bool bit = false;
};

// "JA1ZRV", "JA1ZRV-3" (any letter case); false when it is no call sign.
bool parse_address(std::string_view text, Address& out);
// "JA1ZRV" for SSID 0, "JA1ZRV-3" otherwise.
std::string address_text(const Address& a);
bool same_station(const Address& a, const Address& b);

enum class Kind { I, RR, RNR, REJ, SABM, SABME, DISC, DM, UA, FRMR, UI, XID, TEST, unknown };

struct Frame {
    Address dest, src;
    std::vector<Address> digis;
    // A command carries the destination's C bit and not the source's, a response the
    // reverse; a frame of the first protocol version (both bits equal) counts as a command.
    bool command = true;
    Kind kind = Kind::UI;
    bool poll = false;  // P in a command, F in a response
    int ns = 0, nr = 0;
    int pid = kPidText;  // I and UI frames
    std::string info;
    std::uint8_t control = 0;  // as received
};

std::uint8_t control_byte(const Frame& f);
std::string encode_frame(const Frame& f);
// False for bytes that are no AX.25 frame (a short or malformed address field, more
// than eight digipeaters, an I or UI frame without its PID).
bool decode_frame(std::string_view bytes, Frame& out);
// True once every digipeater of the path has repeated the frame.
bool fully_repeated(const Frame& f);

// The FRMR information field: the rejected control byte, the receiver's V(R) and V(S)
// with the C/R bit of the rejected frame, and the reason bits.
constexpr std::uint8_t kFrmrW = 0x01;  // control field undefined or not implemented
constexpr std::uint8_t kFrmrX = 0x02;  // information where none is allowed
constexpr std::uint8_t kFrmrY = 0x04;  // information field too long
constexpr std::uint8_t kFrmrZ = 0x08;  // N(R) out of range
std::string frmr_info(std::uint8_t rejected, bool rejected_was_response, int vr, int vs,
                      std::uint8_t reasons);

}  // namespace zorvik::emulator::ax25
