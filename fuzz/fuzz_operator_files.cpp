// The operator-file readers on arbitrary bytes: zorvik.def, zorvik.msg and zortnc.def
// through their own readers and the shared line reader with every line limit, then what
// the station derives from them (the board table, the ports, the decorated TNC texts) and
// a short visit on the settings read. The last byte of the input chooses the file, the
// prefix, whether there is a visit and its commands.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "core/core.hpp"
#include "fuzz_support.hpp"
#include "tnc/tnc.hpp"

using namespace zorvik;

namespace {

int stored_values = 0;

void count_value(int, const char* value) {
    if (std::strlen(value) > 511) std::abort();
    ++stored_values;
}

// What the station derives from the file read (0 the settings, 1 the messages, 2 the TNC
// parameters; the other two are as laid out for every input): the boards' files, the
// ports, the decorated TNC texts, each message within its capacity.
void derived_values(int file) {
    if (file == 0) {
        for (const BoardEntry& entry : board_table) {
            board.board_letter = std::string(1, entry.letter).c_str();
            select_board();
        }
    }
    for (int port = 0; port < 3; ++port) {
        port_enabled(port);
        if (file == 2)
            for (int item = 1; item <= kTncItems; ++item) decorated_param(port, item);
    }
    if (file == 1) {
        for (int n = 0; n <= kMessageCount + 1; ++n) {
            if (std::strlen(message_text(n)) > message_capacity(n)) std::abort();
        }
    }
}

// The short visit's commands: a group for each of the bits 4 to 7 of the choice (the new
// bulletins of every board, the boards' list and the access log, the help text, the mail
// and user boards), then the logoff.
std::vector<std::string> visit_commands(std::uint8_t which) {
    static const std::vector<std::string> groups[] = {
        {"FX", "RX"}, {"FA", "L"}, {"H"}, {"M", "U", "FA"}};
    std::vector<std::string> lines;
    for (int g = 0; g < 4; ++g)
        if (which & (0x10 << g)) lines.insert(lines.end(), groups[g].begin(), groups[g].end());
    lines.push_back("Q");
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz::FuzzStation& station = fuzz::FuzzStation::get();
    station.begin_input();
    const std::uint8_t which = in.ConsumeIntegral<std::uint8_t>();
    const std::size_t limit = in.ConsumeIntegralInRange<std::size_t>(0, 600);
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    const char* names[] = {"zorvik.def", "zorvik.msg", "zortnc.def"};
    const char* name = names[which % 3];
    station.write_file(name, bytes);
    station.ends_normally([&] {
        OperatorFile file{name, which & 4 ? "MSG_" : "DEF_", 1, 240, nullptr, count_value};
        file.line_limit = limit;
        read_operator_file(file);
        if (which % 3 == 0) read_definition_file();
        if (which % 3 == 1) read_message_file();
        if (which % 3 == 2) read_tnc_file();
        derived_values(which % 3);
        if (which & 8) {
            station.type(visit_commands(which));
            station.run_session();
        }
    });
    station.end_input(false);
    return 0;
}
