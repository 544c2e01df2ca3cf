// The sysop's keys (ESC, F1 to F5) and the opening and closing of the TNCs for callers
// around every session.
#include <cstdint>
#include <cstring>

#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "platform/platform.hpp"
#include "station/station.hpp"
#include "tnc/tnc.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {
namespace {

struct KeyTables {
    std::uint8_t saved[platform::kKeyTableSize] = {};
    bool shutting_down = false;  // F3's goodbyes are under way
};
KeyTables key_tables;

void send_cr() {
    send_char(traffic.current_port, kCr);
}

void key_interrupt_notice(int key) {
    console_print("\a\a\n");
    Text<64> notice;
    notice.format(ZORVIK_RED "★ FUNCTION <%d> KEY INTERRUPT ★" ZORVIK_NORMAL "\n", key);
    console_print_weighted(platform::LineWeight::notice, notice);
}

// Cuts off the current caller from F1. clear_tnc_link returns only after the TNC has answered
// "DISCONNECTED" and "cmd:", and only then is the session marked as ended.
void cut_caller_off() {
    key_interrupt_notice(1);
    drain_port();
    send_char(traffic.current_port, kCtrlC);
    send_cr();
    clear_tnc_link();
    // When the key is served inside read_line's wait, caller_still_there sees this zero straight
    // afterwards, sets link_lost and ends the read.
    session.connected = 0;
    clear_echo();
}

// A shutdown text command ("BT " or "DT ") with the port's decorated item, shown and sent.
void send_shutdown_text(const char* command, int item) {
    // decorated_param reuses one static buffer, so its text is copied into traffic.buff before the
    // next call can overwrite it.
    traffic.buff.format("%s%s", command, decorated_param(traffic.current_port, item));
    console_print(traffic.buff);
    console_print("\n");
    tnc_command(traffic.buff, "was");
}

[[noreturn]] void shut_down() {
    key_tables.shutting_down = true;
    key_interrupt_notice(3);
    for (int port = 0; port < platform::kChannels; ++port) {
        if (!port_enabled(port)) continue;
        traffic.current_port = static_cast<std::int16_t>(port);
        enter_tnc_command_mode();
        // Items 4 and 6 replace the BT and DT texts that set-up sent from items 3 and 5.
        send_shutdown_text("BT ", 4);
        send_shutdown_text("DT ", 6);
        traffic.buff = "CMSGDISC ON";
        console_print(traffic.buff);
        console_print("\n");
        // Sent without waiting for an answer; the loop goes straight on to the next port or to the
        // exit.
        send_tnc_command(traffic.buff);
    }
    exit_station();
}

void switch_echo_filter() {
    console_print_weighted(platform::LineWeight::notice,
                           ZORVIK_RED "★ FUNCTION <5> KEY INTERRUPT ★" ZORVIK_NORMAL "\n");
    if (traffic.echo_filter == 1) {
        traffic.echo_filter = 0;
        console_print("\a\a\a\n");
        show_echo_filter(false);
    } else {
        traffic.echo_filter = 1;
        console_print("\a\a\a");
        show_echo_filter(true);
    }
}

// The codes the programmed keys produce: F1..F5, then the editing keys.
void build_station_key_table(std::uint8_t table[platform::kKeyTableSize]) {
    std::memset(table, 0, platform::kKeyTableSize);
    const std::uint8_t function_codes[5] = {0x04, 0x12, 0x0D, 0x14, 0x05};
    // Each function key has a 16-byte slot holding one code, and the zeros around it come from the
    // memset: the second code, 0x12, lands at offset 16 and the fifth at 64.
    for (int i = 0; i < 5; ++i) table[i * 16] = function_codes[i];
    const std::uint8_t editing_codes[11] = {0x15, 0x19, 0x04, 0x05, 0x0B, 0x01,
                                            0x0C, 0x0A, 0x1A, 0x1C, 0x00};
    // The editing keys start at offset 320 in 6-byte steps, so the eleventh is written at 320 + 60
    // = 380 and the table must be longer than that.
    for (int i = 0; i < 11; ++i) table[20 * 16 + i * 6] = editing_codes[i];
}

// Leaves current_port on the last enabled port. The action is a plain function pointer and can
// capture nothing, so callers hand over their command in traffic.buff, which the action must leave
// unchanged for the next port.
void for_each_enabled_port(void (*action)(int port)) {
    for (int port = 0; port < platform::kChannels; ++port) {
        if (!port_enabled(port)) continue;
        traffic.current_port = static_cast<std::int16_t>(port);
        action(port);
    }
}

}  // namespace

void save_function_keys() {
    platform::console().read_key_table(key_tables.saved);
}

void program_function_keys() {
    std::uint8_t table[platform::kKeyTableSize];
    build_station_key_table(table);
    platform::console().write_key_table(table);
}

void restore_function_keys() {
    platform::console().write_key_table(key_tables.saved);
}

void sysop_key() {
    switch (platform::console().read_key()) {
        case platform::kKeyEsc:
            // Needs no break, because exit_station never returns; the same holds for shut_down
            // under F3.
            exit_station();
        case platform::kKeyF1:
            cut_caller_off();
            break;
        case platform::kKeyF2:
            key_interrupt_notice(2);
            platform::chain("reset.com");
            // Should chain return, this break keeps F2 from falling through into the F3 shutdown.
            break;
        case platform::kKeyF3:
            shut_down();
        case platform::kKeyF4:
            key_interrupt_notice(4);
            platform::chain("TRM_MODE.EXE");
            break;
        case platform::kKeyF5:
            switch_echo_filter();
            break;
        default:
            break;
    }
}

// The operating system's stop request does what its key does, wherever the station
// waits: ESC's exit at once, or F3's goodbyes, each TNC's answer waited for a short time
// only. A request while the goodbyes are under way (F3's own, or one asked for before)
// shortens their waits, and ESC's ends them.
void carry_out_stop_request() {
    if (platform::stop_requested() == platform::kKeyEsc) exit_station();
    bound_tnc_answers();
    if (!key_tables.shutting_down) shut_down();
}

void exit_station() {
    restore_function_keys();
    platform::console().clear_screen();
    platform::console().show_key_line(true);
    console_print_weighted(
        platform::LineWeight::notice,
        "\a\r\n" ZORVIK_RED
        "                  ★★★ ＺＯＲＶＩＫの運転を終了致しました ★★★" ZORVIK_NORMAL);
    platform::exit_program(1);
}

void open_ports() {
    traffic.buff = "CONOK ON";
    for_each_enabled_port([](int port) {
        enter_tnc_command_mode();
        tnc_command(traffic.buff, "CONOK");
        // Takes the prompt that follows the answer, so it is not left on the port to satisfy a
        // later wait for "cmd:".
        wait_for_text("cmd:");
        Text<40> notice;
        notice.format("\n" ZORVIK_RED "[PORT%d OPEN]" ZORVIK_NORMAL, port + 1);
        console_print(notice);
    });
}

void close_ports() {
    // The loop moves current_port from port to port, so the session's port is put back at the end.
    std::int16_t remembered = traffic.current_port;
    traffic.buff = "CONOK OFF";
    for_each_enabled_port([](int port) {
        // drop_tnc_link stops at "DISCONNECTED" and leaves the prompt unread; the wait for "CONOK"
        // reads past it, and the wait for "cmd:" then takes the next one.
        drop_tnc_link();
        tnc_command(traffic.buff, "CONOK");
        wait_for_text("cmd:");
        Text<40> notice;
        notice.format(port == 0 ? "\n" ZORVIK_RED "[PORT%d CLOSED]" ZORVIK_NORMAL
                                : ZORVIK_RED "[PORT%d CLOSED]" ZORVIK_NORMAL,
                      port + 1);
        console_print(notice);
    });
    traffic.current_port = remembered;
}

// Zeroes the saved table, so save_function_keys must run again before restore_function_keys has
// anything but zeros to write back.
void reset_key_state() {
    key_tables = KeyTables{};
}

}  // namespace zorvik
