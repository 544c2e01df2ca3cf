// KISS frames both ways.
#include <string>
#include <string_view>

#include "protocol/protocol.hpp"

namespace zorvik::protocol::kiss {

namespace {

int clamp_byte(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

void put_escaped(std::string& out, char c) {
    auto b = static_cast<std::uint8_t>(c);
    if (b == kFend) {
        out += static_cast<char>(kFesc);
        out += static_cast<char>(kTfend);
    } else if (b == kFesc) {
        out += static_cast<char>(kFesc);
        out += static_cast<char>(kTfesc);
    } else {
        out += c;
    }
}

}  // namespace

std::string encode(int port, std::uint8_t command, std::string_view payload) {
    std::string out;
    out.reserve(payload.size() + 8);
    out += static_cast<char>(kFend);
    // The type byte is escaped as the rest: data to port 12 is C0h.
    put_escaped(out, static_cast<char>(((port & 0x0F) << 4) | (command & 0x0F)));
    for (char c : payload) put_escaped(out, c);
    out += static_cast<char>(kFend);
    return out;
}

std::string encode_access(int port, const ChannelAccess& access) {
    auto one = [port](std::uint8_t command, int value) {
        return encode(port, command, std::string(1, static_cast<char>(clamp_byte(value))));
    };
    return one(tx_delay, access.tx_delay) + one(persistence, access.persistence) +
           one(slot_time, access.slot_time) + one(tx_tail, access.tx_tail) +
           one(full_duplex, access.full_duplex ? 1 : 0);
}

void Decoder::end_frame() {
    if (!broken_ && !frame_.empty()) {
        auto type = static_cast<std::uint8_t>(frame_[0]);
        whole_.push_back({type >> 4, static_cast<std::uint8_t>(type & 0x0F), frame_.substr(1)});
    }
    frame_.clear();
    broken_ = false;
    escaped_ = false;
}

void Decoder::feed(std::string_view bytes) {
    for (char c : bytes) {
        auto b = static_cast<std::uint8_t>(c);
        if (b == kFend) {
            if (started_) end_frame();
            started_ = true;
            continue;
        }
        if (!started_ || broken_) continue;
        if (escaped_) {
            escaped_ = false;
            if (b == kTfend)
                c = static_cast<char>(kFend);
            else if (b == kTfesc)
                c = static_cast<char>(kFesc);
            else
                broken_ = true;
        } else if (b == kFesc) {
            escaped_ = true;
            continue;
        }
        if (broken_) continue;
        if (frame_.size() >= kFrameMax)
            broken_ = true;
        else
            frame_ += c;
    }
}

bool Decoder::next(int& port, std::uint8_t& command, std::string& payload) {
    if (whole_.empty()) return false;
    port = whole_.front().port;
    command = whole_.front().command;
    payload = std::move(whole_.front().payload);
    whole_.pop_front();
    return true;
}

}  // namespace zorvik::protocol::kiss
