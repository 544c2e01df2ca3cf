// Which handler a command line reaches: the board prefix, then the ordered table of
// commands, each row what the line must look like, the check that takes its arguments,
// and its handler on each kind of board. Deciding only reads: the boards it names, the
// menu level and the arguments are the decision's, for carry_out to set.
#include <cstddef>
#include <cstring>

#include "config/config.hpp"
#include "core/core.hpp"
#include "logs/logs.hpp"
#include "messages/messages.hpp"
#include "screens/screens.hpp"
#include "session/interpreter.hpp"
#include "session/session.hpp"
#include "users/users.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {
namespace {

// Letters that may stand before a blank to name the board of the command after them.
constexpr const char* kPrefixLetters = "BDSETYUIOPAGJZXCVNM";
// Letters that only select their board (U, A, M and C come later in the table).
constexpr const char* kPlainBoardLetters = "BDOSEINTVJZYXPG";

bool one_of(const char* letters, char c) {
    return c != '\0' && std::strchr(letters, c) != nullptr;
}

// The line as the rows see it (a board prefix taken off), the board it is read on, and
// the decision taking shape. Board letters are upper case: the handlers and the board
// lines compare upper-case letters, and a board named in lower case is the same board.
struct Reading {
    const char* line = "";
    std::size_t length = 0;
    char board = '\0';
    Decision decision;
};

Reading start_reading() {
    Reading r;
    r.line = session.command_line.c_str();
    r.length = session.command_line.size();
    r.board = ascii_upper_of(board.board_letter[0]);
    each_argument(r.decision.arguments,
                  [](const auto& in_session, auto& decided) { decided = in_session; });
    return r;
}

char first_letter(const Reading& r) {
    return ascii_upper_of(r.line[0]);
}

// Two-letter words are compared without regard to case.
bool begins_with_word(const Reading& r, const char* word) {
    return first_letter(r) == word[0] && ascii_upper_of(r.line[1]) == word[1];
}

// The characters from `from` up to (not including) `end`, blanks removed.
void take_argument(Reading& r, std::size_t from, std::size_t end) {
    Text<256>& argument = r.decision.arguments.argument;
    argument.clear();
    for (std::size_t i = from; i < end; ++i)
        if (r.line[i] != ' ') argument.append(r.line[i]);
}

// SP, CK, MR, FT, FC: after the two letters, the line end left out.
void take_two_letter_argument(Reading& r) {
    take_argument(r, 2, r.length > 2 ? r.length - 1 : 2);
}

// R, K, F, L: after the letter to the end of the line; the line end ends the number.
void take_one_letter_argument(Reading& r) {
    take_argument(r, 1, r.length);
}

// The number from the argument; for R and F a comma makes it the range from,to.
// Returns whether the argument is a range.
bool take_numbers(Reading& r, bool range_form) {
    CommandArguments& a = r.decision.arguments;
    const char* argument = a.argument.c_str();
    const char* comma = std::strchr(argument, ',');
    if (!range_form || !comma) {
        a.number = decimal_value(argument);
        return false;
    }
    Text<256> from;
    from.assign(argument, static_cast<std::size_t>(comma - argument));
    a.from = decimal_value(from);
    a.to = decimal_value(comma + 1);
    a.number = a.from;
    return true;
}

// What a row's check finds: the row's handler, or one of the interpreter's answers.
enum class Verdict {
    proceed,          // the row's handler on the board
    proceed_range,    // the row's handler of the range form n,m on the board
    ignore,           // nothing happens
    invalid_command,  // MSG_126
    invalid_call,     // SP with a call sign of the wrong length
    delete_refused,   // K forbidden by kill_by_all
    write_denied,     // W by the sysop_call_ssid station, " w " by anyone else
};

// The handler of a command on the user board U, on the mail board M, and on any other.
struct OnBoards {
    Handler user_board, mail_board, elsewhere;
};
constexpr OnBoards all(Handler handler) {
    return {handler, handler, handler};
}

Handler by_board(const OnBoards& on, char letter) {
    if (letter == 'U') return on.user_board;
    if (letter == 'M') return on.mail_board;
    return on.elsewhere;
}

Verdict check_mail_to(Reading& r) {
    take_two_letter_argument(r);
    CommandArguments& a = r.decision.arguments;
    std::size_t length = a.argument.size();
    if (length != 5 && length != 6) return Verdict::invalid_call;
    a.addressee = a.argument;
    a.mail_to_given = 1;
    return Verdict::proceed;
}

Verdict check_sent_list(Reading& r) {
    if (r.board != 'M') return Verdict::invalid_command;
    take_two_letter_argument(r);
    take_numbers(r, false);
    return Verdict::proceed;
}

Verdict check_reread(Reading& r) {
    take_two_letter_argument(r);
    if (r.board != 'M' || decimal_value(r.decision.arguments.argument) == 0)
        return Verdict::invalid_command;
    take_numbers(r, false);
    return Verdict::proceed;
}

Verdict check_title_search(Reading& r) {
    take_two_letter_argument(r);
    if (r.board == 'M' || r.board == 'U' || r.decision.arguments.argument.empty())
        return Verdict::invalid_command;
    return Verdict::proceed;
}

Verdict check_call_search(Reading& r) {
    take_two_letter_argument(r);
    if (r.board != 'U' || r.decision.arguments.argument.empty()) return Verdict::invalid_command;
    return Verdict::proceed;
}

Verdict check_read(Reading& r) {
    take_one_letter_argument(r);
    bool range = take_numbers(r, true);
    if (r.decision.arguments.number < 1) return Verdict::invalid_command;
    return range ? Verdict::proceed_range : Verdict::proceed;
}

bool is_sysop_ssid_station() {
    return caller.caller_is_sysop_ssid == "Y";
}

// W: the sysop_call_ssid station (a relay of the sysop's own) may not write with it.
Verdict check_write(Reading&) {
    return is_sysop_ssid_station() ? Verdict::write_denied : Verdict::proceed;
}

// " w ": the sysop_call_ssid station's own write. It has no user record, so the user
// area has nothing for it to write.
Verdict check_station_write(Reading&) {
    return is_sysop_ssid_station() ? Verdict::proceed : Verdict::write_denied;
}

bool delete_allowed(char letter) {
    char rule = kill_by_all()[0];
    return rule == 'Y' || rule == 'y' || caller.caller_is_sysop == "Y" || letter == 'M';
}

Verdict check_delete(Reading& r) {
    take_one_letter_argument(r);
    take_numbers(r, false);
    if (!delete_allowed(r.board)) return Verdict::delete_refused;
    if (r.decision.arguments.number == 0) return Verdict::ignore;
    return Verdict::proceed;
}

Verdict check_list(Reading& r) {
    take_one_letter_argument(r);
    bool range = take_numbers(r, true);
    if (r.decision.arguments.number == 0) return Verdict::invalid_command;
    return range ? Verdict::proceed_range : Verdict::proceed;
}

Verdict check_log_list(Reading& r) {
    take_one_letter_argument(r);
    take_numbers(r, false);
    return Verdict::proceed;
}

Verdict check_menu_level(Reading& r) {
    const char* levels[] = {"A", "B", "C"};
    r.decision.menu_level = levels[first_letter(r) - '1'];
    return Verdict::proceed;
}

// A board letter: the board becomes the current one, and the line is read on it.
Verdict check_board_letter(Reading& r) {
    r.decision.board = r.board = first_letter(r);
    return Verdict::proceed;
}

// What a command line must look like to reach a row's handler.
enum class Shape {
    letters,     // its first letter (either case) is one of the row's letters
    word,        // it begins with the row's two letters (either case)
    bare_word,   // the same, and the line end follows; any more on the line: nothing
    exact_line,  // it is the row's text and its line end
};

// Check and proceed: what the line looks like, the check that takes its arguments (nullptr:
// there are none, the handler proceeds), the handler by the board, and for R and F the
// handler of the range form n,m.
struct CommandRow {
    Shape shape;
    const char* text;
    Verdict (*check)(Reading& r);
    OnBoards on;
    OnBoards range_on = all(nullptr);
};

// SP comes before the board prefix: "SP JA1ABC" never names board S.
constexpr CommandRow kMailTo = {Shape::word, "SP", check_mail_to, all(mail_send)};

// Read top to bottom, the first row that matches decides: board, menu and macro words
// come before the two-letter words of the lists, so CK never selects board C, MR never
// board M, AT never board A, FT/FC/FA/FN/FX never reach F and RX/RN never reach R.
constexpr CommandRow kCommands[] = {
    {Shape::letters, kPlainBoardLetters, check_board_letter, all(nullptr)},
    {Shape::letters, "U", check_board_letter, all(show_user_board_notice)},
    {Shape::bare_word, "AT", nullptr, all(set_login_macro)},
    {Shape::letters, "A", check_board_letter, all(nullptr)},
    {Shape::word, "CK", check_sent_list, all(sent_mail_list)},
    {Shape::word, "MR", check_reread, all(reread_sent_mail)},
    {Shape::letters, "M", check_board_letter, all(show_mail_board_notice)},
    {Shape::letters, "C", check_board_letter, all(nullptr)},
    {Shape::letters, "123", check_menu_level, all(nullptr)},
    {Shape::word, "FT", check_title_search, all(search_titles_for_argument)},
    {Shape::word, "FC", check_call_search, all(search_call_for_argument)},
    {Shape::bare_word, "RX", nullptr, all(read_new_all_boards)},
    {Shape::bare_word, "RN", nullptr, {show_new_profiles, mail_read_new, message_read_new}},
    {Shape::letters,
     "R",
     check_read,
     {show_user_profile, mail_read, message_read},
     {show_profile_range, mail_read_range, message_read_range}},
    {Shape::letters, "W", check_write, {edit_own_entry, mail_send, message_post}},
    {Shape::exact_line,
     " w ",
     check_station_write,
     {show_invalid_command, mail_send, message_post}},
    {Shape::letters, "K", check_delete, {delete_user, mail_message_delete, message_delete}},
    {Shape::bare_word, "FA", nullptr, {list_all_users, list_all, list_all_bulletins}},
    {Shape::bare_word, "FN", nullptr, {list_new_users, list_new, list_new}},
    {Shape::bare_word, "FX", nullptr, all(scan_new_all_boards)},
    {Shape::letters,
     "F",
     check_list,
     {list_last_users, list_last, list_last},
     {list_user_range, list_range, list_range}},
    {Shape::letters, "L", check_log_list, all(list_access_log)},
    {Shape::letters, "H", nullptr, all(show_help)},
};

bool row_matches(const CommandRow& row, const Reading& r) {
    switch (row.shape) {
        case Shape::letters:
            return one_of(row.text, first_letter(r));
        case Shape::word:
        case Shape::bare_word:
            return begins_with_word(r, row.text);
        case Shape::exact_line: {
            std::size_t length = std::strlen(row.text);
            return std::strncmp(r.line, row.text, length) == 0 && r.length == length + 1;
        }
    }
    return false;
}

Verdict check_row(const CommandRow& row, Reading& r) {
    if (row.shape == Shape::bare_word && r.length != 3) return Verdict::ignore;
    return row.check ? row.check(r) : Verdict::proceed;
}

Handler handler_of(const CommandRow& row, Verdict verdict, char letter) {
    switch (verdict) {
        case Verdict::proceed:
            return by_board(row.on, letter);
        case Verdict::proceed_range:
            return by_board(row.range_on, letter);
        case Verdict::ignore:
            return nullptr;
        case Verdict::invalid_command:
            return show_invalid_command;
        case Verdict::invalid_call:
            return show_invalid_call;
        case Verdict::delete_refused:
            return show_delete_refused;
        case Verdict::write_denied:
            return refuse_write;
    }
    return nullptr;
}

Decision decide_by(const CommandRow& row, Reading& r) {
    Verdict verdict = check_row(row, r);
    r.decision.handler = handler_of(row, verdict, r.board);
    return r.decision;
}

// B D R 5 selects D: the prefix is taken once, and the rest is dispatched as it stands.
void take_board_prefix(Reading& r) {
    if (r.length <= 2 || r.line[1] != ' ') return;
    char letter = first_letter(r);
    if (!one_of(kPrefixLetters, letter)) return;
    r.decision.prefix_board = r.board = letter;
    r.line += 2;
    r.length -= 2;
}

}  // namespace

Decision decide_command() {
    Reading r = start_reading();
    if (row_matches(kMailTo, r)) return decide_by(kMailTo, r);
    take_board_prefix(r);
    for (const CommandRow& row : kCommands)
        if (row_matches(row, r)) return decide_by(row, r);
    r.decision.handler = show_invalid_command;
    return r.decision;
}

}  // namespace zorvik
