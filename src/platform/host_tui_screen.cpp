// The terminal's keys as the station's key codes.
#define NCURSES_NOMACROS
#include <curses.h>

#include "platform/host_tui.hpp"

namespace zorvik::platform::tui {

// A switch that keeps no state turns terminal codes into station codes; its 0 for unmapped keys is
// what keep_key() discards, so such a key never enters the console's queue.
int station_key(int terminal_key) {
    switch (terminal_key) {
        case 27:
            return kKeyEsc;
        case KEY_F(1):
            return kKeyF1;
        case KEY_F(2):
            return kKeyF2;
        case KEY_F(3):
            return kKeyF3;
        case KEY_F(4):
            return kKeyF4;
        case KEY_F(5):
            return kKeyF5;
        default:
            return 0;
    }
}

}  // namespace zorvik::platform::tui
