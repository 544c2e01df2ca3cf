/*
 * Defines the program-wide state objects that state.hpp declares extern, each starting from its
 * member initializers.
 */
#include "core/state.hpp"

namespace zorvik {

TrafficState traffic;
CallerState caller;
SessionState session;
BoardState board;
ClockState clock_state;

}  // namespace zorvik
