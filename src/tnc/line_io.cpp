// Bytes and lines to and from the TNC on a serial channel. Every wait here is one loop
// over the channel's polls that idles on each empty poll and ends by a time limit, the
// caller's carrier, a sysop key or the operating system's stop request, so no TNC or
// caller can hold the station.
#include <cstring>

#include "console/console.hpp"
#include "core/core.hpp"
#include "platform/platform.hpp"
#include "tnc/tnc.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {

TncAnswers tnc_answers;

namespace {

constexpr std::size_t kLineMax = 255;
// While the station stops on the operating system's request, a TNC's answer is waited for
// this many seconds (more than this, in whole seconds).
constexpr std::int64_t kStopAnswerLimit = 2;
constexpr std::size_t kWaitTextMax = 255;
// The idle echo waits this long for the rest of what a TNC started to send.
constexpr std::int64_t kEchoByteWait = 2;

bool byte_waits() {
    return platform::serial_receive_available(traffic.current_port);
}
std::uint8_t next_byte() {
    return platform::serial_read(traffic.current_port);
}
bool key_waits() {
    return platform::console().key_waiting();
}

// Whether the wait for port's answer is over without it. A stop the operating system asked
// for is served first: its action ends the station, and while it is carried out the
// TNC's short time decides; otherwise the answer time runs out in the restart.
bool answer_given_up(int port) {
    serve_stop_request();
    if (!tnc_answers.bounded) {
        if (check_answer_time()) restart_station();
        return false;
    }
    if (port < 0 || port > 2) return true;
    bool& given_up = tnc_answers.given_up[port];
    if (now_seconds() - clock_state.answer_wait_start_time > kStopAnswerLimit) given_up = true;
    return given_up;
}

// A TNC held in flow stop, or a line that never drains, counts as a TNC that stopped
// answering: after the answer time the station restarts.
void wait_transmit_ready(int port) {
    if (!platform::serial_transmit_busy(port)) return;
    clock_state.answer_wait_start_time = now_seconds();
    while (platform::serial_transmit_busy(port)) {
        if (answer_given_up(port)) return;
        platform::idle();
    }
}

// Ctrl-C would put the station's TNC into command mode and Ctrl-Q / Ctrl-S would start
// or stop its output, so a caller's byte never reaches the TNC as one of them.
bool is_tnc_control(std::uint8_t byte) {
    return byte == kCtrlC || byte == kCtrlQ || byte == kCtrlS;
}

// How a caller's byte is kept: NUL would end the stored text early, and the TNC's
// control characters must never come back out of a stored text.
char caller_byte(std::uint8_t byte) {
    if (byte == kNul || byte == kCtrlZ || is_tnc_control(byte)) return ' ';
    return static_cast<char>(byte);
}

// One idle turn of the wait for the caller: refreshes the carrier, runs the hold time
// and the sysop's key. False once the caller is gone (link_lost is then set).
bool caller_still_there() {
    carrier_poll();
    if (byte_waits()) return true;
    if (check_hold_time()) {
        session.connected = 0;
        session.hold_time_over = 1;
    }
    serve_sysop_key();
    if (session.connected == 1) {
        platform::idle();
        return true;
    }
    session.link_lost = 1;
    return false;
}

// The TNC follows each CR with an LF, which the reader drops; without the LF this is the
// first byte of the next line. False when the caller went away first.
bool drop_byte_after_cr() {
    for (;;) {
        if (byte_waits()) {
            next_byte();
            return true;
        }
        if (!caller_still_there()) return false;
    }
}

// The next byte for the idle echo, when it comes within the echo wait of the last one
// and before a console key or a stop request.
bool next_echo_byte(std::uint8_t& byte) {
    const std::int64_t start = now_seconds();
    for (;;) {
        if (byte_waits()) {
            byte = next_byte();
            return true;
        }
        if (key_waits() || platform::stop_requested() || now_seconds() - start > kEchoByteWait)
            return false;
        platform::idle();
    }
}

// The filtered echo drops colour sequences up to their final "m"; a sysop key (or a stop
// request) is served at once and ends the dropping.
void drop_escape_sequence() {
    std::uint8_t byte = 0;
    while (next_echo_byte(byte)) {
        if (byte == 'm') return;
    }
    serve_sysop_key();
}

std::size_t wait_length(const char* text) {
    if (text == nullptr) return 0;
    const std::size_t n = std::strlen(text);
    return n < kWaitTextMax ? n : kWaitTextMax;
}

// An empty window, or one shorter than the text, never matches.
bool window_ends_with(const char* window, std::size_t filled, const char* text, std::size_t n) {
    return n > 0 && filled >= n && std::memcmp(window + filled - n, text, n) == 0;
}

int echo_colour(int port) {
    switch (port) {
        case 1:
            return 3;  // cyan
        case 2:
            return 2;  // green
        default:
            return 7;
    }
}

}  // namespace

void bound_tnc_answers() {
    tnc_answers.bounded = true;
}

void send_char(int port, std::uint8_t byte) {
    platform::serial_send(port, byte);
}

void send_text(int port, const char* text) {
    // The terminating zero byte goes out too; the TNC ignores it in command mode.
    const std::size_t n = std::strlen(text) + 1;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
    for (std::size_t i = 0; i < n;) {
        wait_transmit_ready(port);
        i += platform::serial_send_run(port, bytes + i, n - i);
    }
}

void send_stored_byte(int port, std::uint8_t byte) {
    wait_transmit_ready(port);
    platform::serial_send(port, is_tnc_control(byte) ? ' ' : byte);
}

void wait_for_text(const char* text) {
    wait_for_either(text, nullptr);
}

int wait_for_either(const char* a, const char* b) {
    const std::size_t na = wait_length(a);
    const std::size_t nb = wait_length(b);
    const std::size_t n = na > nb ? na : nb;
    if (n == 0) return 1;
    char window[kWaitTextMax];
    std::size_t filled = 0;
    clock_state.answer_wait_start_time = now_seconds();
    for (;;) {
        const bool got = byte_waits();
        if (got) {
            const char byte = static_cast<char>(next_byte());
            if (filled < n) {
                window[filled++] = byte;
            } else {
                std::memmove(window, window + 1, n - 1);
                window[n - 1] = byte;
            }
            if (window_ends_with(window, filled, a, na)) return 1;
            if (window_ends_with(window, filled, b, nb)) return 2;
        }
        // Tested on every turn, so a TNC that talks without ever answering is caught as
        // well as a silent one; when the chain fails the wait goes on and retries it.
        if (answer_given_up(traffic.current_port)) return 0;
        if (!got) platform::idle();
    }
}

void read_line() {
    session.link_lost = 0;
    clock_state.line_read_start_time = now_seconds();
    char* out = traffic.line_buffer.data();
    std::size_t stored = 0;
    bool lost = false;
    while (stored < kLineMax) {
        if (!byte_waits()) {
            if (!caller_still_there()) {
                lost = true;
                break;
            }
            continue;
        }
        const std::uint8_t byte = next_byte();
        if (byte == kCr) {
            out[stored++] = '\n';
            lost = !drop_byte_after_cr();
            break;
        }
        out[stored++] = caller_byte(byte);
        if (byte == kLf) break;
    }
    out[stored] = '\0';
    if (lost) return;
    // A line that arrives as the link ends (the TNC's own disconnect report) is not the
    // caller's answer.
    carrier_poll();
    if (session.connected != 1) {
        session.link_lost = 1;
        return;
    }
    reset_hold_timer();
}

void drain_port() {
    while (byte_waits()) {
        const char one[2] = {static_cast<char>(next_byte()), '\0'};
        console_print(one);
    }
}

void poll_port_line() {
    char* out = traffic.line_buffer.data();
    std::size_t stored = 0;
    while (stored < kLineMax && byte_waits()) {
        const std::uint8_t byte = next_byte();
        if (byte == kEsc && traffic.echo_filter == 1) {
            drop_escape_sequence();
            continue;
        }
        if (byte == kCr) {
            out[stored++] = '\n';
            std::uint8_t dropped = 0;
            next_echo_byte(dropped);
            break;
        }
        // NUL is shown as a blank so that it does not cut the rest of the line off.
        out[stored++] = (byte == kCtrlZ || byte == kNul) ? ' ' : static_cast<char>(byte);
        if (byte == kLf) break;
    }
    out[stored] = '\0';
    if (traffic.echo_filter == 1) console_colour(echo_colour(traffic.current_port));
    console_print(traffic.line_buffer.c_str());
    if (traffic.echo_filter == 1) console_colour(7);
    serve_sysop_key();
}

}  // namespace zorvik
