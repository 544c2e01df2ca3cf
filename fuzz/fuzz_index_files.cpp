// Index files, texts and the access log with arbitrary bytes, then the commands that
// list and read them: the caller's user record, board B's index and first text, the
// caller's mailbox, mail text and sent-mail log, LOG.DAT and the caller's profile. The
// last byte of the input chooses the files replaced, the bytes before it the visit: how
// many commands (at most kMostCommands) and then each command, in the order given.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/core.hpp"
#include "fuzz_support.hpp"
#include "logs/logs.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"
#include "users/users.hpp"

using namespace zorvik;

namespace {

const char* const kFiles[] = {
    "BBS/USER/USER.IDX",         "BBS/BOARD/B/B.IDX",          "BBS/BOARD/B/TEXT/B1",
    "BBS/MAIL/INDEX/JA1ABC.IDX", "BBS/MAIL/TEXT/JA1ABC1",      "BBS/MAIL/LOG/JA1ABC.LOG",
    "BBS/LOG/LOG.DAT",           "BBS/USER/PROFIL/JA1ABC.PFL",
};

// Each a whole line or a board change.
const char* const kCommands[] = {
    "FA",  "F 3", "F 1,5", "FN",  "R 1", "R 1,4", "RN",   "K 1",   "y",  "FT a", "L",
    "L 3", "U",   "FA",    "F 2", "R 1", "R 1,3", "RN",   "FC JA", "M",  "FA",   "F 1,3",
    "R 1", "RN",  "K 1",   "y",   "CK",  "CK 9",  "MR 1", "FX",    "RX", "AT",
};

constexpr std::size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];
// Enough for a listing, a read and a delete with its answer on two boards; a visit of
// every command would cost more than a dozen shorter ones.
constexpr std::size_t kMostCommands = 10;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz::FuzzStation& station = fuzz::FuzzStation::get();
    station.begin_input();
    const std::uint8_t replaced = in.ConsumeIntegral<std::uint8_t>();
    std::vector<std::string> lines;
    lines.reserve(kMostCommands + 1);
    const std::size_t commands = in.ConsumeIntegralInRange<std::size_t>(0, kMostCommands);
    for (std::size_t i = 0; i < commands; ++i)
        lines.push_back(kCommands[in.ConsumeIntegralInRange<std::size_t>(0, kCommandCount - 1)]);
    lines.push_back("Q");
    for (std::size_t i = 0; i < sizeof kFiles / sizeof kFiles[0]; ++i) {
        if (!(replaced & (1u << i))) continue;
        station.write_file(kFiles[i], in.ConsumeRandomLengthString(4096));
    }
    station.type(lines);
    station.ends_normally([&] {
        caller.user_record_no = 0;
        user_login();
        station.run_session();
        logout_update();
        access_log_append();
    });
    station.end_input(false);
    return 0;
}
