// Carrying out a decided command: the board prefix taken off the line, the boards
// entered, the menu level and the arguments set, then the handler; and the interpreter's
// own doings that the table's rows name beside the handlers of the rooms below.
#include "config/config.hpp"
#include "core/core.hpp"
#include "logs/logs.hpp"
#include "messages/messages.hpp"
#include "screens/screens.hpp"
#include "session/interpreter.hpp"
#include "session/session.hpp"
#include "tnc/tnc.hpp"

namespace zorvik {

void carry_out(const Decision& decision) {
    if (decision.prefix_board) {
        enter_board(decision.prefix_board);
        session.command_line.assign(session.command_line.c_str() + 2);
    }
    if (decision.board) enter_board(decision.board);
    if (decision.menu_level) session.menu_level = decision.menu_level;
    each_argument(decision.arguments,
                  [](auto& in_session, const auto& decided) { in_session = decided; });
    if (decision.handler) decision.handler();
}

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

void reread_sent_mail() {
    sent_mail_reread();
    enter_board('M');
    show_mail_board_notice();
}

void list_all_bulletins() {
    show_list_all_notice();
    list_all();
}

void list_access_log() {
    access_log_list();
    show_log_notice();
}

void search_titles_for_argument() {
    search_titles(session.command_argument);
}

void search_call_for_argument() {
    search_call(session.command_argument);
}

}  // namespace zorvik
