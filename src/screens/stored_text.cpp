// A stored text streamed to the caller: the help file, bulletin and mail bodies, profiles.
// Every output loop over a file goes through here, so each gives the sysop, the carrier and
// the visit's clocks their turn at the same places.
#include "console/console.hpp"
#include "core/core.hpp"
#include "platform/platform.hpp"
#include "screens/screens.hpp"
#include "tnc/tnc.hpp"

namespace zorvik {
namespace {

constexpr std::size_t kConsolePiece = 79;  // one console line without wrapping

using ConsolePiece = Text<kConsolePiece + 1>;

void show_piece(ConsolePiece& piece, bool line_end) {
    console_print(piece);
    if (line_end) console_print("\n");
    piece.clear();
}

// Between console pieces: the output is no silence of the caller, the sysop may act, and
// the carrier and the visit's length are looked at.
StoredTextEnd after_piece() {
    reset_hold_timer();
    serve_sysop_key();
    carrier_poll();
    if (check_access_time()) {
        end_visit_by_access_time();
        return StoredTextEnd::time_up;
    }
    return session.connected == 1 ? StoredTextEnd::complete : StoredTextEnd::gone;
}

}  // namespace

StoredTextEnd send_stored_text(platform::FileHandle f, ConsoleCopy copy) {
    platform::Files& files = platform::files();
    ConsolePiece piece;
    unsigned char chunk[512];
    std::size_t n;
    while (session.connected == 1 && (n = files.read(f, chunk, sizeof chunk)) > 0) {
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char byte = chunk[i];
            if (byte == '\n') continue;
            send_stored_byte(traffic.current_port, byte);
            const bool line_end = byte == '\r';
            if (!line_end || copy.keeps_cr) piece.append(static_cast<char>(byte));
            if (!line_end && piece.size() < kConsolePiece) continue;
            show_piece(piece, line_end);
            const StoredTextEnd end = after_piece();
            if (end != StoredTextEnd::complete) return end;
        }
    }
    // The sysop sees the tail too: a last line without a line end, or a cut-off line.
    if (!piece.empty()) show_piece(piece, copy.closes_tail);
    return session.connected == 1 ? StoredTextEnd::complete : StoredTextEnd::gone;
}

}  // namespace zorvik
