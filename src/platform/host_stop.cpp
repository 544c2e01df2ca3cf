// The operating system's requests to stop the station. A service manager stops it with
// SIGTERM, a sysop at the terminal with Ctrl-C (SIGINT); the station may then be anywhere,
// waiting for a TNC that is not there included, so the request is kept here until the run
// ends and every wait looks at it. Through the exec of a restart the two signals, and the
// signals that press the sysop's keys, are held blocked: the kernel keeps one that comes
// meanwhile pending, and the station run again takes it once its handlers are in.
#include <signal.h>

#include "platform/host.hpp"

namespace zorvik::platform {

namespace {

volatile sig_atomic_t requested_key = 0;

extern "C" void on_stop_signal(int sig) {
    if (sig == SIGINT)
        requested_key = kKeyEsc;
    else if (requested_key == 0)
        requested_key = kKeyF3;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM};
constexpr int kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

sigset_t stop_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kStopSignals) sigaddset(&set, sig);
    return set;
}

void mask_stop_signals(int how) {
    const sigset_t set = stop_signal_set();
    ::sigprocmask(how, &set, nullptr);
}

// The handlers a release put aside (one chain at a time releases them).
struct sigaction released_actions[kStopSignalCount];
struct sigaction released_pipe_action;

class SignalStopRequests : public StopRequests {
  public:
    SignalStopRequests() {
        requested_key = 0;
        struct sigaction sa {};
        sa.sa_handler = on_stop_signal;
        sa.sa_mask = stop_signal_set();
        sa.sa_flags = SA_RESTART;
        for (int i = 0; i < kStopSignalCount; ++i) ::sigaction(kStopSignals[i], &sa, &previous_[i]);
        mask_stop_signals(SIG_UNBLOCK);
    }
    ~SignalStopRequests() override {
        for (int i = 0; i < kStopSignalCount; ++i)
            ::sigaction(kStopSignals[i], &previous_[i], nullptr);
    }
    int requested() override { return requested_key; }

  private:
    struct sigaction previous_[kStopSignalCount];
};

}  // namespace

std::unique_ptr<StopRequests> make_signal_stop_requests() {
    return std::make_unique<SignalStopRequests>();
}

HeldSignals::HeldSignals() {
    mask_stop_signals(SIG_BLOCK);
    hold_key_signals(true);
}

// A program that failed to start after the release leaves the station running: its
// handlers come back (a signal in between took the default action and ended it).
HeldSignals::~HeldSignals() {
    if (!held_) {
        mask_stop_signals(SIG_BLOCK);
        for (int i = 0; i < kStopSignalCount; ++i)
            ::sigaction(kStopSignals[i], &released_actions[i], nullptr);
        ::sigaction(SIGPIPE, &released_pipe_action, nullptr);
    }
    mask_stop_signals(SIG_UNBLOCK);
    hold_key_signals(false);
}

void ignore_broken_pipes() {
    ::signal(SIGPIPE, SIG_IGN);
}

void HeldSignals::release_to_default() {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < kStopSignalCount; ++i)
        ::sigaction(kStopSignals[i], &sa, &released_actions[i]);
    // An ignored signal stays ignored through an exec; the program gets SIGPIPE as any
    // program started afresh (the station, should it stay, ignores it again).
    ::sigaction(SIGPIPE, &sa, &released_pipe_action);
    mask_stop_signals(SIG_UNBLOCK);
    hold_key_signals(false);
    held_ = false;
}

}  // namespace zorvik::platform
