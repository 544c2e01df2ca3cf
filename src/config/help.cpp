// zorvik.hlp: the help text, read afresh at every help command so the operator can change
// it while the station runs.
#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "platform/platform.hpp"
#include "session/session.hpp"
#include "tnc/tnc.hpp"

namespace zorvik {

namespace {

constexpr std::size_t kConsolePiece = 79;  // one console line without wrapping

// Between console pieces: the output is no silence of the caller, the sysop may act, and
// the carrier and the visit's length are looked at. Returns 1 when the access time is up.
int between_pieces() {
    reset_hold_timer();
    if (platform::console().key_waiting()) sysop_key();
    carrier_poll();
    return check_access_time();
}

void print_piece(bool line_end) {
    console_print(traffic.buff);
    if (line_end) console_print("\n");
    traffic.buff.clear();
}

// Sends one byte and keeps the console copy; returns 1 when the output must stop.
int send_help_byte(unsigned char byte) {
    if (byte == '\n') return 0;
    send_stored_byte(traffic.current_port, byte);
    traffic.buff.append(static_cast<char>(byte));
    bool line_end = byte == '\r';
    if (!line_end && traffic.buff.size() < kConsolePiece) return 0;
    print_piece(line_end);
    if (!between_pieces()) return 0;
    end_visit_by_access_time();
    return 1;
}

// Sends the file; returns when it ends, the caller is gone or the access time ran out.
void stream_help(platform::FileHandle f) {
    platform::Files& files = platform::files();
    traffic.buff.clear();
    unsigned char chunk[256];
    std::size_t n;
    while (session.connected && (n = files.read(f, chunk, sizeof chunk)) > 0) {
        for (std::size_t i = 0; i < n && session.connected; ++i) {
            if (send_help_byte(chunk[i])) return;
        }
    }
    // The sysop sees the tail too: a last line without a line end, or a cut-off line.
    if (!traffic.buff.empty()) print_piece(false);
}

}  // namespace

void show_help() {
    board.message_file_name = "zorvik.hlp";
    platform::Files& files = platform::files();
    platform::FileHandle f = files.open(board.message_file_name, "rb");
    if (f == platform::kNoFile) {
        file_failure("\a***18-494", nullptr, nullptr);
        return;
    }
    stream_help(f);
    files.close(f);
    send_char(traffic.current_port, '\r');
    console_print("\n");
}

}  // namespace zorvik
