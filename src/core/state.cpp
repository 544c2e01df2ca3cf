#include "core/state.hpp"

#include "config/config.hpp"
#include "console/console.hpp"
#include "messages/messages.hpp"
#include "records/records.hpp"
#include "session/session.hpp"
#include "tnc/tnc.hpp"
#include "users/users.hpp"

namespace zorvik {

TrafficState traffic;
CallerState caller;
SessionState session;
BoardState board;
ClockState clock_state;

void reset_station_state() {
    traffic = TrafficState{};
    caller = CallerState{};
    session = SessionState{};
    board = BoardState{};
    clock_state = ClockState{};
    reset_console_state();
    reset_key_state();
    reset_config_state();
    reset_tnc_state();
    reset_records_state();
    reset_users_state();
    reset_messages_state();
    reset_visit_times();
    reset_login_macro_state();
}

}  // namespace zorvik
