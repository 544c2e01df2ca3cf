// The command interpreter's own pieces, for the room's files and its tests: deciding where
// a command line leads, which changes nothing, and carrying that decision out.
#pragma once

#include <cstdint>

#include "core/core.hpp"

namespace zorvik {

// A command's doing: it finds its arguments in the session.
using Handler = void (*)();

// The session's arguments as the handler will find them: what the line sets, and the rest
// as the last command left them (a handler may look at a value the line did not set).
struct CommandArguments {
    Text<256> argument;  // session.command_argument
    std::int32_t number = 0, from = 0, to = 0;
    Text<10> addressee;
    std::int16_t mail_to_given = 0;
};

// Each argument in the session beside its place in the decision: deciding starts from the
// session's, carrying out sets them back.
template <class Arguments, class Each>
void each_argument(Arguments& a, Each each) {
    each(session.command_argument, a.argument);
    each(session.command_number, a.number);
    each(session.range_from, a.from);
    each(session.range_to, a.to);
    each(session.mail_addressee, a.addressee);
    each(session.mail_to_given, a.mail_to_given);
}

// Where a command line leads, in the order the doing takes it: the board prefix is taken
// off the line, the boards are entered, the menu level and the arguments set, then the
// handler runs.
struct Decision {
    char prefix_board = '\0';          // "B D R 5": B, entered, and the line is "D R 5"
    char board = '\0';                 // a board letter's own board ("D R 5": D)
    const char* menu_level = nullptr;  // 1, 2, 3: "A", "B", "C"
    CommandArguments arguments;
    Handler handler = nullptr;  // nullptr: nothing more is done
};

// Decides the command in session.command_line from the line, the current board, the
// caller and the settings; nothing is changed.
Decision decide_command();
void carry_out(const Decision& decision);

// The interpreter's own doings, beside the notices of screens/ and the handlers of the
// rooms below.
void refuse_write();                // W by the sysop_call_ssid station, " w " by anyone else
void reread_sent_mail();            // MR: the sent mail, then the mail board
void list_all_bulletins();          // FA on a message board: the list-all notice first
void list_access_log();             // L: the log, then the log notice
void search_titles_for_argument();  // FT
void search_call_for_argument();    // FC

}  // namespace zorvik
