#include "support/quiet_caller.hpp"

#include <utility>

namespace zorvik::test {

void QuietCaller::connect(const std::string& call, std::deque<std::string> lines, int leave_after) {
    lines_ = std::move(lines);
    leave_after_ = leave_after;
    quiet_ = 0;
    if (tnc_) tnc_->incoming_link(call);
}

void QuietCaller::leave() {
    if (!linked_) return;
    linked_ = false;
    if (tnc_) tnc_->link_gone();
}

void QuietCaller::idle_tick() {
    ++quiet_;
    if (!linked_ || !tnc_ || tnc_->station_backlog() != 0) return;
    if (lines_.empty()) {
        if (leave_after_ != 0 && quiet_ > leave_after_) leave();
        return;
    }
    if (quiet_ < think_ticks_) return;
    std::string line = lines_.front() + "\r";
    lines_.pop_front();
    quiet_ = 0;
    tnc_->link_data(line);
}

void QuietCaller::accept_link(const std::string&) {
    linked_ = true;
    quiet_ = 0;
}

}  // namespace zorvik::test
