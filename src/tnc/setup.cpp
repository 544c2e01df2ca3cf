// zortnc.def and the set-up of every enabled TNC at start-up: command mode, disconnect,
// reset, then the fixed list of parameter commands with the operator's values.
#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "tnc/tnc.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {

TncParams tnc_params;

namespace {

constexpr const char* kFileHeading = "                      ★★★ ＴＮＣ定義ファイル読込中 ★★★";
constexpr const char* kPortHeadings[3] = {
    ZORVIK_RED "\n              　　　　    ★★★ 第１ポート設定中 ★★★\n" ZORVIK_NORMAL "\n",
    ZORVIK_RED "\n              　　　　    ★★★ 第２ポート設定中 ★★★\n" ZORVIK_NORMAL "\n",
    ZORVIK_RED "\n              　　　　    ★★★ 第３ポート設定中 ★★★\n" ZORVIK_NORMAL "\n",
};
// The TNC keeps these sequences in its texts and sends them to every caller, whose
// terminal shows the stars in colour.
constexpr const char* kDecorationBefore =
    ZORVIK_RED "★" ZORVIK_YELLOW "★" ZORVIK_GREEN "★" ZORVIK_BLINK ZORVIK_CYAN;
constexpr const char* kDecorationAfter =
    ZORVIK_NORMAL ZORVIK_GREEN "★" ZORVIK_YELLOW "★" ZORVIK_RED "★" ZORVIK_NORMAL;

struct SetupCommand {
    int item;
    const char* command;
    const char* answer;
    bool decorated;
};

// The order the TNCs are given their parameters in.
constexpr SetupCommand kSetupCommands[] = {
    {1, "MY ", "was", false},        {2, "CT ", "was", true},
    {3, "BT ", "was", true},         {5, "DT ", "was", true},
    {28, "CR ", "was", false},       {7, "ECHO ", "was", false},
    {8, "DIGI ", "was", false},      {9, "HID ", "was", false},
    {10, "CMSG ", "was", false},     {11, "STREAMSW ", "was", false},
    {12, "TXUIFRAM ", "was", false}, {13, "BEACON EVERY ", "was", false},
    {14, "CHECK ", "was", false},    {15, "MAXFRAME ", "was", false},
    {16, "PACLEN ", "was", false},   {17, "TXDELAY ", "was", false},
    {18, "DWAIT ", "was", false},    {19, "UNPROTO ", "cmd:", false},
    {20, "RESPTIME ", "was", false}, {21, "PACTIME AFTER ", "was", false},
    {22, "CPACTIME ", "was", false}, {23, "FRACK ", "was", false},
    {24, "SENDPAC ", "was", false},  {25, "BBSMSG ", "was", false},
    {26, "XFLOW ", "was", false},    {27, "RETRY ", "was", false},
};

// Items 29 to 40 hold whole commands of the operator's own. RESET turns 8BITCONV and
// AWLEN back to 7-bit text, which garbles Shift-JIS in converse mode, so this is where a
// TNC-2 is given them again after every reset.
constexpr int kFirstExtraItem = 29;

int item_of_key(int key) {
    return (key - 1) % kTncItems + 1;
}

// Items 2 to 6 are the texts; every other item is a short value.
std::size_t key_capacity(int key) {
    const int item = item_of_key(key);
    return item >= 2 && item <= 6 ? 127 : 15;
}

void store_parameter(int key, const char* value) {
    tnc_params.item[(key - 1) / kTncItems][item_of_key(key)] = value;
}

// Shows the command, sends it and waits for the TNC's answer.
void send_parameter_command(const char* answer) {
    console_print(traffic.buff.c_str());
    console_print("\n");
    tnc_command(traffic.buff.c_str(), answer);
}

// A TNC answers any command line with its prompt, also one it does not know, so a TNC
// without 8BITCONV still gets through the set-up.
void send_extra_commands(int port) {
    for (int item = kFirstExtraItem; item <= kTncItems; ++item) {
        const Text<128>& command = tnc_params.item[port][item];
        if (command.empty()) continue;
        traffic.buff = command.c_str();
        send_parameter_command("cmd:");
    }
}

void setup_port(int port) {
    traffic.current_port = static_cast<std::int16_t>(port);
    console_print(kPortHeadings[port]);
    drain_port();
    // Ctrl-Q releases a TNC that a flow stop left silent.
    send_char(port, kCtrlC);
    send_char(port, kCtrlQ);
    send_char(port, kCr);
    wait_for_text("cmd:");

    clear_tnc_link();

    console_print("RESET\n");
    tnc_command("RESET", "cmd:");

    traffic.buff = "CONOK OFF";
    send_parameter_command("was");
    for (const SetupCommand& c : kSetupCommands) {
        traffic.buff = c.command;
        traffic.buff.append(c.decorated ? decorated_param(port, c.item)
                                        : tnc_params.item[port][c.item].c_str());
        send_parameter_command(c.answer);
    }
    send_extra_commands(port);
    // Takes the rest of the last answer line off the port.
    read_line();
}

}  // namespace

void read_tnc_file() {
    OperatorFile file{"zortnc.def", "PRM_", 1, 3 * kTncItems, kFileHeading, store_parameter};
    file.capacity = key_capacity;
    read_operator_file(file);
}

const char* decorated_param(int port, int item) {
    static Text<256> decorated;
    decorated = kDecorationBefore;
    decorated.append(tnc_params.item[port][item].c_str());
    decorated.append(kDecorationAfter);
    return decorated.c_str();
}

void setup_tncs() {
    for (int port = 0; port < 3; ++port) {
        if (port_enabled(port)) setup_port(port);
    }
}

}  // namespace zorvik
