#include "support/station_harness.hpp"

#include <filesystem>

#include "config/config.hpp"
#include "core/core.hpp"
#include "station/station.hpp"

namespace zorvik::test {

namespace sim = emulator;

StationHarness::StationHarness() {
    trace_path = tp.files.root() + "/trace.txt";
    sim::SimOptions options;
    options.trace_path = trace_path;
    for (int p = 0; p < platform::kChannels; ++p) {
        tncs_[p] = test::make_scripted_tnc(p + 1, options);
        tp.door.channels[p] = tncs_[p].get();
    }
    // The door is installed again now that its channels point to the TNCs.
    tp.install();
    init_station(tp.files.root().c_str());
    // Assigned in place, so the door's console pointer stays good while output from the setup is
    // dropped.
    tp.console = CaptureConsole{};
    reset_station_state();
}

StationHarness::~StationHarness() {
    // tncs_ is destroyed before tp, so the door is emptied here; tp's own destructor would do it
    // too late.
    platform::install(platform::Door{});
}

void StationHarness::set_definition(int key, const std::string& value) {
    std::string text = tp.files.read_file("zorvik.def");
    // Appended at the end, so replacing a setting relies on the later entry for a key winning.
    text += "DEF_" + std::to_string(key) + "\r\n" + value + "\r\n";
    tp.files.write_file("zorvik.def", text);
}

StationHarness& StationHarness::then(Step step) {
    steps_.push_back(std::move(step));
    return *this;
}

StationHarness& StationHarness::wait_standing_by() {
    return then([this] { return standing_by(); });
}

StationHarness& StationHarness::sysop_ssid_visit(int port, const std::string& call) {
    return wait_standing_by()
        .connect(port, call)
        .wait_for(port, "(YY/MM/DD HH:MM:SS)")
        .type(port, "")
        .type(port, "Q")
        .wait_gone(port)
        .wait_standing_by();
}

StationHarness& StationHarness::connect(int port, const std::string& call) {
    return then([this, port, call] {
        caller(port).connect(call);
        return true;
    });
}

StationHarness& StationHarness::type(int port, const std::string& line) {
    return then([this, port, line] {
        caller(port).queue_line(line);
        return true;
    });
}

StationHarness& StationHarness::wait_for(int port, const std::string& text) {
    // Shared because the step runs many times and the mark must last between them. It is set on
    // the first run: if 500 bytes were shown by then, the search starts at 500 and older text does
    // not count.
    auto from = std::make_shared<std::size_t>(std::string::npos);
    return then([this, port, text, from] {
        const std::string& seen = caller(port).received();
        if (*from == std::string::npos) *from = seen.size();
        return seen.find(text, *from) != std::string::npos;
    });
}

StationHarness& StationHarness::wait_gone(int port) {
    // Also true for a caller who never got a link, so put a step that proves the link before this
    // one.
    return then([this, port] { return !caller(port).linked(); });
}

RunEnded StationHarness::run(std::int64_t max_seconds) {
    std::int64_t limit_ms = tp.clock.now_ms() + max_seconds * 1000;
    bool esc_pressed = false;
    // Steps that finish at once follow each other in the same idle call; the first to return false
    // is tried again on the next.
    tp.idler.hooks.push_back([this, limit_ms, &esc_pressed] {
        while (next_step_ < steps_.size() && steps_[next_step_]()) ++next_step_;
        if (next_step_ == steps_.size() && !esc_pressed) {
            esc_pressed = true;
            tp.console.keys.push_back(platform::kKeyEsc);
        }
        if (tp.clock.now_ms() > limit_ms) throw RunEnded{false, -2, "(scenario timed out)"};
    });
    try {
        run_station();
    } catch (const RunEnded& end) {
        // The hook refers to esc_pressed, a local of this call, so it must be gone before run()
        // returns.
        tp.idler.hooks.pop_back();
        return end;
    }
}

test::ScriptedCaller& StationHarness::caller(int port) {
    return *test::scripted(*tncs_[port - 1]);
}
sim::SimTnc& StationHarness::tnc(int port) {
    return *tncs_[port - 1];
}

bool StationHarness::standing_by() const {
    for (int p = 0; p < platform::kChannels; ++p) {
        // Ports not in use are skipped, as they would never reach the waiting state.
        if (!port_enabled(p)) continue;
        const sim::SimTnc& t = *tncs_[p];
        if (t.linked() || t.parameter("CONOK") != "ON" || t.parameter("CMSGDISC") != "OFF")
            return false;
    }
    return true;
}

std::string readable(const std::string& sjis_bytes) {
    return sim::spell_out(sjis_bytes);
}

}  // namespace zorvik::test
