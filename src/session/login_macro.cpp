// The login macro: AT stores a list of commands in the caller's user record, and the
// session start offers to run them through the command cycle as if typed.
#include <cstring>

#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "records/records.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"
#include "users/users.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {

LoginMacroState login_macro_state;

void reset_login_macro_state() {
    login_macro_state = LoginMacroState{};
}

namespace {

// The record field holds 50 bytes: the macro and its closing asterisk.
constexpr std::size_t kLongestMacro = 49;

void read_own_record(const char* failure_code, bool path_line) {
    open_user_index(failure_code, path_line);
    read_user_record(caller.user_record_no - 1);
}

void show_stored_macro() {
    const char* text = user_record.macro_text.c_str();
    const char* end = std::strchr(text, '*');
    std::size_t n = end ? static_cast<std::size_t>(end - text) : std::strlen(text);
    traffic.buff.format(ZORVIK_YELLOW "%s" ZORVIK_CYAN, message_text(222));
    traffic.buff.append(text, n);
    traffic.buff.append_format(ZORVIK_YELLOW "%s" ZORVIK_NORMAL, message_text(223));
    send_line(traffic.buff);
    send_blank_line();
}

// The answer becomes the macro: at most 49 characters and the asterisk; an empty answer
// leaves the asterisk alone and switches the offer off.
void store_macro_answer() {
    const std::size_t n = answer_length();
    user_record.macro_flag = n == 0 ? "N" : "Y";
    user_record.macro_text.assign_whole(traffic.line_buffer, n < kLongestMacro ? n : kLongestMacro);
    user_record.macro_text.append('*');
}

// The restricted-read logoff ends the visit and leaves its own next cycle without a read.
bool logoff_during_item() {
    return session.skip_next_read == 1 &&
           (session.command_line[0] == 'Q' || session.command_line[0] == 'q');
}

// Each item up to a comma or the asterisk runs as a command line ending in a carriage
// return; an item without its separator is not run.
bool run_macro_items(const char* macro) {
    Text<256> item;
    for (const char* p = macro; *p != '\0'; ++p) {
        if (*p != ',' && *p != '*') {
            item.append(*p);
            continue;
        }
        traffic.line_buffer.format("%s\r", item.c_str());
        traffic.buff.format(ZORVIK_RED " MACRO>%s" ZORVIK_NORMAL "\n", traffic.line_buffer.c_str());
        console_print(traffic.buff);
        run_command_cycle();
        if (logoff_during_item()) return false;
        item.clear();
        if (*p == '*') break;
    }
    return true;
}

void return_to_board_b() {
    session.command_line = "B";
    board.board_letter = "B";
    board.current_board_title.assign_whole(setting(11));
    select_board();
}

}  // namespace

void set_login_macro() {
    if (caller.user_record_no < 1) {
        show_invalid_command();
        return;
    }
    Text<9> remembered = board.board_letter;
    read_own_record("\a***07-318", true);
    for (int n = 217; n <= 221; ++n) send_yellow_line(n, 1);
    if (user_record.macro_flag[0] == 'Y') show_stored_macro();
    send_yellow_prompt(message_text(224));
    read_answer({.end = AnswerEnd::cr});
    console_print("\n");
    bool answered = session.connected == 1;
    if (answered) {
        console_print(traffic.line_buffer);
        if (check_access_time()) {
            end_visit_by_access_time();
            answered = false;
        }
    }
    if (answered) {
        store_macro_answer();
        write_user_record(caller.user_record_no - 1);
    }
    close_record_file();
    board.board_letter = remembered;
    if (answered) send_yellow_line(225, 1);
}

void offer_login_macro() {
    if (caller.user_record_no < 1 || caller.new_user == 1 || caller.caller_is_sysop.equals("Y") ||
        caller.caller_is_sysop_ssid.equals("Y"))
        return;
    Text<9> remembered = board.board_letter;
    read_own_record("\a***07-463", true);
    close_record_file();
    if (user_record.macro_flag.equals("Y") && ask_macro_run() == 1) {
        show_macro_notice();
        run_login_macro();
    }
    board.board_letter = remembered;
}

int ask_macro_run() {
    send_yellow_prompt(message_text(226));
    const Asking run{
        .echo = Echo::line, .while_there = true, .end = AnswerEnd::cr, .timing = Timing::visit};
    const Answered answer = read_answer(run);
    if (answer == Answered::gone) return 0;
    if (answer == Answered::time_up) {
        session.macro_running = 0;
        return 0;
    }
    char first = traffic.line_buffer[0];
    session.macro_running = first != 'N' && first != 'n' ? 1 : 0;
    return session.macro_running;
}

void run_login_macro() {
    read_own_record("\a***07-530", false);
    close_record_file();
    // Items that read user records overwrite the record buffer: the macro runs from a copy.
    std::memset(login_macro_state.macro, 0, sizeof login_macro_state.macro);
    std::memcpy(login_macro_state.macro, user_record.macro_text.c_str(),
                user_record.macro_text.size());
    traffic.line_buffer.clear();
    traffic.buff.clear();
    traffic.buff.format(ZORVIK_RED " MACRO_LIST>>%s" ZORVIK_NORMAL "\n", login_macro_state.macro);
    console_print(traffic.buff);
    bool completed = run_macro_items(login_macro_state.macro);
    session.macro_running = 0;
    if (!completed) return;  // the logoff's "Q" stands
    send_yellow_line(227, 1);
    return_to_board_b();
}

}  // namespace zorvik
