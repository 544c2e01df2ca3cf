// The caller's life cycle: who connected (the TNC's link report), the caller's standing by
// the settings, the pass-number questions, the per-session reset, and the disconnect.
#include <cstdint>
#include <cstring>

#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "records/records.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"
#include "station/station.hpp"
#include "tnc/tnc.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {
namespace {

const char* const kPassPrompt = "※ パス・ナンバ－は？　→";
const char* const kPassAccepted = "※ チェック　ＯＫ！";
const char* const kLastAccessPrompt = "※ 前回アクセスは？　(YY/MM/DD HH:MM:SS) → ";

// Call-sign comparison over at most n bytes; an empty setting matches nothing, so an unset
// setting never gives a blank or unknown call sign a standing.
bool call_matches(const char* setting_value, const char* call, std::size_t n) {
    if (setting_value[0] == '\0') return false;
    return std::strncmp(setting_value, call, n) == 0;
}

bool matches_any(const char* call, const char* a, const char* b, const char* c) {
    return call_matches(a, call, 6) || call_matches(b, call, 6) ||
           (c != nullptr && call_matches(c, call, 6));
}

// Call signs name files (records, mailboxes, profiles): only letters, digits and "-".
bool starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Set by read_caller_call when the TNC reported no link any more.
bool link_was_gone = false;

}  // namespace

void read_caller_call() {
    drain_port();
    send_char(traffic.current_port, kCtrlQ);
    send_break_command("C");
    // The TNC answers with its link state; a link that is already gone reads DISCONNECTED.
    link_was_gone = wait_for_either("CONNECTED to ", "DISCONNECTED") != 1;
    if (link_was_gone) {
        caller.caller_call.clear();
        session.connected = 0;
        drain_port();
        return;
    }
    read_line();
    // The call sign ends at the first blank or line end: "JA1AB VIA JR1XYZ" is JA1AB.
    const char* line = traffic.line_buffer.c_str();
    std::size_t n = 0;
    while (n < 9 && line[n] != '\0' && line[n] != ' ' && line[n] != '\r' && line[n] != '\n') ++n;
    caller.caller_call.assign(line, n);
    drain_port();
    show_status();
}

int sysop_pass_check() {
    read_clock();
    int minute = clock_field(clock_state.time_now, 3);
    int second = clock_field(clock_state.time_now, 6);
    std::int32_t k1 = 0, k2 = 0, k3 = 0;
    bool have_constants = sysop_constants(k1, k2, k3);
    Text<16> expected;
    expected.format("%d", static_cast<int>(sysop_pass_number(minute, second, k1, k2, k3)));

    return_to_converse(2);
    ask_line(kPassPrompt, Echo::hidden);
    if (!have_constants || !starts_with(traffic.line_buffer, expected)) return 0;
    send_coloured_line(ZORVIK_YELLOW, kPassAccepted);
    caller.caller_is_sysop = "Y";
    pause_seconds(1);
    return 1;
}

int pass_call_check() {
    return_to_converse(2);
    ask_line(kPassPrompt, Echo::hidden);
    const char* answer = traffic.line_buffer.c_str();
    // An empty pass number accepts no answer: a login the operator named stays closed.
    auto passes = [&](int n) {
        return caller.caller_call.equals(pass_call(n)) && pass_number(n)[0] != '\0' &&
               starts_with(answer, pass_number(n));
    };
    if (passes(1) || passes(2)) {
        send_coloured_line(ZORVIK_YELLOW, kPassAccepted);
        caller.caller_is_pass_call = "Y";
        pause_seconds(1);
        return 1;
    }
    send_access_denied_screen();
    disconnect_caller();
    return 0;
}

int handshake() {
    caller.caller_is_sysop = "N";
    caller.caller_is_sysop_ssid = "N";
    caller.caller_is_privileged = "N";
    caller.caller_is_pass_call = "N";
    read_caller_call();
    if (link_was_gone) return kLinkAlreadyGone;
    const char* call = caller.caller_call.c_str();
    // The call sign names the caller's files (profile, mailbox, log) later on.
    if (!call_names_file(call)) return kCallNotAcceptable;
    if (call_matches(sysop_call_ssid(), call, 9)) {
        caller.caller_is_sysop_ssid = "Y";
        caller.caller_call.truncate(6);
        return kCallerAccepted;
    }
    caller.caller_call.truncate(6);
    call = caller.caller_call.c_str();
    if (call_matches(sysop_call(), call, 6))
        return sysop_pass_check() ? kCallerAccepted : kSysopPassWrong;
    if (matches_any(call, privileged_call(1), privileged_call(2), privileged_call(3))) {
        caller.caller_is_privileged = "Y";
        return kCallerAccepted;
    }
    if (matches_any(call, pass_call(1), pass_call(2), nullptr)) {
        pass_call_check();
        return kCallerAccepted;
    }
    if (matches_any(call, refused_call(1), refused_call(2), refused_call(3))) return kCallRefused;
    char first = call[0];
    bool shape = first == 'J' || first == 'j' || first == '7' || first == '8';
    return shape && std::strlen(call) >= 4 ? kCallerAccepted : kCallNotAcceptable;
}

void session_init() {
    bool sysop = caller.caller_is_sysop == "Y" || caller.caller_is_sysop_ssid == "Y";
    session.menu_level = sysop ? "C" : (caller.caller_is_privileged == "Y" ? "B" : "A");
    session.command_line = "B";
    board.board_letter = "B";
    board.current_board_title.assign_whole(setting(11));
    board.message_file_name = setting(56);
    board.message_dir_name = setting(36);
    board.message_index_name = setting(76);
    session.end_reason = "NORMAL END  ";
    session.macro_running = 0;
    session.hold_time_over = 0;
    session.skip_next_read = 0;
    session.access_time_over = 0;
    caller.new_user = 0;
    session.link_lost = 0;
    traffic.echo_filter = 1;
    caller.user_record_no = 0;
    // A visit that never reaches its end (a pass number answered wrongly) still gets the
    // closing summary: it must not show the previous caller's log-out and visit length.
    caller.logout_date.clear();
    caller.logout_time.clear();
    reset_visit_times();
    reset_hold_timer();
}

void ask_last_access() {
    if (caller.caller_is_sysop == "Y") wait_for_text("cmd:");
    ask_line(kLastAccessPrompt, Echo::spaced);
    const char* line = traffic.line_buffer.c_str();
    switch (std::strlen(line)) {
        case 1:
            read_clock();
            caller.last_access_date = clock_state.date_now;
            caller.last_access_time = "00:00:00";
            break;
        case 9:
            caller.last_access_date.assign(line, 8);
            caller.last_access_time = "00:00:00";
            break;
        case 18:
            caller.last_access_date.assign(line, 8);
            caller.last_access_time.assign(line + 9, 8);
            break;
        default:
            read_clock();
            caller.last_access_date = clock_state.date_now;
            caller.last_access_time = clock_state.time_now;
            break;
    }
}

void disconnect_caller() {
    send_break_command("D");
    wait_for_text("*** DISCONNECTED");
    console_print(ZORVIK_RED "[DISCONNECTED]" ZORVIK_NORMAL);
    console_print("\n");
    console_print("\a\n\a\n");
    console_print("\n");
    clear_echo();
    session.connected = 0;
    show_status();
    show_previous_stations();
    reset_idle_timer();
}

}  // namespace zorvik
