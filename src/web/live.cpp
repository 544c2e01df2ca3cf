// The live views: the station's screen as runs of cells in their colours, and its status
// (the ports, the caller, the timers, the previous stations).
#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "web/views.hpp"

namespace zorvik::web {

namespace {

std::string utf8(const char* sjis) {
    return platform::cp932_to_utf8(sjis);
}

// The line as runs of cells of one look; a double-width character is a run of its own,
// so the page gives each run exactly its cells.
json line_json(const platform::ScreenModel& model, int line) {
    json runs = json::array();
    std::string text;
    int colour = -1, background = -1, width = 0;
    bool wide = false;
    auto flush = [&] {
        if (width > 0)
            runs.push_back({{"t", text}, {"c", colour}, {"b", background}, {"w", width}});
        text.clear();
        width = 0;
    };
    for (const platform::ScreenModel::Glyph& g : model.glyphs(line)) {
        bool joins =
            width > 0 && !wide && g.width == 1 && g.colour == colour && g.background == background;
        if (!joins) flush();
        text += g.utf8;
        width += g.width;
        colour = g.colour;
        background = g.background;
        wide = g.width != 1;
    }
    flush();
    return runs;
}

const char* port_state(int port) {
    if (!port_enabled(port)) return "closed";
    if (!session.connected) return "open";
    return port == traffic.current_port ? "in use" : "busy";
}

}  // namespace

json screen_json(const platform::ScreenModel& model) {
    json lines = json::array();
    for (int line = 1; line <= platform::kScreenLines; ++line)
        lines.push_back(line_json(model, line));
    int line = 1, column = 1;
    model.cursor(line, column);
    return json{{"lines", lines}, {"cursor", {line, column}}};
}

void CallerWatch::note() {
    bool now_connected = session.connected != 0;
    if (now_connected && !connected) since = now_seconds();
    connected = now_connected;
}

json status_json(std::int64_t up_seconds, const CallerWatch& watch) {
    json ports = json::array();
    for (int p = 0; p < platform::kChannels; ++p)
        ports.push_back(
            {{"port", p + 1}, {"name", utf8(port_name(p + 1))}, {"state", port_state(p)}});
    json previous = json::array();
    for (int i = 0; i < 10; ++i) previous.push_back(utf8(previous_station(i)));
    json status{{"version", "Ver10.00"},
                {"station", utf8(station_name())},
                {"up_seconds", up_seconds},
                {"ports", ports},
                {"previous", previous},
                {"echo_filter", traffic.echo_filter != 0},
                {"connected", session.connected != 0}};
    if (session.connected) {
        std::int64_t now = now_seconds();
        bool visit_begun = clock_state.session_start_time >= watch.since;
        status["caller"] = utf8(caller.caller_call.c_str());
        status["port"] = traffic.current_port + 1;
        status["port_name"] = utf8(traffic.current_port_name.c_str());
        status["time_on"] = now - watch.since;
        status["hold"] = {now - clock_state.line_read_start_time, kHoldLimit};
        status["access"] = {visit_begun ? now - clock_state.session_start_time : 0, kAccessLimit};
    }
    return status;
}

}  // namespace zorvik::web
