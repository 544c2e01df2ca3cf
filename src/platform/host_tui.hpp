// The terminal console's key mapping. The terminal is painted from the screen model
// (screen_model.hpp) alone, so a resize or a terminal taken back after a failed chain is
// repainted whole. Only the terminal console and its tests include this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen_model.hpp"

namespace zorvik::platform::tui {

// The key the sysop pressed, from what the terminal reported (ncurses key codes): the
// station's code for F1 to F5 and a lone ESC, 0 for every other key.
int station_key(int terminal_key);

}  // namespace zorvik::platform::tui
