#include "core/state.hpp"

#include "core/core.hpp"

namespace zorvik {

TrafficState traffic;
CallerState caller;
SessionState session;
BoardState board;
ClockState clock_state;

namespace {
bool resting = false;
}  // namespace

AtRest::AtRest() : before_(resting) {
    resting = true;
}

AtRest::~AtRest() {
    resting = before_;
}

bool station_at_rest() {
    return resting;
}

}  // namespace zorvik
