// Whole visits compared with golden transcripts.
//
// A golden test plays callers through the whole station (StationHarness: scripted
// simulated TNCs, the sample station, the virtual clock from a fixed start) and renders
// three channels into one readable UTF-8 text:
//
//   == caller ==   every byte each caller's terminal received, Shift-JIS shown as UTF-8,
//                  control bytes by name ("<ESC>[33m", "<NUL>", "<CR>"), a line break
//                  after each <CR>; the lines the caller typed are shown where they were
//                  sent, as "[typed] text" on a line of their own;
//   == console ==  everything the sysop's console was given from the first connect on:
//                  its bytes spelled out the same way, a line break after each <LF>, and
//                  in braces what is no text: "{colour n}" (text in another colour than
//                  before), "{at line,column}", "{window top-bottom}",
//                  "{box x0,y0-x1,y1 colour}", "{clear}";
//   == files ==    every file of the station directory but the operator files and the
//                  TNC trace, by path: a text file as lines, a file holding zero bytes
//                  (an index) as 256-byte records, one per line.
//
// Runs of four or more equal control bytes are written once with their count
// ("<NUL×37>"), and so are runs of more blanks than a screen line holds ("<SP×1600>").
//
// The transcripts live in tests/session/golden/. After an intended change, regenerate
// them and read the difference before committing:
//
//   ZORVIK_UPDATE_GOLDEN=1 make test
//   (or: ZORVIK_UPDATE_GOLDEN=1 build-test/test_session --gtest_filter='Golden*')
//
// A mismatch fails the test, names the first differing line and leaves the whole actual
// transcript as <name>.actual.txt in the temporary directory (TMPDIR, /tmp).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/station_harness.hpp"

namespace zorvik::golden {

// The console of the test platform, with a log of everything the station did to it.
class RecordingConsole : public test::ForwardingConsole {
  public:
    explicit RecordingConsole(platform::Console& screen) : ForwardingConsole(screen) {}
    void clear_screen() override;
    void write(const char* bytes, std::size_t n) override;
    void set_colour(int colour) override;
    void set_window(int top, int bottom) override;
    void move_cursor(int line, int column) override;
    void fill_box(int x0, int y0, int x1, int y1, int colour) override;
    // The log in transcript form, from its offset `from` on.
    std::string rendered(std::size_t from) const;
    std::size_t size() const { return log_.size(); }

  private:
    struct Entry {
        bool text;
        std::string bytes;  // the bytes written, or the marker
    };
    void mark(const std::string& marker);
    std::vector<Entry> log_;
    int colour_ = 7;        // as the station set it
    int shown_colour_ = 7;  // as last noted in the log
};

class GoldenVisit {
  public:
    GoldenVisit();

    // The scenario, as in StationHarness; type() also remembers the line for the caller's
    // channel, so the transcript shows where it was sent.
    GoldenVisit& connect(int port, const std::string& call);
    GoldenVisit& type(int port, const std::string& line);
    // A line made when it is queued (an answer that depends on what the station did).
    GoldenVisit& type_with(int port, std::function<std::string()> make_line);
    GoldenVisit& wait_for(int port, const std::string& text);
    GoldenVisit& wait_gone(int port);
    GoldenVisit& wait_standing_by();
    // Lets virtual time pass (the caller stays silent).
    GoldenVisit& pass_seconds(std::int64_t seconds);
    GoldenVisit& then(test::StationHarness::Step step);
    // A whole visit's ending: the caller quits, the station says goodbye and stands by.
    GoldenVisit& quit(int port);
    // The subject and the body lines of a post or a mail, after their prompts; the last
    // line ("." or "..") ends the body.
    GoldenVisit& compose(int port, const std::string& subject,
                         const std::vector<std::string>& lines);
    // The registration dialogue: name, address and the profile lines (its closing "." is
    // added).
    GoldenVisit& register_caller(int port, const std::string& name, const std::string& address,
                                 const std::vector<std::string>& profile);

    // Runs the scenario (it must end by the sysop's ESC) and compares the transcript with
    // the golden one of that name (expect_golden).
    void run_and_compare(const std::string& golden_name, std::int64_t max_seconds = 4 * 3600);
    // The three channels, rendered.
    std::string transcript();

    test::StationHarness h;
    RecordingConsole console{h.tp.console};

  private:
    struct Typed {
        std::size_t at;  // offset in the caller's received bytes
        std::string line;
    };
    void note_sent_lines();
    std::string caller_channel();
    std::string console_channel() const;
    std::string files_channel() const;

    std::vector<std::string> pending_[4];  // queued, not yet sent (by port 1-3)
    std::vector<Typed> typed_[4];
    bool called_[4] = {};
    std::size_t console_from_ = std::string::npos;
};

// ---------------------------------------------------------------- seeded station files
// Files written before the run, byte by byte as the DOS station kept them, so a
// transcript starts from a known station without replaying earlier visits.

// A 256-byte record of fixed-width fields, each text followed by zero bytes.
std::string fixed_record(const std::vector<std::pair<std::string, std::size_t>>& fields);

struct SeedUser {
    std::string call = {}, name = {}, address = {};
    std::string profile = {};  // lines separated by '\n'; empty: no profile file
    std::string entry_date = "25/03/01";
    std::string last_date = "25/03/20", last_time = "20:00:00";
    std::string access_count = "5";
    std::string macro_flag = {}, macro_text = {};
    bool active = true;
};
// BBS/USER/USER.IDX with these users as numbers 1, 2, ..., and their profiles.
void seed_users(test::StationHarness& h, const std::vector<SeedUser>& users);

struct SeedPost {
    std::string date = {}, time = {}, from_call = {}, subject = {};
    std::string body = {};  // lines separated by '\n'
    bool live = true;
    std::string read_count = "   0";
};
// The index and texts of the board in BBS/BOARD/<letter>, numbered 1, 2, ...
void seed_board(test::StationHarness& h, char letter, const std::vector<SeedPost>& posts);

// The sysop's pass-number constants (DEF_30 to DEF_32) for a visit of the sysop, and the
// answer the sysop works out from the minute and second the station read when it asked.
void set_sysop_constants(test::StationHarness& h);
std::string sysop_answer();

// Compares actual with tests/session/golden/<name>.txt, or rewrites that file when
// ZORVIK_UPDATE_GOLDEN is set.
void expect_golden(const std::string& name, const std::string& actual);

// The spelled-out form used by the transcripts; break_after is the token after which a
// line ends ("<CR>" or "<LF>").
std::string spelled_lines(const std::string& bytes, const std::string& break_after);

}  // namespace zorvik::golden
