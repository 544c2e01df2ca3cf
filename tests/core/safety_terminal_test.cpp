// Nothing a caller or the air sends reaches the sysop's terminal raw. The station runs with
// the log console of a station without a screen (what a service manager's journal or the
// sysop's terminal shows), and every byte a caller can send, escape and control sequences
// included, goes through the stand-by echo with the echo filter on and off, the call sign,
// the registration, the command line, a bulletin's subject and body, the listings and the
// searches. The log must hold nothing but UTF-8 text and its line ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/fault_support.hpp"

namespace zorvik::faults {
namespace {

// The test platform's screen and keys (the harness presses ESC there), with everything the
// station shows written to a log console as well.
class TeeConsole : public test::ForwardingConsole {
  public:
    TeeConsole(test::CaptureConsole& screen, platform::Console& log)
        : ForwardingConsole(screen), log_(log) {}
    void clear_screen() override {
        inner_.clear_screen();
        log_.clear_screen();
    }
    void write(const char* bytes, std::size_t n) override {
        inner_.write(bytes, n);
        log_.write(bytes, n);
    }
    void move_cursor(int line, int column) override {
        inner_.move_cursor(line, column);
        log_.move_cursor(line, column);
    }
    void restore() override { log_.restore(); }

  private:
    platform::Console& log_;
};

// Every byte but the line ends, and the sequences a terminal acts on.
std::string every_byte() {
    std::string bytes;
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n') bytes += static_cast<char>(b);
    return bytes;
}
const std::string kSequences =
    "\x1b[2J\x1b[H\x1b]0;owned\x07\x1b[6n\x1bP+q\x1b\\\x1b[?1049h\x9b"
    "31m\x1b[31mred\x1b[m\x1b"
    "c\x07\x08\x7f\x0c\x83\x1b";

bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80         ? 1
                              : (b >> 5) == 6  ? 2
                              : (b >> 4) == 14 ? 3
                              : (b >> 3) == 30 ? 4
                                               : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

std::string read_all(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string out;
    for (int c; (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
    return out;
}

TEST(TerminalSafety, NoByteFromACallerReachesTheSysopsTerminalRaw) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    Station s;
    std::unique_ptr<platform::Console> log = platform::make_log_console(out);
    TeeConsole tee(s.h.tp.console, *log);
    s.h.tp.door.console = &tee;
    s.h.tp.install();

    // The air while the station stands by, echoed filtered, then unfiltered (F5), then
    // filtered again.
    for (int round = 0; round < 3; ++round) {
        s.h.then([&s] {
            s.probes[2]->inject("JA1XYZ>BEACON " + kSequences + "\r\n" + every_byte() + "\r\n");
            return true;
        });
        s.h.then([&s] { return s.probes[2]->injected_taken(); });
        s.h.then([&s] {
            s.h.tp.console.keys.push_back(platform::kKeyF5);
            return true;
        });
        s.h.then([&s] { return s.h.tp.console.keys.empty(); });
    }
    s.play({3, "JA1\x1b[2J", {}});
    s.play({3, "JA1\x07\x1b]0", {}});
    s.play({2,
            "JA1ABC",
            {{kSequences + "NAME"},
             {kSequences + "ADDRESS ADDRESS"},
             {every_byte()},
             {"."},
             {kSequences},
             {"W"},
             {kSequences + "subject"},
             {every_byte()},
             {kSequences},
             {"."},
             {"R 1"},
             {"FA"},
             {"FT \x1b"},
             {"U"},
             {"R 1"},
             kQuit}});
    ASSERT_TRUE(s.run().exited);
    log->restore();
    log.reset();
    const std::string shown = read_all(out);
    std::fclose(out);

    // What went through the station is there, spelled out.
    EXPECT_NE(shown.find("<ESC>"), std::string::npos);
    EXPECT_NE(shown.find("BEACON"), std::string::npos);
    std::size_t lines = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto b = static_cast<unsigned char>(shown[i]);
        if (b == '\n') {
            ++lines;
            continue;
        }
        ASSERT_TRUE(b >= 0x20 && b != 0x7F)
            << "byte " << int(b) << " at " << i << ": " << shown.substr(i < 40 ? 0 : i - 40, 80);
        // A C1 control in UTF-8 (U+0080 to U+009F).
        if (b == 0xC2 && i + 1 < shown.size()) {
            const auto next = static_cast<unsigned char>(shown[i + 1]);
            ASSERT_FALSE(next >= 0x80 && next <= 0x9F) << "C1 control at " << i;
        }
    }
    EXPECT_GT(lines, 100u);
    EXPECT_TRUE(valid_utf8(shown));
}

}  // namespace
}  // namespace zorvik::faults
