// Internal to the actions room: the host's part of the status, as the program entry gave it.
#pragma once

#include "actions/actions.hpp"

namespace zorvik {

const ControlHost& control_host();

}  // namespace zorvik
