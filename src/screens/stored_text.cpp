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

// The console's copy of what the caller gets, its length kept as it grows byte by byte.
struct ConsolePiece {
    Text<kConsolePiece + 1> text;
    std::size_t length = 0;
    bool empty() const { return length == 0; }
    // Room is left: a full piece is shown before the next byte comes.
    void append(char c) {
        text.data()[length++] = c;
        text.data()[length] = '\0';
    }
};

void show_piece(ConsolePiece& piece, bool line_end) {
    console_print(piece.text);
    if (line_end) console_print("\n");
    piece.text.clear();
    piece.length = 0;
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

// One byte to the caller and into the console piece; after each piece the turn of the
// sysop, the carrier and the clocks.
StoredTextEnd send_one(unsigned char byte, ConsolePiece& piece, ConsoleCopy copy) {
    send_stored_byte(traffic.current_port, byte);
    const bool line_end = byte == '\r';
    if (!line_end || copy.keeps_cr) piece.append(static_cast<char>(byte));
    if (!line_end && piece.length < kConsolePiece) return StoredTextEnd::complete;
    show_piece(piece, line_end);
    return after_piece();
}

}  // namespace

StoredTextEnd send_stored_text(platform::FileHandle f, StoredBy by, ConsoleCopy copy) {
    platform::Files& files = platform::files();
    ConsolePiece piece;
    CallerTextFilter filter;
    unsigned char chunk[512];
    char out[CallerTextFilter::kMostOut];
    std::size_t n;
    while (session.connected == 1 && (n = files.read(f, chunk, sizeof chunk)) > 0) {
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t count = 1;
            out[0] = static_cast<char>(chunk[i]);
            if (by == StoredBy::caller) count = filter.pass(chunk[i], out);
            for (std::size_t k = 0; k < count; ++k) {
                const auto byte = static_cast<unsigned char>(out[k]);
                if (byte == '\n') continue;
                const StoredTextEnd end = send_one(byte, piece, copy);
                if (end != StoredTextEnd::complete) return end;
            }
        }
    }
    if (by == StoredBy::caller && filter.finish(out) == 1)
        send_stored_byte(traffic.current_port, static_cast<unsigned char>(out[0]));
    // The sysop sees the tail too: a last line without a line end, or a cut-off line.
    if (!piece.empty()) show_piece(piece, copy.closes_tail);
    return session.connected == 1 ? StoredTextEnd::complete : StoredTextEnd::gone;
}

}  // namespace zorvik
