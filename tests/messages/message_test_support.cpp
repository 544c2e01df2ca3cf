/*
 * Sets up the station the message tests run on and composes the bytes its readers are expected to
 * send. The constructor resets the module state, points the station settings at directories it
 * creates, fixes the clock and the caller's last visit, and enters board B last. add() then grows
 * a board's index by one 256-byte record at a time and writes the matching text file, while
 * record() cuts a single record out again. The expected screens build on one another, from the
 * entry head up to a whole message on a board.
 */
#include "messages/message_test_support.hpp"

#include "config/config.hpp"
#include "core/core.hpp"
#include "messages/messages.hpp"
#include "platform/platform.hpp"
#include "records/records.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"

namespace zorvik::message_test {

std::string yellow(int n) {
    return "\033[33m" + marker(n) + "\033[m";
}

namespace {
// Pads with zeros to four digits, as the readers print entry numbers: 3 becomes 0003.
std::string number_of(int n) {
    char number[8];
    std::snprintf(number, sizeof number, "%.4d", n);
    return number;
}
}  // namespace

// Date and subject are fixed to the fixture defaults, so an entry stored with another date or
// subject will not match this text.
std::string entry_head(const std::string& title, int n, const std::string& reads,
                       const std::string& size, const std::string& from) {
    return line("\033[36m<196>" + title + "<197>" + number_of(n) + "<198>24/05/01<199>" + from +
                "<200>" + reads + "<201>" + size + "<202>\033[m") +
           blank + line("\033[36m<203>subject\033[m") + blank;
}

// The body is given as the caller receives it, with a line ending in CR alone where the stored
// text has CR LF.
std::string shown_entry(const std::string& title, int n, const std::string& reads,
                        const std::string& body, const std::string& size) {
    return entry_head(title, n, reads, size, "JA1XYZ") + body + blank +
           line("\033[36m<204>" + title + "<205>" + number_of(n) + "<206>\033[m") + blank;
}

std::string message_head(char board, int n, const std::string& reads, const std::string& size) {
    return entry_head("t" + std::string(1, board), n, reads, size, "JA1XYZ");
}

std::string shown_message(char board, int n, const std::string& reads, const std::string& body,
                          const std::string& size) {
    return shown_entry("t" + std::string(1, board), n, reads, body, size);
}

std::string bulletin_image(const Bulletin& b, int position) {
    std::string number = b.number.empty() ? std::to_string(position) : b.number;
    // The default body "line one" with its CR LF gives 10, the size the expected heads use by
    // default. Setting size or number by hand makes a record that disagrees with its text or
    // position.
    std::string size = b.size.empty() ? std::to_string(b.body.size()) : b.size;
    return record_image({{b.status, 1},
                         {number, 6},
                         {b.date, 8},
                         {b.time, 8},
                         {b.from, 6},
                         {b.subject, 40},
                         {size, 6},
                         {b.fixed_one, 5},
                         {b.read_count, 4}});
}

MessageTest::MessageTest() {
    // The records and messages modules keep state between calls, and tests in one process would
    // otherwise inherit it from each other.
    reset_records_state();
    reset_messages_state();
    for (const BoardEntry& entry : board_table) {
        const std::string l(1, entry.letter);
        // A key of zero means the board has no such setting and is skipped. For B the settings
        // become the title tB, the directory BBS\B, the text name BTXT and the index name BIDX,
        // which index_path and text_path spell as host paths.
        if (entry.title_key) station_settings.def[entry.title_key] = ("t" + l).c_str();
        if (entry.file_key) {
            station_settings.def[entry.dir_key] = ("BBS\\" + l).c_str();
            station_settings.def[entry.file_key] = (l + "TXT").c_str();
            station_settings.def[entry.index_key] = (l + "IDX").c_str();
            platform.files.make_dir("BBS/" + l + "/TEXT");
        }
    }
    station_settings.def[49] = "USERS";
    station_settings.def[55] = "MAIL";
    platform.files.make_dir("USERS");
    platform.files.make_dir("MAIL/INDEX");
    platform.files.make_dir("MAIL/TEXT");
    // Set before now_seconds() is read below, so that the session starts at this fixed noon.
    platform.clock.set(2024, 5, 1, 12, 0, 0);
    session.menu_level = "C";
    session.command_line = "B";
    clock_state.session_start_time = now_seconds();
    reset_hold_timer();
    // The day before the fixtures' default date of 24/05/01, which makes default entries new to
    // the caller.
    caller.last_access_date = "24/04/30";
    caller.last_access_time = "12:00:00";
    on_board('B');
}

void MessageTest::on_board(char letter) {
    enter_board(letter);
}

std::string MessageTest::index_path(char letter) {
    const std::string l(1, letter);
    return "BBS/" + l + "/" + l + "IDX.IDX";
}

std::string MessageTest::text_path(char letter, int n) {
    const std::string l(1, letter);
    return "BBS/" + l + "/TEXT/" + l + "TXT" + std::to_string(n);
}

int MessageTest::add(char letter, Bulletin b) {
    std::string idx = platform.files.has_file(index_path(letter)) ? index(letter) : "";
    // Positions count from 1: an index of 512 bytes holds two records, so the next one is number
    // 3.
    int position = static_cast<int>(idx.size() / 256) + 1;
    platform.files.write_file(index_path(letter), idx + bulletin_image(b, position));
    platform.files.write_file(text_path(letter, position), b.body);
    return position;
}

void MessageTest::add_many(char letter, int count, const Bulletin& b) {
    for (int i = 0; i < count; ++i) add(letter, b);
}

std::string MessageTest::record(char letter, int n) {
    // Record 2 is bytes 256 to 511. A position just past the last record gives an empty string,
    // and one further out makes substr throw.
    return index(letter).substr(static_cast<std::size_t>(n - 1) * 256, 256);
}

void MessageTest::set_range(int from, int to) {
    session.range_from = from;
    session.range_to = to;
    session.command_number = from;
}

void MessageTest::visit_time_is_up() {
    // Moves the session start back to one second over half an hour ago instead of moving the
    // clock, so the current date and time stay as they were.
    clock_state.session_start_time = now_seconds() - 1801;
}

}  // namespace zorvik::message_test
