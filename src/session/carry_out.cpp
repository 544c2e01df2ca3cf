// Carrying out a decided command: the interpreter's own notices, and the handlers of the
// user registry, the message base, the logs, the help and the searches.
#include "config/config.hpp"
#include "core/core.hpp"
#include "logs/logs.hpp"
#include "messages/messages.hpp"
#include "screens/screens.hpp"
#include "session/interpreter.hpp"
#include "session/session.hpp"
#include "tnc/tnc.hpp"
#include "users/users.hpp"

namespace zorvik {
namespace {

// The refusal sent Ctrl-C, which leaves the TNC's "cmd:" on its way to the station; it is
// taken here so that it does not become part of the caller's next line. The link stays;
// the next cycle sees the carrier again.
void refuse_write() {
    send_access_denied_screen();
    wait_for_text("cmd:");
    // Clearing connected only marks this cycle as over. Every new cycle polls the carrier before
    // it tests the flag.
    session.connected = 0;
}

// MR is decided only while M is the current board, so the caller ends on the board where the
// command was given, with its notice shown after the reread.
void mail_board_after_reread() {
    enter_board('M');
    show_mail_board_notice();
}

// The interpreter's own answers; false for a command that belongs to a handler.
bool carry_out_own(Command command) {
    switch (command) {
        // Nothing is left to do here: select_named_board has already entered the board and
        // decide_menu_level has stored the level. Command::nothing also covers a two-letter word
        // with more behind it ("RN5") and a K whose number is 0, both passed over without an
        // answer.
        case Command::nothing:
        case Command::board_selected:
        case Command::menu_level:
            return true;
        case Command::user_board:
            show_user_board_notice();
            return true;
        case Command::mail_board:
            show_mail_board_notice();
            return true;
        case Command::invalid_command:
            show_invalid_command();
            return true;
        // Comes from SP when the addressee, blanks removed, is not 5 or 6 characters long: "SP
        // JA1" leaves "JA1", 3 characters, and mail_send is never reached.
        case Command::invalid_call:
            show_invalid_call();
            return true;
        case Command::delete_refused:
            show_delete_refused();
            return true;
        // Either W from the sysop_call_ssid station or " w " from any other station.
        case Command::write_denied:
            refuse_write();
            return true;
        // False sends the command on to the handler groups in carry_out.
        default:
            return false;
    }
}

void carry_out_message_base(Command command) {
    switch (command) {
        // Reached by SP from any board, with mail_addressee filled and mail_to_given set to 1, and
        // by W or " w " on board M, where mail_to_given is still the 0 set at the start of the
        // cycle.
        case Command::mail_send:
            mail_send();
            break;
        case Command::read_new_all_boards:
            read_new_all_boards();
            break;
        case Command::scan_new_all_boards:
            scan_new_all_boards();
            break;
        case Command::mail_read_new:
            mail_read_new();
            break;
        case Command::message_read_new:
            message_read_new();
            break;
        case Command::mail_read:
            mail_read();
            break;
        // For "R3,7" range_from and command_number are 3 and range_to is 7. Dispatch tests only
        // the first number, so range_to arrives as typed.
        case Command::mail_read_range:
            mail_read_range();
            break;
        case Command::message_read:
            message_read();
            break;
        case Command::message_read_range:
            message_read_range();
            break;
        case Command::message_post:
            message_post();
            break;
        case Command::mail_message_delete:
            mail_message_delete();
            break;
        case Command::message_delete:
            message_delete();
            break;
        case Command::list_all_mail:
            list_all();
            break;
        // The same list_all as for mail; only the notice ahead of it differs, which is why FA has
        // two commands.
        case Command::list_all_board:
            show_list_all_notice();
            list_all();
            break;
        case Command::list_new:
            list_new();
            break;
        case Command::list_last:
            list_last();
            break;
        case Command::list_range:
            list_range();
            break;
        default:
            break;
    }
}

// The command table yields these only while U is the current board; the same letters elsewhere
// lead to the message base.
void carry_out_user_area(Command command) {
    switch (command) {
        case Command::show_new_profiles:
            show_new_profiles();
            break;
        case Command::show_user_profile:
            show_user_profile();
            break;
        case Command::show_profile_range:
            show_profile_range();
            break;
        case Command::edit_own_entry:
            edit_own_entry();
            break;
        case Command::delete_user:
            delete_user();
            break;
        case Command::list_all_users:
            list_all_users();
            break;
        case Command::list_new_users:
            list_new_users();
            break;
        case Command::list_last_users:
            list_last_users();
            break;
        case Command::list_user_range:
            list_user_range();
            break;
        default:
            break;
    }
}

void carry_out_others(Command command) {
    switch (command) {
        case Command::set_login_macro:
            set_login_macro();
            break;
        case Command::sent_mail_list:
            sent_mail_list();
            break;
        case Command::sent_mail_reread:
            sent_mail_reread();
            mail_board_after_reread();
            break;
        // The argument has lost its blanks: "FT NEW RIG" searches for "NEWRIG".
        case Command::search_titles:
            search_titles(session.command_argument);
            break;
        case Command::search_call:
            search_call(session.command_argument);
            break;
        // L works on every board and its number is not checked, so access_log_list also gets a 0.
        case Command::access_log_list:
            access_log_list();
            show_log_notice();
            break;
        case Command::show_help:
            show_help();
            break;
        default:
            break;
    }
}

}  // namespace

// Each command has a case in just one group and the others ignore it, so at most one handler runs
// and the order of the three calls does not matter. A new Command value without a case would be
// dropped silently.
void carry_out(Command command) {
    if (carry_out_own(command)) return;
    carry_out_message_base(command);
    carry_out_user_area(command);
    carry_out_others(command);
}

}  // namespace zorvik
