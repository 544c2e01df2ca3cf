// The sysop's console: the screen with its echo and status windows, the colour-interpreting
// writer, and the service of a waiting sysop key.
#pragma once

#include "platform/platform.hpp"

namespace zorvik {

void console_print(const char* text);
// A text the sysop must not miss among the traffic (a failure, a sysop's action): on the
// screen as console_print shows it, in a log that sorts its lines (the journal) with the
// weight given; what follows weighs as traffic again.
void console_print_weighted(platform::LineWeight weight, const char* text);
void console_colour(int colour);  // sets the text colour directly (0-7, +8 reverse, +16 blink)
void setup_console();
// The echo filter's key box: yellow while the filter is on, red while it is off.
void show_echo_filter(bool filtered);
void show_status();
void show_previous_stations();
void clear_echo();
// Slot n (0 the most recent, up to 9) of the ten previous stations.
const char* previous_station(int n);
void console_bell(int count);  // bells on the console's standard output

// The sysop's key, when one waits: every loop that keeps the caller busy serves it. What
// the keys do stands at the top of the station, which installs it as the handler. A stop
// the operating system asked for (platform::stop_requested) is served first.
void serve_sysop_key();
void set_sysop_key_handler(void (*handler)());
// The operating system's stop request, when one is pending: every wait serves it, also
// those that serve no key. Its handler stands at the top as well; it does not return
// unless the stop is being carried out already.
void serve_stop_request();
void set_stop_handler(void (*handler)());

// A line the host has for the sysop (where its web console is), written in the echo window
// each time the screen is drawn; a reset of the console state keeps it.
void set_console_notice(const char* text);

void reset_console_state();  // previous stations, colour state, saved echo position

}  // namespace zorvik
