// zorvik.hlp: the help text, read afresh at every help command so the operator can change
// it while the station runs.
#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "platform/platform.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"
#include "tnc/tnc.hpp"

namespace zorvik {

void show_help() {
    board.message_file_name = "zorvik.hlp";
    platform::Files& files = platform::files();
    platform::FileHandle f = files.open(board.message_file_name, "rb");
    if (f == platform::kNoFile) {
        file_failure("\a***18-494", nullptr, nullptr);
        return;
    }
    send_stored_text(f, StoredBy::operator_file, {.keeps_cr = true});
    files.close(f);
    send_char(traffic.current_port, '\r');
    console_print("\n");
}

}  // namespace zorvik
