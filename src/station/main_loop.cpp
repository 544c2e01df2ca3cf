// Start-up and the port-polling main loop: bring the station up, open the ports, stand by
// until a caller is accepted, serve the session, close and restart the TNCs, start over.
#include <cstdint>

#include "actions/actions.hpp"
#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "logs/logs.hpp"
#include "platform/platform.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"
#include "station/station.hpp"
#include "tnc/tnc.hpp"
#include "users/users.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {
namespace {

// One stop bit, eight data bits, no parity: 0x0008 | 0x40 | 0x0C | 0x01.
std::uint16_t build_serial_mode_word() {
    std::uint16_t word = 0x0008;
    word |= 0x40;
    word |= 0x0C;
    word |= 0x01;
    return word;
}

bool caller_is_sysop_class() {
    return caller.caller_is_sysop == "Y" || caller.caller_is_sysop_ssid == "Y";
}

void warn_missing_sysop_constants() {
    std::int32_t k1, k2, k3;
    if (sysop_constants(k1, k2, k3)) return;
    console_print_weighted(platform::LineWeight::warning, ZORVIK_RED
                           "DEF_30..DEF_32 (sysop pass-number constants) are not set: the sysop "
                           "challenge accepts no answer" ZORVIK_NORMAL "\n");
}

void start_up() {
    platform::console().clear_screen();
    reset_idle_timer();
    read_definition_file();
    read_lifetime_file();
    read_message_file();
    std::uint16_t mode_word = build_serial_mode_word();
    for (int port = 0; port < platform::kChannels; ++port)
        if (port_enabled(port)) platform::serial_initialise(port, mode_word);
    save_function_keys();
    platform::console().show_key_line(false);
    program_function_keys();
    read_tnc_file();
    platform::notify_state(platform::RunState::starting, "setting up the TNCs");
    setup_tncs();
    setup_console();
    warn_missing_sysop_constants();
}

// Serves a refused caller: the screen that says why, then the disconnect.
void refuse_caller(int verdict) {
    if (verdict == kSysopPassWrong)
        send_access_denied_screen();
    else if (verdict == kCallRefused)
        send_refused_call_screen();
    else
        send_invalid_call_screen();
    disconnect_caller();
}

// Polls the three ports until a caller is accepted.
void stand_by() {
    for (;;) {
        for (int p = 0; p < platform::kChannels; ++p) {
            traffic.current_port = static_cast<std::int16_t>(p);
            poll_port_line();
            if (!connect_check()) continue;
            int verdict = handshake();
            if (verdict == kCallerAccepted) return;
            if (verdict == kLinkAlreadyGone) continue;
            refuse_caller(verdict);
        }
        serve_sysop_key();
        if (check_idle_time()) restart_station();
        expire_by_lifetimes();
        const AtRest standing_by;
        platform::idle();
    }
}

// The service manager's status line names who has the board.
void tell_caller_served() {
    Text<64> status;
    status.format("caller %s on port %d", caller.caller_call.c_str(), traffic.current_port + 1);
    platform::notify_state(platform::RunState::serving, status);
}

void serve_session() {
    tell_caller_served();
    ports_busy();
    session_init();
    send_opening_banner();
    if (caller_is_sysop_class()) {
        ask_last_access();
    } else {
        if (caller.caller_is_pass_call == "Y") wait_for_text("cmd:");
        user_login();
    }
    if (access_interval_ok() || caller.new_user == 1) {
        // A caller who left during the banner or the lookup has no visit: no notices, no
        // command cycle, no end-of-visit record. Nothing read a line from a known caller
        // since the handshake, so the carrier is looked at here, but only while the caller
        // is still held: one let go at a question (the hold time at the name or the
        // last-access question) stays gone, though the link is still up.
        if (session.connected == 1) carrier_poll();
        if (session.connected == 1) {
            show_opening_notices();
            mail_count_notice();
            if (!caller_is_sysop_class() && caller.new_user != 1) offer_login_macro();
            while (session.command_line[0] != 'Q' && session.command_line[0] != 'q')
                run_command_cycle();
            end_of_visit();
        }
        send_farewell_summary();
    } else {
        send_too_soon_screen();
    }
    disconnect_caller();
    close_ports();
    restart_tncs();
    pause_seconds(3);
    ports_ready();
}

}  // namespace

void end_of_visit() {
    if (caller_is_sysop_class()) {
        read_clock();
        caller.logout_date = clock_state.date_now;
        caller.logout_time = clock_state.time_now;
        visit_duration();
        return;
    }
    logout_update();
    access_log_append();
}

void run_station() {
    start_up();
    for (;;) {
        open_ports();
        platform::notify_state(platform::RunState::standing_by, "standing by");
        stand_by();
        serve_session();
    }
}

}  // namespace zorvik
