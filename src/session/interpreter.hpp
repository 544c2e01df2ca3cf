// The command interpreter's own pieces, for the room's files and its tests: the decision
// which handler a command line reaches, and carrying that decision out.
#pragma once

#include <cstdint>

namespace zorvik {

// Where a command line leads. Deciding sets the arguments (command_number, range_from,
// range_to, command_argument, mail_addressee, mail_to_given), the board and the menu
// level; carrying out shows and calls.
enum class Command {
    nothing,              // AT, RX, RN, FA, FN, FX with more than the line end; K 0
    board_selected,       // a board letter: nothing is shown
    user_board,           // U: the user-board notice
    mail_board,           // M: the mail-board notice
    menu_level,           // 1, 2, 3
    invalid_command,      // MSG_126
    invalid_call,         // SP with a call sign of the wrong length
    delete_refused,       // K forbidden by kill_by_all
    write_denied,         // W by the sysop_call_ssid station, " w " by anyone else
    mail_send,            // SP (addressee given) and W on M (addressee asked)
    set_login_macro,      // AT
    sent_mail_list,       // CK on M
    sent_mail_reread,     // MR on M, then the mail board
    search_titles,        // FT
    search_call,          // FC on U
    read_new_all_boards,  // RX
    scan_new_all_boards,  // FX
    show_new_profiles,    // RN on U
    mail_read_new,        // RN on M
    message_read_new,     // RN elsewhere
    show_user_profile,    // R n on U
    show_profile_range,   // R n,m on U
    mail_read,            // R n on M
    mail_read_range,      // R n,m on M
    message_read,         // R n elsewhere
    message_read_range,   // R n,m elsewhere
    edit_own_entry,       // W on U
    message_post,         // W elsewhere
    delete_user,          // K n on U
    mail_message_delete,  // K n on M
    message_delete,       // K n elsewhere
    list_all_users,       // FA on U
    list_all_mail,        // FA on M
    list_all_board,       // FA elsewhere: the list-all notice first
    list_new_users,       // FN on U
    list_new,             // FN elsewhere
    list_last_users,      // F n on U
    list_user_range,      // F n,m on U
    list_last,            // F n elsewhere
    list_range,           // F n,m elsewhere
    access_log_list,      // L, then the log notice
    show_help,            // H
};

// Decides the command in session.command_line (taking a board prefix off it).
Command decide_command();
void carry_out(Command command);

}  // namespace zorvik
