/*
 * Plays the caller from the station's idle calls: each one compares the clock with a due time,
 * then types a single line or leaves. That due time counts from the last activity, and connecting,
 * being accepted, receiving and typing all restart it, so a station that keeps sending pushes the
 * next line back.
 */
#include "support/quiet_caller.hpp"

#include <utility>

#include "platform/platform.hpp"

namespace zorvik::test {

void QuietCaller::connect(const std::string& call, std::deque<std::string> lines, int leave_after) {
    lines_ = std::move(lines);
    leave_after_ = leave_after;
    quiet_from_now();
    if (tnc_) tnc_->incoming_link(call);
}

void QuietCaller::leave() {
    if (!linked_) return;
    linked_ = false;
    if (tnc_) tnc_->link_gone();
}

void QuietCaller::idle_tick() {
    if (!linked_ || !tnc_ || tnc_->station_backlog() != 0) return;
    const std::int64_t due = next_due_ms();
    // A negative due time means nothing is planned, so the caller just stays on the line.
    if (due < 0 || platform::monotonic_ms() < due) return;
    if (lines_.empty()) {
        leave();
        return;
    }
    std::string line = lines_.front() + "\r";
    lines_.pop_front();
    quiet_from_now();
    tnc_->link_data(line);
}

// The next line after think_ticks quiet idle calls; without one, the leave after more
// than leave_after of them.
std::int64_t QuietCaller::next_due_ms() const {
    if (!linked_) return -1;
    if (!lines_.empty()) return quiet_since_ms_ + think_ticks_ * kTickMs;
    if (leave_after_ == 0) return -1;
    // The extra tick makes it more than leave_after calls: 3 leaves 40 ms after the last activity.
    return quiet_since_ms_ + (leave_after_ + 1) * kTickMs;
}

void QuietCaller::accept_link(const std::string&) {
    linked_ = true;
    quiet_from_now();
}

void QuietCaller::quiet_from_now() {
    quiet_since_ms_ = platform::monotonic_ms();
}

}  // namespace zorvik::test
