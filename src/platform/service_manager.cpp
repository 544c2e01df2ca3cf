// The door to the service manager: the messages of its notify protocol, composed once for
// every host, and the weight of the console's lines. What reaches the manager is the
// installed notifier's business.
#include "platform/service_manager.hpp"

#include <cstdio>
#include <cstring>

#include "platform/platform.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik::platform {

namespace {

struct ManagerState {
    Notifier* notifier = nullptr;
    bool ready_told = false;  // READY=1 went out and nothing took it back since
    bool ready_before_chain = false;
    char status[96] = "";  // the last status of a station that runs, for a failed chain
    LineWeight weight = LineWeight::info;
};
ManagerState manager;

void remember_status(const char* status) {
    std::snprintf(manager.status, sizeof manager.status, "%s", status ? status : "");
}

// The state's own assignment ("READY=1"), then the status line, kept to one line of
// printable ASCII whatever it was given.
void tell(const char* assignment, const char* status) {
    if (!manager.notifier) return;
    char message[160];
    const int start =
        std::snprintf(message, sizeof message, "%s%sSTATUS=", assignment, *assignment ? "\n" : "");
    std::snprintf(message + start, sizeof message - static_cast<std::size_t>(start), "%s",
                  status ? status : "");
    for (char* p = message + start; *p; ++p)
        if (*p < 0x20 || *p > 0x7E) *p = '?';
    manager.notifier->send(message);
}

}  // namespace

void install_notifier(Notifier* notifier) {
    manager.notifier = notifier;
    manager.ready_told = false;
    manager.status[0] = '\0';
}

Notifier* installed_notifier() {
    return manager.notifier;
}

void notify_state(RunState state, const char* status) {
    switch (state) {
        case RunState::starting:
        case RunState::serving:
            remember_status(status);
            tell("", status);
            break;
        case RunState::standing_by:
            remember_status(status);
            tell(manager.ready_told ? "" : "READY=1", status);
            manager.ready_told = true;
            break;
        case RunState::restarting:
            tell("RELOADING=1", status);
            manager.ready_told = false;
            break;
        case RunState::stopping:
            tell("STOPPING=1", status);
            break;
    }
}

bool tell_chaining(const char* program) {
    if (!program || !same_letters(program, "reset.com", sizeof "reset.com")) return false;
    manager.ready_before_chain = manager.ready_told;
    notify_state(RunState::restarting, "restarting");
    return true;
}

void tell_chain_failed() {
    char status[sizeof manager.status];
    std::memcpy(status, manager.status, sizeof status);
    notify_state(manager.ready_before_chain ? RunState::standing_by : RunState::starting, status);
}

void tell_exiting(int status) {
    char text[32];
    std::snprintf(text, sizeof text, "stopping (exit status %d)", status);
    notify_state(RunState::stopping, text);
}

void weigh_console_output(LineWeight weight) {
    manager.weight = weight;
}

LineWeight console_output_weight() {
    return manager.weight;
}

}  // namespace zorvik::platform
