// The scripted caller: one caller played by a test.
#include "support/scripted_caller.hpp"

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace zorvik::test {

void ScriptedCaller::connect(const std::string& call) {
    // A caller that is already linked does not call again. linked_ turns true only when the TNC
    // comes back through accept_link.
    if (linked_ || !tnc_) return;
    call_ = call;
    tnc_->incoming_link(call);
}

void ScriptedCaller::send(std::string_view bytes) {
    if (linked_ && tnc_) tnc_->link_data(bytes);
}

void ScriptedCaller::leave() {
    if (!linked_) return;
    // Cleared before the TNC hears of it, so an end_link or send_data coming back meanwhile does
    // nothing and the notice is shown once.
    linked_ = false;
    show(screen_.disconnected());
    if (tnc_) tnc_->link_gone();
}

void ScriptedCaller::queue_line(std::string_view text) {
    queued_.push_back(std::string(text) + "\r");
}

std::string ScriptedCaller::take_received() {
    // received_ keeps the whole visit; only the mark moves, so received() still shows text that
    // was already taken.
    std::string fresh = received_.substr(taken_);
    taken_ = received_.size();
    return fresh;
}

// Thought enough: think_ticks idle calls, or their time on the virtual clock (an idle call
// that jumps the clock counts for all the quanta it passed).
void ScriptedCaller::idle_tick() {
    ++quiet_ticks_;
    if (!linked_ || queued_.empty() || !tnc_ || tnc_->station_backlog() != 0) return;
    // Either measure is enough. With 5 ticks of 10 ms, the line goes on the fifth quiet idle call,
    // or on the first one after the clock jumped 50 ms.
    if (quiet_ticks_ < think_ticks && platform::monotonic_ms() < next_due_ms()) return;
    std::string line = queued_.front();
    queued_.erase(queued_.begin());
    // Restarted before the line goes out, so the next queued line waits a full pause of its own.
    quiet_from_now();
    send(line);
}

void ScriptedCaller::quiet_from_now() {
    quiet_ticks_ = 0;
    quiet_since_ms_ = platform::monotonic_ms();
}

std::int64_t ScriptedCaller::next_due_ms() const {
    // A negative time tells the idler that this caller gives it nothing to jump to.
    if (!linked_ || queued_.empty()) return -1;
    return quiet_since_ms_ + think_ticks * tick_ms;
}

void ScriptedCaller::accept_link(const std::string& mycall) {
    linked_ = true;
    show(screen_.connected(mycall));
}

void ScriptedCaller::refuse_link(const std::string& mycall) {
    linked_ = false;
    show(screen_.busy(mycall));
}

void ScriptedCaller::send_data(std::string_view bytes) {
    if (!linked_) return;
    screen_.shown(bytes);
    show(bytes);
}

void ScriptedCaller::end_link() {
    if (!linked_) return;
    linked_ = false;
    show(screen_.disconnected());
}

void ScriptedCaller::send_ui(const std::string& from, const std::string& to,
                             std::string_view payload) {
    heard_.push_back(UiFrame{from, to, std::string(payload)});
}

void ScriptedCaller::show(std::string_view bytes) {
    received_ += bytes;
    // Notices pass through here too, so a connect or busy notice restarts the pause just as the
    // station's bytes do.
    quiet_from_now();
}

std::unique_ptr<emulator::SimTnc> make_scripted_tnc(int port_number,
                                                    const emulator::SimOptions& options) {
    // Ownership of the caller passes to the TNC; the test reaches it again through scripted().
    return std::make_unique<emulator::SimTnc>(port_number, std::make_unique<ScriptedCaller>(),
                                              options);
}

ScriptedCaller* scripted(emulator::SimTnc& tnc) {
    return dynamic_cast<ScriptedCaller*>(&tnc.source());
}

}  // namespace zorvik::test
