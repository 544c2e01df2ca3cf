// The caller a test plays on an emulated TNC: a link source of the emulator's, driven by
// the test instead of the air.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/detail.hpp"

namespace zorvik::test {

// One caller played by a test: it connects, types and leaves whenever the test says so,
// and keeps everything its terminal showed (the station's bytes as on the air and the
// notices) and every UI frame heard on the channel.
class ScriptedCaller : public emulator::LinkSource {
  public:
    struct UiFrame {
        std::string from, to, payload;
    };

    // The caller's actions, at once.
    void connect(const std::string& call);
    void send(std::string_view bytes);
    void send_line(std::string_view text) { send(std::string(text) + "\r"); }
    void leave();
    // A line (a CR is added) typed once the caller has read: when it is linked, the
    // station has taken every byte before it, and think_ticks idle calls of tick_ms each
    // (the test idler's quantum) passed with nothing new shown to the caller. The caller
    // also counts them on the virtual clock and says when it next types, so an idle call
    // that jumps the clock to it keeps the pace. Lines queued before a connect wait for
    // it.
    void queue_line(std::string_view text);
    int think_ticks = 5;
    std::int64_t tick_ms = 10;
    std::size_t lines_queued() const { return queued_.size(); }

    bool linked() const { return linked_; }
    const std::string& call() const { return call_; }
    const std::string& received() const { return received_; }
    std::string take_received();  // what arrived since the last take
    const std::vector<UiFrame>& heard() const { return heard_; }

    // LinkSource
    void idle_tick() override;
    void accept_link(const std::string& mycall) override;
    void refuse_link(const std::string& mycall) override;
    void send_data(std::string_view bytes) override;
    void end_link() override;
    void send_ui(const std::string& from, const std::string& to, std::string_view payload) override;
    std::int64_t next_due_ms() const override;

  private:
    void show(std::string_view bytes);
    bool linked_ = false;
    std::string call_;
    std::string received_;
    std::size_t taken_ = 0;
    std::vector<UiFrame> heard_;
    std::vector<std::string> queued_;
    void quiet_from_now();
    int quiet_ticks_ = 0;              // idle calls since the caller was last shown something
    std::int64_t quiet_since_ms_ = 0;  // and when that was
    emulator::CallerScreen screen_;
};
// An emulated TNC whose caller the test plays (scripted(tnc)).
std::unique_ptr<emulator::SimTnc> make_scripted_tnc(int port_number,
                                                    const emulator::SimOptions& options = {});
// The scripted caller of a TNC made by make_scripted_tnc, or nullptr for another source.
ScriptedCaller* scripted(emulator::SimTnc& tnc);

}  // namespace zorvik::test
