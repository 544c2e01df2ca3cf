// A scripted caller for long runs that keeps nothing of what it is shown, so a thousand
// visits do not grow the test's own heap: it types its lines one by one, each once the
// station has taken every byte and been quiet for a number of idle calls of 10 ms.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "emulator/detail.hpp"

namespace zorvik::test {

class QuietCaller : public emulator::LinkSource {
  public:
    // think_ticks: the quiet idle calls before each line.
    explicit QuietCaller(int think_ticks) : think_ticks_(think_ticks) {}
    // leave_after: when not 0, the caller goes without Q once its lines are typed and that
    // many idle calls were quiet.
    void connect(const std::string& call, std::deque<std::string> lines, int leave_after = 0);
    void leave();
    bool linked() const { return linked_; }

    void idle_tick() override;
    void accept_link(const std::string&) override;
    void refuse_link(const std::string&) override { linked_ = false; }
    void send_data(std::string_view) override { quiet_from_now(); }
    void end_link() override { linked_ = false; }
    void send_ui(const std::string&, const std::string&, std::string_view) override {}
    // When the caller next types or leaves (it counts idle calls of 10 ms on the virtual
    // clock, so an idle call may jump to it).
    std::int64_t next_due_ms() const override;

  private:
    static constexpr std::int64_t kTickMs = 10;
    void quiet_from_now();
    int think_ticks_;
    int leave_after_ = 0;
    bool linked_ = false;
    std::int64_t quiet_since_ms_ = 0;
    std::deque<std::string> lines_;
};

}  // namespace zorvik::test
