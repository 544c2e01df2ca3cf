/*
 * Plays the TNC's end of the serial line for the tests. Bytes the station sends go to take, which
 * gathers them into lines, records each one and, in command mode, feeds the answer from reply_to
 * back into the same channel. The helpers trickle and at_ms work through idle hooks instead, so
 * they act only while the station waits. The fixture clears the global state the tests share, then
 * initialises the channels.
 */
#include "tnc/tnc_test_support.hpp"

#include <memory>

#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "platform/platform.hpp"
#include "station/station.hpp"
#include "tnc/tnc.hpp"

namespace zorvik::tnc_test {

ScriptedTnc::ScriptedTnc(test::TestPlatform& platform, int channel)
    : platform_(platform), channel_(platform.channel[channel]), number_(channel) {
    // The handler keeps a pointer to this object, so it must stay in place for as long as the
    // station may send.
    channel_.on_send = [this](test::QueueChannel&, std::uint8_t byte) { take(byte); };
}

void ScriptedTnc::take(std::uint8_t byte) {
    if (byte == 0x03) {
        line_.clear();
        // Ctrl-C always drops the unfinished line but brings a prompt only when it ends converse
        // mode.
        if (converse) {
            converse = false;
            channel_.feed("\r\ncmd:");
        }
        return;
    }
    if (byte == 0x11 || byte == 0x13) return;  // flow control, not passed on
    if (byte == 0x00 && !converse) return;     // ignored in command mode
    if (byte != '\r') {
        line_ += static_cast<char>(byte);
        return;
    }
    // Recorded before the reply is worked out, so the line "K" itself still counts as a command.
    lines.push_back({platform_.clock.now_ms(), line_, converse});
    if (journal) journal->push_back(std::to_string(number_ + 1) + ":" + line_);
    const std::string command = line_;
    line_.clear();
    if (!converse) channel_.feed(reply_to(command));
}

std::string ScriptedTnc::reply_to(const std::string& command) {
    // Silence wins over a scripted reply, and a scripted reply skips the side effects below: one
    // for "K" does not enter converse mode, and one for "D" leaves the carrier up.
    if (unanswered.count(command)) return "";
    auto own = replies.find(command);
    if (own != replies.end()) return own->second;
    if (command.empty()) return "\r\ncmd:";
    if (command == "K") {
        converse = true;
        return "";
    }
    if (command == "D") {
        channel_.set_carrier(false);  // the link ends before the TNC reports it
        return "\r\n*** DISCONNECTED\r\ncmd:";
    }
    if (command == "RESET" || command == "RESTART") return "\r\nTNC-2 TEST\r\ncmd:";
    // "MY " has a blank and gets "MY was OLD"; a bare "MY" gets "MY OLD".
    const std::size_t blank = command.find(' ');
    const std::string name = command.substr(0, blank);
    if (blank == std::string::npos) return "\r\n" + name + " OLD\r\ncmd:";
    return "\r\n" + name + " was OLD\r\ncmd:";
}

std::vector<std::string> ScriptedTnc::commands() const {
    std::vector<std::string> out;
    for (const Line& l : lines) {
        if (!l.converse) out.push_back(l.text);
    }
    return out;
}

std::vector<std::string> ScriptedTnc::converse_lines() const {
    std::vector<std::string> out;
    for (const Line& l : lines) {
        if (l.converse) out.push_back(l.text);
    }
    return out;
}

const ScriptedTnc::Line* ScriptedTnc::find(const std::string& text) const {
    // Searches both modes. The pointer goes stale once another line is recorded.
    for (const Line& l : lines) {
        if (l.text == text) return &l;
    }
    return nullptr;
}

void trickle(test::TestPlatform& platform, int channel, const std::string& bytes) {
    // Shared because the hook outlives this call; once the string is empty the hook stays but does
    // nothing.
    auto rest = std::make_shared<std::string>(bytes);
    test::QueueChannel* ch = &platform.channel[channel];
    platform.idler.hooks.push_back([rest, ch] {
        if (rest->empty()) return;
        ch->feed(rest->substr(0, 1));
        rest->erase(0, 1);
    });
}

void at_ms(test::TestPlatform& platform, std::int64_t ms, std::function<void()> action) {
    auto done = std::make_shared<bool>(false);
    test::VirtualClock* clock = &platform.clock;
    platform.idler.hooks.push_back([=] {
        // The flag is set before the action runs, so an action that idles itself does not start
        // again.
        if (*done || clock->now_ms() < ms) return;
        *done = true;
        action();
    });
}

TncTest::TncTest() {
    reset_station_state();
    reset_config_state();
    reset_console_state();
    reset_tnc_state();
    // The station initialises the channels of its ports at start-up; an uninitialised
    // channel shows nothing.
    for (int p = 0; p < platform::kChannels; ++p) platform::serial_initialise(p, 0x004D);
}

void TncTest::set_port_count(const char* count) {
    // The count is held as text in def[99].
    station_settings.def[99] = count;
}

}  // namespace zorvik::tnc_test
