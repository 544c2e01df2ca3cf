// Which handler a command line reaches: the board prefix, then the ordered table of
// commands, each row what the line must look like and the handler on each board.
#include <cstddef>
#include <cstring>

#include "config/config.hpp"
#include "core/core.hpp"
#include "screens/screens.hpp"
#include "session/interpreter.hpp"
#include "session/session.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {
namespace {

// Letters that may stand before a blank to name the board of the command after them.
constexpr const char* kPrefixLetters = "BDSETYUIOPAGJZXCVNM";
// Letters that only select their board (U, A, M and C come later in the table).
constexpr const char* kPlainBoardLetters = "BDOSEINTVJZYXPG";

// The letter is stored in upper case: the handlers and the board lines compare upper-case
// letters, and a board named in lower case is the same board.
void select_board_letter(char letter) {
    enter_board(ascii_upper_of(letter));
}

bool one_of(const char* letters, char c) {
    return c != '\0' && std::strchr(letters, c) != nullptr;
}

std::size_t line_length() {
    return session.command_line.size();
}

char first_letter() {
    return ascii_upper_of(session.command_line[0]);
}

// Two-letter words are compared without regard to case.
bool begins_with_word(const char* word) {
    return first_letter() == word[0] && ascii_upper_of(session.command_line[1]) == word[1];
}

char current_board() {
    return ascii_upper_of(board.board_letter[0]);
}

// The characters from `from` up to (not including) `end`, blanks removed.
void take_argument(std::size_t from, std::size_t end) {
    session.command_argument.clear();
    for (std::size_t i = from; i < end; ++i) {
        char c = session.command_line[i];
        if (c != ' ') session.command_argument.append(c);
    }
}

// SP, CK, MR, FT, FC: after the two letters, the line end left out.
void take_two_letter_argument() {
    std::size_t length = line_length();
    take_argument(2, length > 2 ? length - 1 : 2);
}

// R, K, F, L: after the letter to the end of the line; the line end ends the number.
void take_one_letter_argument() {
    take_argument(1, line_length());
}

// command_number from the argument; for R and F a comma makes it the range from,to.
// Returns whether the argument is a range.
bool take_numbers(bool range_form) {
    const char* argument = session.command_argument.c_str();
    const char* comma = std::strchr(argument, ',');
    if (!range_form || !comma) {
        session.command_number = decimal_value(argument);
        return false;
    }
    Text<256> from;
    from.assign(argument, static_cast<std::size_t>(comma - argument));
    session.range_from = decimal_value(from);
    session.range_to = decimal_value(comma + 1);
    session.command_number = session.range_from;
    return true;
}

// The handler of a command on the user board U, on the mail board M, and on any other.
struct Handlers {
    Command user_board, mail_board, elsewhere;
};
constexpr Handlers all(Command command) {
    return {command, command, command};
}

Command by_board(const Handlers& on) {
    char letter = current_board();
    if (letter == 'U') return on.user_board;
    if (letter == 'M') return on.mail_board;
    return on.elsewhere;
}

// B D R 5 selects D: the prefix is taken once, and the rest is dispatched as it stands.
void take_board_prefix() {
    if (line_length() <= 2 || session.command_line[1] != ' ') return;
    char letter = first_letter();
    if (!one_of(kPrefixLetters, letter)) return;
    select_board_letter(letter);
    session.command_line.assign(session.command_line.c_str() + 2);
}

Command decide_mail_to() {
    take_two_letter_argument();
    std::size_t length = session.command_argument.size();
    if (length != 5 && length != 6) return Command::invalid_call;
    session.mail_addressee = session.command_argument;
    session.mail_to_given = 1;
    return Command::mail_send;
}

Command decide_sent_list(const Handlers& on) {
    if (current_board() != 'M') return Command::invalid_command;
    take_two_letter_argument();
    take_numbers(false);
    return by_board(on);
}

Command decide_reread(const Handlers& on) {
    take_two_letter_argument();
    if (current_board() != 'M' || decimal_value(session.command_argument) == 0)
        return Command::invalid_command;
    take_numbers(false);
    return by_board(on);
}

Command decide_title_search(const Handlers& on) {
    take_two_letter_argument();
    char letter = current_board();
    if (letter == 'M' || letter == 'U' || session.command_argument.empty())
        return Command::invalid_command;
    return by_board(on);
}

Command decide_call_search(const Handlers& on) {
    take_two_letter_argument();
    if (current_board() != 'U' || session.command_argument.empty()) return Command::invalid_command;
    return by_board(on);
}

Command decide_read(const Handlers& on) {
    take_one_letter_argument();
    bool range = take_numbers(true);
    if (session.command_number < 1) return Command::invalid_command;
    if (range)
        return by_board(
            {Command::show_profile_range, Command::mail_read_range, Command::message_read_range});
    return by_board(on);
}

bool is_sysop_ssid_station() {
    return caller.caller_is_sysop_ssid == "Y";
}

// W: the sysop_call_ssid station (a relay of the sysop's own) may not write with it.
Command decide_write(const Handlers& on) {
    if (is_sysop_ssid_station()) return Command::write_denied;
    return by_board(on);
}

// " w ": the sysop_call_ssid station's own write. It has no user record, so the user
// area has nothing for it to write.
Command decide_station_write(const Handlers& on) {
    if (!is_sysop_ssid_station()) return Command::write_denied;
    return by_board(on);
}

bool delete_allowed() {
    char rule = kill_by_all()[0];
    return rule == 'Y' || rule == 'y' || caller.caller_is_sysop == "Y" || current_board() == 'M';
}

Command decide_delete(const Handlers& on) {
    take_one_letter_argument();
    take_numbers(false);
    if (!delete_allowed()) return Command::delete_refused;
    if (session.command_number == 0) return Command::nothing;
    return by_board(on);
}

Command decide_list(const Handlers& on) {
    take_one_letter_argument();
    bool range = take_numbers(true);
    if (session.command_number == 0) return Command::invalid_command;
    if (range)
        return by_board({Command::list_user_range, Command::list_range, Command::list_range});
    return by_board(on);
}

Command decide_log_list(const Handlers& on) {
    take_one_letter_argument();
    take_numbers(false);
    return by_board(on);
}

Command decide_menu_level(const Handlers& on) {
    const char* levels[] = {"A", "B", "C"};
    session.menu_level = levels[first_letter() - '1'];
    return by_board(on);
}

// A board letter: the board becomes the current one, then its handler.
Command select_named_board(const Handlers& on) {
    select_board_letter(first_letter());
    return by_board(on);
}

// What a command line must look like to reach a row's handler.
enum class Shape {
    letters,     // its first letter (either case) is one of the row's letters
    word,        // it begins with the row's two letters (either case)
    bare_word,   // the same, and the line end follows; any more on the line: nothing
    exact_line,  // it is the row's text and its line end
};

struct CommandRow {
    Shape shape;
    const char* text;
    Handlers on;  // the handler by the current board
    // Takes the arguments and checks them, returning the handler; nullptr: `on` as it is.
    Command (*decide)(const Handlers& on);
};

// Read top to bottom, the first row that matches decides: board, menu and macro words
// come before the two-letter words of the lists, so CK never selects board C, MR never
// board M, AT never board A, FT/FC/FA/FN/FX never reach F and RX/RN never reach R.
constexpr CommandRow kCommands[] = {
    {Shape::letters, kPlainBoardLetters, all(Command::board_selected), select_named_board},
    {Shape::letters, "U", all(Command::user_board), select_named_board},
    {Shape::bare_word, "AT", all(Command::set_login_macro), nullptr},
    {Shape::letters, "A", all(Command::board_selected), select_named_board},
    {Shape::word, "CK", all(Command::sent_mail_list), decide_sent_list},
    {Shape::word, "MR", all(Command::sent_mail_reread), decide_reread},
    {Shape::letters, "M", all(Command::mail_board), select_named_board},
    {Shape::letters, "C", all(Command::board_selected), select_named_board},
    {Shape::letters, "123", all(Command::menu_level), decide_menu_level},
    {Shape::word, "FT", all(Command::search_titles), decide_title_search},
    {Shape::word, "FC", all(Command::search_call), decide_call_search},
    {Shape::bare_word, "RX", all(Command::read_new_all_boards), nullptr},
    {Shape::bare_word,
     "RN",
     {Command::show_new_profiles, Command::mail_read_new, Command::message_read_new},
     nullptr},
    {Shape::letters,
     "R",
     {Command::show_user_profile, Command::mail_read, Command::message_read},
     decide_read},
    {Shape::letters,
     "W",
     {Command::edit_own_entry, Command::mail_send, Command::message_post},
     decide_write},
    {Shape::exact_line,
     " w ",
     {Command::invalid_command, Command::mail_send, Command::message_post},
     decide_station_write},
    {Shape::letters,
     "K",
     {Command::delete_user, Command::mail_message_delete, Command::message_delete},
     decide_delete},
    {Shape::bare_word,
     "FA",
     {Command::list_all_users, Command::list_all_mail, Command::list_all_board},
     nullptr},
    {Shape::bare_word,
     "FN",
     {Command::list_new_users, Command::list_new, Command::list_new},
     nullptr},
    {Shape::bare_word, "FX", all(Command::scan_new_all_boards), nullptr},
    {Shape::letters,
     "F",
     {Command::list_last_users, Command::list_last, Command::list_last},
     decide_list},
    {Shape::letters, "L", all(Command::access_log_list), decide_log_list},
    {Shape::letters, "H", all(Command::show_help), nullptr},
};

bool row_matches(const CommandRow& row) {
    switch (row.shape) {
        case Shape::letters:
            return one_of(row.text, first_letter());
        case Shape::word:
        case Shape::bare_word:
            return begins_with_word(row.text);
        case Shape::exact_line:
            return session.command_line.starts_with(row.text) &&
                   line_length() == std::strlen(row.text) + 1;
    }
    return false;
}

Command row_command(const CommandRow& row) {
    if (row.shape == Shape::bare_word && line_length() != 3) return Command::nothing;
    return row.decide ? row.decide(row.on) : by_board(row.on);
}

}  // namespace

// SP comes before the board prefix: "SP JA1ABC" never names board S.
Command decide_command() {
    if (begins_with_word("SP")) return decide_mail_to();
    take_board_prefix();
    for (const CommandRow& row : kCommands)
        if (row_matches(row)) return row_command(row);
    return Command::invalid_command;
}

}  // namespace zorvik
