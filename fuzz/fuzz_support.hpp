// What every fuzz target runs on: the test platform (virtual clock, a channel answering as
// the TNC, a guard console, the station's files in memory, a chainer that ends the run) with the
// sample station laid out once and a few records of every kind in it. Each input starts from the
// same station: the shared state, the settings and texts, the files, the console and the channels
// as they were after the layout.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/memory_files.hpp"
#include "support/test_platform.hpp"

namespace zorvik::fuzz {

// The registered caller of the laid-out station and its previous access.
inline constexpr const char* kCaller = "JA1ABC";

// The sysop's console for fuzzing: what the station shows goes to the log console, as on
// a station without a screen, and that log must hold nothing but text and line ends: no
// byte a caller or a TNC sent may reach the sysop's terminal as a raw control or escape
// sequence. The log is checked as it is written, never kept. The keys are none (the log
// console's signal keys are given back to the fuzzer).
class GuardConsole : public platform::Console {
  public:
    GuardConsole();
    ~GuardConsole() override;
    void clear_screen() override { log_->clear_screen(); }
    void write(const char* bytes, std::size_t n) override { log_->write(bytes, n); }
    void set_colour(int colour) override { log_->set_colour(colour); }
    void set_window(int top, int bottom) override { log_->set_window(top, bottom); }
    void move_cursor(int line, int column) override { log_->move_cursor(line, column); }
    void cursor(int& line, int& column) override { log_->cursor(line, column); }
    void fill_box(int, int, int, int, int) override {}
    void show_key_line(bool) override {}
    void show_cursor(bool) override {}
    bool key_waiting() override { return false; }
    int read_key() override { return 0; }
    void read_key_table(std::uint8_t[platform::kKeyTableSize]) override {}
    void write_key_table(const std::uint8_t[platform::kKeyTableSize]) override {}
    // Ends the line being written and checks it; aborts on a control byte other than a
    // line end.
    void check_and_clear();

  private:
    static ssize_t check_written(void* self, const char* bytes, std::size_t n);
    std::FILE* out_;
    std::unique_ptr<platform::Console> log_;
    bool after_c2_ = false;  // the last byte checked began a two-byte UTF-8 sequence (C2)
};

// Port 1's TNC for fuzzing. It hands the station the bytes queued for it and answers what
// the station sends as the TNC would, keeping nothing of that: the Ctrl-C of a refusal with
// the TNC's prompt before anything the caller sent later, or, once given pieces to answer
// with, each CR with the next piece instead.
class FuzzChannel : public platform::Channel {
  public:
    // The room of a whole input and its answers, taken once.
    FuzzChannel() { incoming_.reserve(1 << 16); }
    void initialise(std::uint16_t) override {}
    bool receive_available() override { return next_ < incoming_.size(); }
    std::uint8_t read() override;
    void send(std::uint8_t byte) override;
    bool transmit_busy() override { return false; }
    std::size_t send_run(const std::uint8_t* bytes, std::size_t n) override;
    bool carrier() override { return carrier_; }

    // Nothing queued, no pieces, no carrier; the room stays for the next input.
    void clear();
    void feed(const std::string& bytes) { incoming_ += bytes; }
    void answer_lines_with(std::vector<std::string> pieces);
    // Every byte queued was read and every piece given.
    bool said_everything() const {
        return next_ >= incoming_.size() && answered_ >= pieces_.size();
    }
    void set_carrier(bool on) { carrier_ = on; }

  private:
    std::string incoming_;
    std::size_t next_ = 0;  // the next byte of incoming_ to read
    std::vector<std::string> pieces_;
    std::size_t answered_ = 0;  // pieces given
    bool answers_lines_ = false;
    bool carrier_ = false;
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

    // After each input: what the console showed must be text (GuardConsole), and with
    // files_whole every index file and the access log must hold whole records. The files
    // and the channel go back to the laid-out station.
    void end_input(bool files_whole);
    // Every index file and the access log hold whole records; aborts on a torn one.
    void check_files_whole();

    FuzzChannel& channel() { return channel_; }
    void write_file(const std::string& rel, const std::string& bytes) {
        files.write_file(rel, bytes);
    }
    test::TestPlatform tp;
    GuardConsole console;
    // The station's files, in memory: only those an input changed are put back.
    test::MemoryFiles files;

  private:
    FuzzChannel channel_;
    FuzzStation();
    void seed_records();
    void check_end(const test::RunEnded& end);
};

// Splits bytes into lines at CR or LF (an empty input gives no line).
std::vector<std::string> split_lines(const std::uint8_t* data, std::size_t size);

}  // namespace zorvik::fuzz
