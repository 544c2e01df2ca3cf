// Which handler a command line reaches. The tests are made in a fixed order and the first
// that matches decides, so CK never selects board C, MR never board M, AT never board A,
// FT/FC/FA/FN/FX never reach F and RX/RN never reach R.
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

// AT, RX, RN, FA, FN, FX count only when the line end follows the word directly.
bool bare_word(const char* word) {
    return begins_with_word(word) && line_length() == 3;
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

Command by_board(Command on_user_board, Command on_mail_board, Command elsewhere) {
    char letter = current_board();
    if (letter == 'U') return on_user_board;
    if (letter == 'M') return on_mail_board;
    return elsewhere;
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

Command decide_sent_list() {
    if (current_board() != 'M') return Command::invalid_command;
    take_two_letter_argument();
    take_numbers(false);
    return Command::sent_mail_list;
}

Command decide_reread() {
    take_two_letter_argument();
    if (current_board() != 'M' || decimal_value(session.command_argument) == 0)
        return Command::invalid_command;
    take_numbers(false);
    return Command::sent_mail_reread;
}

Command decide_title_search() {
    take_two_letter_argument();
    char letter = current_board();
    if (letter == 'M' || letter == 'U' || session.command_argument.empty())
        return Command::invalid_command;
    return Command::search_titles;
}

Command decide_call_search() {
    take_two_letter_argument();
    if (current_board() != 'U' || session.command_argument.empty()) return Command::invalid_command;
    return Command::search_call;
}

Command decide_read() {
    take_one_letter_argument();
    bool range = take_numbers(true);
    if (session.command_number < 1) return Command::invalid_command;
    if (range)
        return by_board(Command::show_profile_range, Command::mail_read_range,
                        Command::message_read_range);
    return by_board(Command::show_user_profile, Command::mail_read, Command::message_read);
}

bool is_sysop_ssid_station() {
    return caller.caller_is_sysop_ssid == "Y";
}

// W: the sysop_call_ssid station (a relay of the sysop's own) may not write with it.
Command decide_write() {
    if (is_sysop_ssid_station()) return Command::write_denied;
    return by_board(Command::edit_own_entry, Command::mail_send, Command::message_post);
}

// " w ": the sysop_call_ssid station's own write. It has no user record, so the user
// area has nothing for it to write.
Command decide_station_write() {
    if (!is_sysop_ssid_station()) return Command::write_denied;
    return by_board(Command::invalid_command, Command::mail_send, Command::message_post);
}

bool delete_allowed() {
    char rule = kill_by_all()[0];
    return rule == 'Y' || rule == 'y' || caller.caller_is_sysop == "Y" || current_board() == 'M';
}

Command decide_delete() {
    take_one_letter_argument();
    take_numbers(false);
    if (!delete_allowed()) return Command::delete_refused;
    if (session.command_number == 0) return Command::nothing;
    return by_board(Command::delete_user, Command::mail_message_delete, Command::message_delete);
}

Command decide_list() {
    take_one_letter_argument();
    bool range = take_numbers(true);
    if (session.command_number == 0) return Command::invalid_command;
    if (range) return by_board(Command::list_user_range, Command::list_range, Command::list_range);
    return by_board(Command::list_last_users, Command::list_last, Command::list_last);
}

Command decide_log_list() {
    take_one_letter_argument();
    take_numbers(false);
    return Command::access_log_list;
}

Command decide_menu_level(char digit) {
    const char* levels[] = {"A", "B", "C"};
    session.menu_level = levels[digit - '1'];
    return Command::menu_level;
}

Command select_and(char letter, Command command) {
    select_board_letter(letter);
    return command;
}

// Board, menu and macro words, before the two-letter words of the lists.
Command decide_board_word(char letter, bool& decided) {
    decided = true;
    if (one_of(kPlainBoardLetters, letter)) return select_and(letter, Command::board_selected);
    if (letter == 'U') return select_and('U', Command::user_board);
    if (begins_with_word("AT"))
        return line_length() == 3 ? Command::set_login_macro : Command::nothing;
    if (letter == 'A') return select_and('A', Command::board_selected);
    if (begins_with_word("CK")) return decide_sent_list();
    if (begins_with_word("MR")) return decide_reread();
    if (letter == 'M') return select_and('M', Command::mail_board);
    if (letter == 'C') return select_and('C', Command::board_selected);
    if (letter >= '1' && letter <= '3') return decide_menu_level(letter);
    decided = false;
    return Command::nothing;
}

// A two-letter word of the list with nothing after it but the line end, or nothing at all.
Command bare_or_nothing(const char* word, Command command) {
    return bare_word(word) ? command : Command::nothing;
}

Command decide_list_word(char letter) {
    if (begins_with_word("FT")) return decide_title_search();
    if (begins_with_word("FC")) return decide_call_search();
    if (begins_with_word("RX")) return bare_or_nothing("RX", Command::read_new_all_boards);
    if (begins_with_word("RN"))
        return bare_or_nothing("RN", by_board(Command::show_new_profiles, Command::mail_read_new,
                                              Command::message_read_new));
    if (letter == 'R') return decide_read();
    if (letter == 'W') return decide_write();
    if (session.command_line.starts_with(" w ") && line_length() == 4)
        return decide_station_write();
    if (letter == 'K') return decide_delete();
    if (begins_with_word("FA"))
        return bare_or_nothing("FA", by_board(Command::list_all_users, Command::list_all_mail,
                                              Command::list_all_board));
    if (begins_with_word("FN"))
        return bare_or_nothing(
            "FN", by_board(Command::list_new_users, Command::list_new, Command::list_new));
    if (begins_with_word("FX")) return bare_or_nothing("FX", Command::scan_new_all_boards);
    if (letter == 'F') return decide_list();
    if (letter == 'L') return decide_log_list();
    if (letter == 'H') return Command::show_help;
    return Command::invalid_command;
}

}  // namespace

Command decide_command() {
    if (begins_with_word("SP")) return decide_mail_to();
    take_board_prefix();
    char letter = first_letter();
    bool decided = false;
    Command command = decide_board_word(letter, decided);
    if (decided) return command;
    return decide_list_word(letter);
}

}  // namespace zorvik
