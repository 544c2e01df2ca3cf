#include "session/golden_transcript.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "config/config.hpp"
#include "core/state.hpp"
#include "support/scripted_caller.hpp"

namespace zorvik::golden {

namespace fs = std::filesystem;

namespace {

// Long enough that a caller never types into one of the station's one-second pauses, so
// every line reaches the read it was written for.
constexpr int kThinkTicks = 200;

// The operator files are the sample station's and have tests of their own; the trace is
// the simulated TNCs' and not the station's.
bool station_written(const std::string& rel) {
    for (const char* skip :
         {"zorvik.def", "zorvik.msg", "zorvik.hlp", "zortnc.def", "zorvik.exp", "trace.txt"})
        if (rel == skip) return false;
    return true;
}

const std::string kTimes = "\xC3\x97";  // U+00D7, in UTF-8 whatever the literals are

// "<NUL><NUL><NUL><NUL>" as "<NUL×4>"; line ends stay one by one. A run of more blanks
// than a screen line holds is "<SP×n>".
std::string compress_runs(const std::string& spelled) {
    std::string out;
    std::size_t i = 0;
    while (i < spelled.size()) {
        if (spelled[i] == ' ') {
            // n is first the end of the run and then its length; npos means the blanks reach the
            // end of the text. 79 blanks stay as they are, 80 become one token.
            std::size_t n = spelled.find_first_not_of(' ', i);
            n = (n == std::string::npos ? spelled.size() : n) - i;
            out += n >= 80 ? "<SP" + kTimes + std::to_string(n) + ">" : std::string(n, ' ');
            i += n;
            continue;
        }
        // A '<' with no '>' after it starts no token and is copied like any other character.
        std::size_t close = spelled[i] == '<' ? spelled.find('>', i) : std::string::npos;
        if (close == std::string::npos) {
            out += spelled[i++];
            continue;
        }
        std::string token = spelled.substr(i, close - i + 1);
        // The offset compared at is at most the length of the text, which compare accepts; there
        // it finds an empty rest, unequal to the token, and the count ends.
        std::size_t n = 1;
        while (spelled.compare(i + n * token.size(), token.size(), token) == 0) ++n;
        // <CR> and <LF> are never counted, because spelled_lines searches for exactly these tokens
        // to break lines. Five "<NUL>" become one token with the count 5, three stay three tokens.
        if (n >= 4 && token != "<CR>" && token != "<LF>") {
            out += token.substr(0, token.size() - 1) + kTimes + std::to_string(n) + ">";
        } else {
            for (std::size_t k = 0; k < n; ++k) out += token;
        }
        i += n * token.size();
    }
    return out;
}

// Binary mode keeps CR and zero bytes as they are on the disk. A file that cannot be opened gives
// an empty text too, so only found tells it from an empty file.
std::string read_host_file(const fs::path& path, bool& found) {
    std::ifstream in(path, std::ios::binary);
    found = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Records are numbered from 1, so bytes 256 to 511 are "[2]". Each is spelled and compressed
// alone, which keeps a run of zero bytes from joining two records; a last record shorter than 256
// bytes is shown as it is.
std::string index_records(const std::string& bytes) {
    std::string out;
    for (std::size_t at = 0, n = 1; at < bytes.size(); at += 256, ++n)
        out += "[" + std::to_string(n) + "] " +
               compress_runs(emulator::spell_out(bytes.substr(at, 256))) + "\n";
    return out;
}

// An empty text stays empty, so an empty file adds no blank line below its heading.
std::string with_final_break(std::string text) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
}

}  // namespace

// The break is searched for after spelling, so its token stays visible: "A<CR>B" becomes "A<CR>",
// a line break and "B". The rest after the last token gets no line break here. break_after must
// not be empty, or the search would stay at one place for ever.
std::string spelled_lines(const std::string& bytes, const std::string& break_after) {
    std::string spelled = compress_runs(emulator::spell_out(bytes));
    std::string out;
    for (std::size_t at = 0;;) {
        std::size_t end = spelled.find(break_after, at);
        if (end == std::string::npos) {
            out += spelled.substr(at);
            return out;
        }
        end += break_after.size();
        out += spelled.substr(at, end - at) + "\n";
        at = end;
    }
}

// ---------------------------------------------------------------- RecordingConsole
void RecordingConsole::mark(const std::string& marker) {
    // A marker is an entry of its own, so text written after it starts a new entry and the order
    // of text and console calls is kept.
    log_.push_back({false, "{" + marker + "}"});
}

void RecordingConsole::clear_screen() {
    mark("clear");
    inner_.clear_screen();
}

// A colour is noted when text is written in it: the standing-by poll sets the colour of
// each port around every (mostly empty) echo.
void RecordingConsole::write(const char* bytes, std::size_t n) {
    // Compared with the colour last noted, not the one last set: going from 7 to 3 and back to 7
    // with no write between leaves no marker.
    if (colour_ != shown_colour_) {
        mark("colour " + std::to_string(colour_));
        shown_colour_ = colour_;
    }
    // Consecutive writes are joined, so the transcript does not depend on how the station splits
    // its output, and a two-byte character written one byte at a time is spelled whole.
    if (!log_.empty() && log_.back().text)
        log_.back().bytes.append(bytes, n);
    else
        log_.push_back({true, std::string(bytes, n)});
    inner_.write(bytes, n);
}

void RecordingConsole::set_colour(int colour) {
    colour_ = colour;
    inner_.set_colour(colour);
}

void RecordingConsole::set_window(int top, int bottom) {
    mark("window " + std::to_string(top) + "-" + std::to_string(bottom));
    inner_.set_window(top, bottom);
}

void RecordingConsole::move_cursor(int line, int column) {
    mark("at " + std::to_string(line) + "," + std::to_string(column));
    inner_.move_cursor(line, column);
}

void RecordingConsole::fill_box(int x0, int y0, int x1, int y1, int colour) {
    mark("box " + std::to_string(x0) + "," + std::to_string(y0) + "-" + std::to_string(x1) + "," +
         std::to_string(y1) + " " + std::to_string(colour));
    inner_.fill_box(x0, y0, x1, y1, colour);
}

// The offset counts log entries, not bytes. Markers are copied as they stand; only text is spelled
// out.
std::string RecordingConsole::rendered(std::size_t from) const {
    std::string out;
    for (std::size_t i = from; i < log_.size(); ++i)
        out += log_[i].text ? spelled_lines(log_[i].bytes, "<LF>") : log_[i].bytes;
    return out;
}

// ---------------------------------------------------------------- GoldenVisit
GoldenVisit::GoldenVisit() {
    // The recorder stands in front of h.tp.console and passes the calls on to it. h is declared
    // before console in the class, so the wrapped console exists when the recorder is built.
    h.tp.door.console = &console;
    platform::install(h.tp.door);
    // With a fixed start, a time that gets into the transcript is the same on every run.
    h.tp.clock.set(2025, 4, 1, 9, 0, 0);
    for (int p = 1; p <= 3; ++p) h.caller(p).think_ticks = kThinkTicks;
}

GoldenVisit& GoldenVisit::connect(int port, const std::string& call) {
    // The arguments are captured by value, because the step runs long after this call has
    // returned.
    h.then([this, port, call] {
        // Only the first connect of any port sets the start of the console channel; npos means
        // that nobody has connected yet.
        if (console_from_ == std::string::npos) console_from_ = console.size();
        called_[port] = true;
        h.caller(port).connect(call);
        return true;
    });
    return *this;
}

GoldenVisit& GoldenVisit::type(int port, const std::string& line) {
    return type_with(port, [line] { return line; });
}

GoldenVisit& GoldenVisit::type_with(int port, std::function<std::string()> make_line) {
    // make_line is called when the step runs, not when the scenario is built. The line goes to the
    // caller and to pending_ in the same order, and note_sent_lines matches the two by their
    // number alone, so a line queued on the caller by another way would upset the offsets.
    h.then([this, port, make_line] {
        std::string line = make_line();
        h.caller(port).queue_line(line);
        pending_[port].push_back(line);
        return true;
    });
    return *this;
}

GoldenVisit& GoldenVisit::wait_for(int port, const std::string& text) {
    h.wait_for(port, text);
    return *this;
}

GoldenVisit& GoldenVisit::wait_gone(int port) {
    h.wait_gone(port);
    return *this;
}

GoldenVisit& GoldenVisit::wait_standing_by() {
    h.wait_standing_by();
    return *this;
}

GoldenVisit& GoldenVisit::pass_seconds(std::int64_t seconds) {
    // Negative until the step first runs, so the time counts from that moment and not from the
    // building of the scenario: first run at 5000 ms, 200 seconds end at 205000 ms. Copies of the
    // step share the one deadline through the pointer.
    auto until = std::make_shared<std::int64_t>(-1);
    h.then([this, seconds, until] {
        if (*until < 0) *until = h.tp.clock.now_ms() + seconds * 1000;
        return h.tp.clock.now_ms() >= *until;
    });
    return *this;
}

GoldenVisit& GoldenVisit::then(test::StationHarness::Step step) {
    h.then(std::move(step));
    return *this;
}

GoldenVisit& GoldenVisit::quit(int port) {
    return type(port, "Q").wait_gone(port).wait_standing_by();
}

GoldenVisit& GoldenVisit::compose(int port, const std::string& subject,
                                  const std::vector<std::string>& lines) {
    wait_for(port, "題名をどうぞ").type(port, subject).wait_for(port, "本文をどうぞ");
    // The body lines are queued without waiting for a prompt between them. The ending line has to
    // be among them, whereas register_caller adds its own.
    for (const std::string& line : lines) type(port, line);
    return *this;
}

GoldenVisit& GoldenVisit::register_caller(int port, const std::string& name,
                                          const std::string& address,
                                          const std::vector<std::string>& profile) {
    wait_for(port, "お名前をどうぞ").type(port, name);
    wait_for(port, "ご住所を").type(port, address).wait_for(port, "自己紹介をどうぞ");
    for (const std::string& line : profile) type(port, line);
    return type(port, ".");
}

void GoldenVisit::note_sent_lines() {
    for (int p = 1; p <= 3; ++p) {
        test::ScriptedCaller& c = h.caller(p);
        // What pending_ holds beyond the lines still queued at the caller has been sent since the
        // last look, oldest first. With three pending and one queued, two move to typed_, both
        // with the present offset.
        while (pending_[p].size() > c.lines_queued()) {
            typed_[p].push_back({c.received().size(), pending_[p].front()});
            pending_[p].erase(pending_[p].begin());
        }
    }
}

void GoldenVisit::run_and_compare(const std::string& golden_name, std::int64_t max_seconds) {
    // The hook is there for the run only; pop_back relies on its still being the last one.
    h.tp.idler.hooks.push_back([this] { note_sent_lines(); });
    test::RunEnded end = h.run(max_seconds);
    h.tp.idler.hooks.pop_back();
    // Not fatal, so a run that ended another way is still compared and its transcript can show how
    // far it came.
    EXPECT_TRUE(end.exited) << "the run ended by " << end.program;
    expect_golden(golden_name, transcript());
}

std::string GoldenVisit::caller_channel() {
    std::string out = "== caller ==\n";
    for (int p = 1; p <= 3; ++p) {
        if (!called_[p]) continue;
        out += "-- port " + std::to_string(p) + " --\n";
        const std::string& seen = h.caller(p).received();
        std::size_t from = 0;
        for (const Typed& t : typed_[p]) {
            // Shows what arrived between the previous typed line and this one. With "> OK" and a
            // CR received and "Q" sent at offset 2, the lines are "> ", "[typed] Q" and "OK<CR>".
            // Lines sent at the same offset follow each other directly.
            out += spelled_lines(seen.substr(from, t.at - from), "<CR>");
            // A prompt mostly ends without a CR; the break puts "[typed]" on a line of its own.
            if (!out.empty() && out.back() != '\n') out += '\n';
            out += "[typed] " + emulator::spell_out(t.line) + "\n";
            from = t.at;
        }
        out += with_final_break(spelled_lines(seen.substr(from), "<CR>"));
    }
    return out;
}

std::string GoldenVisit::console_channel() const {
    // Without any connect the channel is only its heading.
    std::size_t from = console_from_ == std::string::npos ? console.size() : console_from_;
    return "== console ==\n" + with_final_break(console.rendered(from));
}

std::string GoldenVisit::files_channel() const {
    std::vector<std::string> names;
    const fs::path root = h.tp.files.root();
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::string rel = entry.path().lexically_relative(root).generic_string();
        if (station_written(rel)) names.push_back(rel);
    }
    // The directory iterator promises no order, so without sorting the transcript could differ
    // from one host to another.
    std::sort(names.begin(), names.end());
    std::string out = "== files ==\n";
    for (const std::string& rel : names) {
        bool found = false;
        std::string bytes = read_host_file(root / rel, found);
        out += "-- " + rel + " (" + std::to_string(bytes.size()) + " bytes) --\n";
        if (bytes.find('\0') != std::string::npos)
            out += index_records(bytes);
        else
            out += with_final_break(spelled_lines(bytes, "<LF>"));
    }
    return out;
}

std::string GoldenVisit::transcript() {
    return caller_channel() + console_channel() + files_channel();
}

// ---------------------------------------------------------------- seeded station files
std::string fixed_record(const std::vector<std::pair<std::string, std::size_t>>& fields) {
    std::string out;
    // Widths count bytes. A longer text is cut, a shorter one is filled up: "5" in a width of 5 is
    // followed by four zero bytes, and a text that fills its field has none after it.
    for (const auto& [text, width] : fields)
        out += text.substr(0, width) + std::string(width - std::min(width, text.size()), '\0');
    // Fills up the rest of the record: the user fields take 177 bytes and the post fields 84.
    // Fields of more than 256 bytes together would be cut here.
    out.resize(256, '\0');
    return out;
}

namespace {

// Each line with CR LF, as DOS text mode writes it.
std::string dos_lines(const std::string& lines) {
    std::string out;
    std::istringstream in(lines);
    // The last line gets its CR LF even when the text does not end in '\n'; an empty text gives no
    // line at all.
    for (std::string l; std::getline(in, l);) out += l + "\r\n";
    return out;
}

}  // namespace

namespace {
constexpr std::int32_t kK1 = 123, kK2 = 45, kK3 = 6789;
}  // namespace

void set_sysop_constants(test::StationHarness& h) {
    h.set_definition(30, std::to_string(kK1));
    h.set_definition(31, std::to_string(kK2));
    h.set_definition(32, std::to_string(kK3));
}

std::string sysop_answer() {
    const char* t = clock_state.time_now.c_str();  // "HH:MM:SS"
    const int minute = std::atoi(t + 3), second = std::atoi(t + 6);
    return std::to_string(sysop_pass_number(minute, second, kK1, kK2, kK3));
}

void seed_users(test::StationHarness& h, const std::vector<SeedUser>& users) {
    std::string index;
    int number = 0;
    for (const SeedUser& u : users) {
        // Inactive users take a number as well, so a user's number is the place in the list,
        // counted from 1.
        index += fixed_record({{u.active ? "1" : "0", 1},
                               {std::to_string(++number), 6},
                               {u.entry_date, 8},
                               {u.call, 10},
                               {u.name, 30},
                               {u.address, 50},
                               {u.last_date, 8},
                               {u.last_time, 8},
                               {u.access_count, 5},
                               {u.macro_flag, 1},
                               {u.macro_text, 50}});
        if (!u.profile.empty())
            h.tp.files.write_file("BBS/USER/PROFIL/" + u.call + ".PFL", dos_lines(u.profile));
    }
    h.tp.files.write_file("BBS/USER/USER.IDX", index);
}

void seed_board(test::StationHarness& h, char letter, const std::vector<SeedPost>& posts) {
    const std::string dir = std::string("BBS/BOARD/") + letter + "/";
    std::string index;
    int number = 0;
    for (const SeedPost& p : posts) {
        // The body "ab\ncd" makes a file of 8 bytes and a size of 6 in the record.
        std::string text = dos_lines(p.body);
        // The size counts each line end as one character.
        std::size_t size =
            text.size() - static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
        index += fixed_record({{p.live ? "1" : "0", 1},
                               {std::to_string(++number), 6},
                               {p.date, 8},
                               {p.time, 8},
                               {p.from_call, 6},
                               {p.subject, 40},
                               {std::to_string(size), 6},
                               {"1", 5},
                               {p.read_count, 4}});
        // A post that is not live keeps its number and its record, but its text gets another name:
        // the second post of board A is then TEXT/A2.DLT.
        std::string name = dir + "TEXT/" + letter + std::to_string(number);
        h.tp.files.write_file(p.live ? name : name + ".DLT", text);
    }
    h.tp.files.write_file(dir + letter + ".IDX", index);
}

// ---------------------------------------------------------------- comparison
namespace {

bool updating() {
    const char* v = std::getenv("ZORVIK_UPDATE_GOLDEN");
    // Unset, empty and exactly "0" mean no; any other value means yes.
    return v && *v && std::string(v) != "0";
}

fs::path golden_path(const std::string& name) {
    return fs::path(ZORVIK_SOURCE_DIR) / "tests" / "session" / "golden" / (name + ".txt");
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

}  // namespace

void expect_golden(const std::string& name, const std::string& actual) {
    const fs::path path = golden_path(name);
    // Nothing is compared in this mode, so a changed transcript does not fail the test.
    if (updating()) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    bool found = false;
    const std::string expected = read_host_file(path, found);
    if (found && expected == actual) return;
    const fs::path actual_path = fs::temp_directory_path() / (name + ".actual.txt");
    // Written before either failure is reported, since both messages point to this file.
    std::ofstream(actual_path, std::ios::binary) << actual;
    if (!found) {
        ADD_FAILURE() << "no golden transcript " << path
                      << "; write it with ZORVIK_UPDATE_GOLDEN=1 and read it; the actual one is "
                      << actual_path;
        return;
    }
    std::vector<std::string> want = lines_of(expected), got = lines_of(actual);
    std::size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
    ADD_FAILURE() << "transcript " << name << " differs from " << path << " at line " << i + 1
                  << "\n  golden: " << (i < want.size() ? want[i] : "(end)")
                  << "\n  actual: " << (i < got.size() ? got[i] : "(end)")
                  << "\nthe whole actual transcript is " << actual_path
                  << "; after an intended change: ZORVIK_UPDATE_GOLDEN=1";
}

}  // namespace zorvik::golden
