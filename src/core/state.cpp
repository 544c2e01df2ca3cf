#include "core/state.hpp"

#include "console/console.hpp"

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
}

}  // namespace zorvik
