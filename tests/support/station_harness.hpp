// The whole station on the virtual clock: the test platform with a scripted simulated
// TNC-2 on each port, the sample station laid out in the temporary station directory, and
// a scenario of steps run on the station's idle calls. When the last step is done the
// sysop presses ESC and the run ends.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/scripted_caller.hpp"
#include "support/test_platform.hpp"

namespace zorvik::test {

class StationHarness {
  public:
    // Lays out the sample station; settings can still be changed before run().
    StationHarness();
    ~StationHarness();

    // Replaces (or adds) settings in zorvik.def: each entry "DEF_n" = value.
    void set_definition(int key, const std::string& value);

    // A step returns true when it is done; the next one starts on the next idle call.
    using Step = std::function<bool()>;
    StationHarness& then(Step step);
    // Convenience steps.
    StationHarness& wait_standing_by();
    StationHarness& connect(int port, const std::string& call);
    // Queues a line the caller types once the station has gone quiet.
    StationHarness& type(int port, const std::string& line);
    // Waits until the caller's screen shows text (Shift-JIS) after what it showed when the
    // step began.
    StationHarness& wait_for(int port, const std::string& text);
    StationHarness& wait_gone(int port);
    // From standing by, a visit of the sysop's call sign with its SSID (no pass number): the
    // last-access question answered with Enter, then Q, and standing by again.
    StationHarness& sysop_ssid_visit(int port, const std::string& call);

    // Runs the station until the scenario is done and ESC ended it, or max_seconds of
    // virtual time passed (then the run is stopped with status -2).
    RunEnded run(std::int64_t max_seconds = 4 * 3600);

    test::ScriptedCaller& caller(int port);  // 1-based
    emulator::SimTnc& tnc(int port);
    // Ports opened, none busy, none linked.
    bool standing_by() const;
    std::string file(const std::string& rel) const { return tp.files.read_file(rel); }

    TestPlatform tp;
    std::string trace_path;

  private:
    std::unique_ptr<emulator::SimTnc> tncs_[platform::kChannels];
    std::vector<Step> steps_;
    std::size_t next_step_ = 0;
};

// The bytes as a person reads them: Shift-JIS as UTF-8, control bytes spelled out.
std::string readable(const std::string& sjis_bytes);

}  // namespace zorvik::test
