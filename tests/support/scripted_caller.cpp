// The scripted link source: one caller played by a test, and the notices that a caller's
// own TNC would show at a plain terminal.
#include <string>
#include <string_view>

#include "emulator/emulator.hpp"

namespace zorvik::platform::sim {

// ---------------------------------------------------------------- CallerScreen
void CallerScreen::shown(std::string_view bytes) {
    if (!bytes.empty()) at_line_start_ = bytes.back() == '\r' || bytes.back() == '\n';
}

std::string CallerScreen::notice(std::string_view text) {
    std::string out = at_line_start_ ? "" : "\r";
    out += text;
    out += '\r';
    at_line_start_ = true;
    return out;
}

std::string CallerScreen::connected(const std::string& mycall) {
    return notice("*** CONNECTED to " + mycall);
}

std::string CallerScreen::busy(const std::string& mycall) {
    std::string out = notice("*** " + mycall + " busy");
    return out + notice("*** DISCONNECTED");
}

std::string CallerScreen::disconnected() {
    return notice("*** DISCONNECTED");
}

// ---------------------------------------------------------------- ScriptedCaller
void ScriptedCaller::connect(const std::string& call) {
    if (linked_ || !tnc_) return;
    call_ = call;
    tnc_->incoming_link(call);
}

void ScriptedCaller::send(std::string_view bytes) {
    if (linked_ && tnc_) tnc_->link_data(bytes);
}

void ScriptedCaller::leave() {
    if (!linked_) return;
    linked_ = false;
    show(screen_.disconnected());
    if (tnc_) tnc_->link_gone();
}

void ScriptedCaller::queue_line(std::string_view text) {
    queued_.push_back(std::string(text) + "\r");
}

std::string ScriptedCaller::take_received() {
    std::string fresh = received_.substr(taken_);
    taken_ = received_.size();
    return fresh;
}

void ScriptedCaller::idle_tick() {
    ++quiet_ticks_;
    if (!linked_ || queued_.empty() || !tnc_) return;
    if (tnc_->station_backlog() != 0 || quiet_ticks_ < think_ticks) return;
    std::string line = queued_.front();
    queued_.erase(queued_.begin());
    quiet_ticks_ = 0;
    send(line);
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
    quiet_ticks_ = 0;
}

}  // namespace zorvik::platform::sim
