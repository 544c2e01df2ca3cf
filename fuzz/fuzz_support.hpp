// What every fuzz target runs on: the test platform (virtual clock, queue channels, a
// capture console, files under a temporary station directory, a chainer that ends the
// run) with the sample station laid out once and a few records of every kind in it.
// Each input starts from the same station: the shared state, the settings and texts, the
// files, the console and the channels as they were after the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/test_platform.hpp"

namespace zorvik::fuzz {

// The registered caller of the laid-out station and its previous access.
inline constexpr const char* kCaller = "JA1ABC";

// The sysop's console for fuzzing: it shows nothing and keeps nothing, but a raw ESC
// written to it aborts the run. The console writer interprets every colour sequence
// itself, so no byte a caller sends may ever reach the screen as an escape sequence.
class GuardConsole : public platform::Console {
  public:
    void clear_screen() override {}
    void write(const char* bytes, std::size_t n) override;
    void set_colour(int) override {}
    void set_window(int, int) override {}
    void move_cursor(int, int) override {}
    void cursor(int& line, int& column) override { line = column = 1; }
    void fill_box(int, int, int, int, int) override {}
    void show_key_line(bool) override {}
    void show_cursor(bool) override {}
    bool key_waiting() override { return false; }
    int read_key() override { return 0; }
    void read_key_table(std::uint8_t[platform::kKeyTableSize]) override {}
    void write_key_table(const std::uint8_t[platform::kKeyTableSize]) override {}
};

class FuzzStation {
  public:
    static FuzzStation& get();

    // Everything back to the state after the layout, port 1 connected as kCaller at the
    // command prompt of board B, menu level C.
    void begin_input();
    // Queues the caller's lines (each gets CR LF, as the TNC delivers a line).
    void type(const std::vector<std::string>& lines);
    // Queues raw bytes from the TNC.
    void feed(const std::string& bytes) { channel().feed(bytes); }
    // Runs command cycles until the caller quits, the carrier is gone or the cycle limit.
    void run_session(int max_cycles = 400);
    // Runs a station call that may end the run by a chain; true when it returned. A hang
    // (the idle guard) or an exit is a finding and aborts.
    template <typename F>
    bool ends_normally(F&& f) {
        try {
            f();
            return true;
        } catch (const test::RunEnded& end) {
            check_end(end);
            return false;
        }
    }

    // Every index file and the access log hold whole records; aborts on a torn one.
    void check_files_whole();

    test::QueueChannel& channel() { return tp.channel[0]; }
    void write_file(const std::string& rel, const std::string& bytes) {
        tp.files.write_file(rel, bytes);
    }
    test::TestPlatform tp;
    GuardConsole console;

  private:
    FuzzStation();
    void seed_records();
    void snapshot();
    void restore_files();
    void check_end(const test::RunEnded& end);
    std::map<std::string, std::string> files_;
};

// Splits bytes into lines at CR or LF (an empty input gives no line).
std::vector<std::string> split_lines(const std::uint8_t* data, std::size_t size);

}  // namespace zorvik::fuzz
