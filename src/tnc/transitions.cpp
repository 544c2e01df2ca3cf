// Around a session the other TNCs turn callers away (busy) and afterwards announce the
// board as free with an unconnected frame (ready); after every session all TNCs restart.
#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "tnc/tnc.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {

PortTransitions port_transitions;

namespace {

constexpr const char* kReadySent[3] = {
    "\n" ZORVIK_RED "[PORT1 READY MESSAGE SENT]" ZORVIK_NORMAL,
    "\n" ZORVIK_RED "[PORT2 READY MESSAGE SENT]" ZORVIK_NORMAL,
    "\n" ZORVIK_RED "[PORT3 READY MESSAGE SENT]" ZORVIK_NORMAL,
};
constexpr const char* kRestarted[3] = {
    "\n" ZORVIK_RED "[TNC1 RESTART]" ZORVIK_NORMAL "\n",
    ZORVIK_RED "[TNC2 RESTART]" ZORVIK_NORMAL "\n",
    ZORVIK_RED "[TNC3 RESTART]" ZORVIK_NORMAL "\n",
};

// The ports that are not the session's: every enabled one but the session's own.
bool is_other_port(int port, int session_port) {
    return port != session_port && port_enabled(port);
}

int last_other_port(int session_port) {
    int last = -1;
    for (int port = 0; port < 3; ++port) {
        if (is_other_port(port, session_port)) last = port;
    }
    return last;
}

// A session can never have run on a port the station does not use.
bool port_memo_impossible(int memo) {
    const char count = port_count()[0];
    return (count == '2' && memo == 2) || (count == '3' && (memo < 0 || memo > 2));
}

void build_ready_message() {
    auto& message = port_transitions.ready_message;
    message.clear();
    message.append(kBel);
    message.append(ZORVIK_YELLOW);
    message.append(message_text(134));
    message.append(ZORVIK_NORMAL);
    message.append(kBel);
}

void announce_ready(int port, int memo) {
    traffic.current_port = static_cast<std::int16_t>(port);
    enter_tnc_command_mode();
    tnc_command("CMSGDISC OFF", "cmd:");
    tnc_command("TXUIFRAM ON", "cmd:");
    // In converse mode with TXUIFRAM ON the message goes out as an unconnected frame.
    send_tnc_command("K");
    send_tnc_command(port_transitions.ready_message.c_str());
    const bool short_pause = port_count()[0] == '3' && memo == 2 && port == 1;
    pause_seconds(short_pause ? 1 : 2);
    enter_tnc_command_mode();
    tnc_command("TXUIFRAM OFF", "cmd:");
    console_print(kReadySent[port]);
    if (port == last_other_port(memo)) console_print("\n");
}

}  // namespace

void ports_busy() {
    const std::int16_t session_port = traffic.current_port;
    for (int port = 0; port < 3; ++port) {
        if (!is_other_port(port, session_port)) continue;
        traffic.current_port = static_cast<std::int16_t>(port);
        drop_tnc_link();
        tnc_command("CMSGDISC ON", "cmd:");
    }
    traffic.current_port = session_port;
}

void ports_ready() {
    const std::int16_t memo = traffic.current_port;
    port_transitions.port_memo = memo;
    build_ready_message();
    if (port_memo_impossible(memo)) {
        Text<32> shown;
        shown.format("port_memo=%d", memo);
        console_print_weighted(platform::LineWeight::error, shown.c_str());
        console_bell(21);
        console_print("\n");
        pause_seconds(10);
        fatal_report(kFatalRestartWithoutDump);
    } else {
        for (int port = 0; port < 3; ++port) {
            if (is_other_port(port, memo)) announce_ready(port, memo);
        }
    }
    traffic.current_port = memo;
}

void restart_tncs() {
    const std::int16_t remembered = traffic.current_port;
    for (int port = 0; port < 3; ++port) {
        if (!port_enabled(port)) continue;
        traffic.current_port = static_cast<std::int16_t>(port);
        enter_tnc_command_mode();
        send_tnc_command("RESTART");
        console_print(kRestarted[port]);
        // The third TNC is left to come back on its own; its prompt is taken by the
        // next command exchange.
        if (port != 2) wait_for_text("cmd:");
    }
    traffic.current_port = remembered;
}

void reset_tnc_state() {
    tnc_params = TncParams{};
    port_transitions = PortTransitions{};
    tnc_answers = TncAnswers{};
}

}  // namespace zorvik
