// Configuration and texts: zorvik.def (station settings and the board table), zorvik.msg
// (the message texts) and zorvik.hlp (the help text).
#pragma once

#include "core/text.hpp"

namespace zorvik {

struct StationSettings {
    Text<32> def[101];  // DEF_1 .. DEF_100; def[0] unused
};
extern StationSettings station_settings;

// Named settings.
inline const char* setting(int key) { return station_settings.def[key].c_str(); }
inline const char* station_name() { return setting(1); }
inline const char* sysop_call() { return setting(2); }
inline const char* sysop_call_ssid() { return setting(3); }
inline const char* privileged_call(int n) { return setting(3 + n); }  // n = 1..3
inline const char* pass_call(int n) { return setting(6 + n); }        // n = 1..2
inline const char* pass_number(int n) { return setting(8 + n); }      // n = 1..2
inline const char* kill_by_all() { return setting(29); }
inline const char* refused_call(int n) { return setting(92 + n); }  // n = 1..3
inline const char* port_name(int n) { return setting(95 + n); }     // n = 1..3
inline const char* port_count() { return setting(99); }
inline const char* user_dir() { return setting(49); }
inline const char* log_dir() { return setting(54); }
inline const char* mail_dir() { return setting(55); }
// Port p (0..2) is in use by port_count.
bool port_enabled(int port);

void read_definition_file();
void select_board();

// zorvik.msg: MSG_1 .. MSG_240, each with its own capacity.
const char* message_text(int n);
void read_message_file();

void show_help();

// The one reader of the operator files' line format (zorvik.def, zorvik.msg, zortnc.def):
// key lines "PREFIXn [comment]", value lines replacing the value of the last key, CR
// dropped anywhere, a last line without LF lost. store(key, value) is called for every
// value line of a key in first_key..last_key. Returns 0 when the file cannot be opened.
struct OperatorFile {
    const char* path;         // DOS path, as "zorvik.def"
    const char* prefix;       // "DEF_", "MSG_", "PRM_"
    int first_key, last_key;  // accepted key numbers
    const char* heading;      // console heading shown when the file opens, or nullptr
    void (*store)(int key, const char* value);
};
int read_operator_file(const OperatorFile& file);

void reset_config_state();

}  // namespace zorvik
