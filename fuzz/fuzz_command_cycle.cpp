// The caller's lines into the command interpreter and every handler it reaches. The
// first byte chooses the caller's standing and how the visit starts; every other byte is
// the caller's typing, a CR or LF ending each line. The visit ends as the main loop ends
// it, and afterwards every index file and the access log must hold whole records.
#include <cstddef>
#include <cstdint>

#include "core/core.hpp"
#include "fuzz_support.hpp"
#include "logs/logs.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"
#include "station/station.hpp"
#include "users/users.hpp"

using namespace zorvik;

namespace {

enum Standing : std::uint8_t {
    kLevelMask = 0x03,   // menu level A, B, C; 3: the sysop
    kPrivileged = 0x04,  // a privileged call sign
    kSysopSsid = 0x08,   // the sysop's relay station
    kNewCaller = 0x10,   // an unregistered caller: the registration first
    kLogin = 0x20,       // a known caller logs in (welcome and the macro offer)
};

void set_standing(std::uint8_t standing) {
    static const char* const levels[] = {"A", "B", "C", "C"};
    session.menu_level = levels[standing & kLevelMask];
    if ((standing & kLevelMask) == 3) caller.caller_is_sysop = "Y";
    if (standing & kPrivileged) caller.caller_is_privileged = "Y";
    if (standing & kSysopSsid) caller.caller_is_sysop_ssid = "Y";
}

void visit(std::uint8_t standing) {
    if (standing & kNewCaller) {
        caller.caller_call = "JA1NEW";
        caller.user_record_no = 0;
        user_login();
    } else if (standing & kLogin) {
        caller.user_record_no = 0;
        user_login();
        offer_login_macro();
    }
    fuzz::FuzzStation::get().run_session();
    end_of_visit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    fuzz::FuzzStation& station = fuzz::FuzzStation::get();
    station.begin_input();
    set_standing(data[0]);
    station.type(fuzz::split_lines(data + 1, size - 1));
    station.ends_normally([&] {
        send_opening_banner();
        visit(data[0]);
    });
    station.end_input(true);
    return 0;
}
