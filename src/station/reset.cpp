// The one reset of all state: the core's shared structs and each room's own.
#include "actions/actions.hpp"
#include "config/config.hpp"
#include "console/console.hpp"
#include "core/state.hpp"
#include "messages/messages.hpp"
#include "records/records.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"
#include "station/station.hpp"
#include "tnc/tnc.hpp"
#include "users/users.hpp"

namespace zorvik {

void reset_station_state() {
    traffic = TrafficState{};
    caller = CallerState{};
    session = SessionState{};
    board = BoardState{};
    clock_state = ClockState{};
    reset_console_state();
    reset_key_state();
    set_sysop_key_handler(sysop_key);
    set_stop_handler(carry_out_stop_request);
    reset_config_state();
    reset_tnc_state();
    reset_records_state();
    reset_users_state();
    reset_messages_state();
    reset_actions_state();
    reset_visit_times();
    reset_login_macro_state();
}

}  // namespace zorvik
