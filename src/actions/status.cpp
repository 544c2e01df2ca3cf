// The station's status for the sysop's control: who has the board, the ports, the last
// visits.
#include <cstdint>

#include "actions/actions.hpp"
#include "actions/detail.hpp"
#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "platform/platform.hpp"
#include "records/records.hpp"

namespace zorvik {
namespace {

constexpr int kPreviousStations = 10;

ControlHost& host_part() {
    static ControlHost host;
    return host;
}

// The clock time elapsed seconds ago, "HH:MM:SS".
Text<9> clock_time_before(std::int64_t elapsed) {
    const platform::CalendarTime now = platform::local_time();
    std::int64_t of_day = now.hour * 3600 + now.minute * 60 + now.second - elapsed % 86400;
    if (of_day < 0) of_day += 86400;
    Text<9> t;
    t.format("%02d:%02d:%02d", static_cast<int>(of_day / 3600), static_cast<int>(of_day / 60 % 60),
             static_cast<int>(of_day % 60));
    return t;
}

void report_caller(ActionReport& report) {
    if (session.connected != 1) {
        report.line("standing by");
        const ActionReport::Field fields[] = {{"state", "standing by"}};
        report.item(fields, 1);
        return;
    }
    const Text<10> call = stored_call(caller.caller_call);
    const std::int64_t elapsed = now_seconds() - clock_state.session_start_time;
    const Text<9> since = clock_time_before(elapsed);
    Text<4> port;
    port.format("%d", traffic.current_port + 1);
    Text<160> line;
    line.format("caller %s on port %s (%s) since %s", call.c_str(), port.c_str(),
                traffic.current_port_name.c_str(), since.c_str());
    report.line(line);
    const ActionReport::Field fields[] = {
        {"state", "serving"}, {"call", call}, {"port", port}, {"since", since}};
    report.item(fields, 4);
}

void report_ports(ActionReport& report) {
    for (int p = 0; p < platform::kChannels; ++p) {
        const bool used = port_enabled(p);
        const std::string kind = control_host().port_kind(p);
        const bool answers = used && control_host().port_answers(p);
        Text<4> number;
        number.format("%d", p + 1);
        Text<200> line;
        line.format("port %s %-9s %s, %s", number.c_str(), port_name(p + 1),
                    kind.empty() ? "-" : kind.c_str(),
                    !used     ? "not in use"
                    : answers ? "TNC answers"
                              : "TNC does not answer");
        report.line(line);
        const ActionReport::Field fields[] = {{"port", number},
                                              {"name", port_name(p + 1)},
                                              {"kind", kind.c_str()},
                                              {"in_use", used ? "yes" : "no"},
                                              {"tnc_answers", answers ? "yes" : "no"}};
        report.item(fields, 5);
    }
}

void report_last_visits(ActionReport& report) {
    Text<120> line = "last visits:";
    for (int n = 0; n < kPreviousStations; ++n) {
        const char* call = previous_station(n);
        if (*call == '\0') continue;
        const Text<10> visitor = stored_call(call);
        line.append(" ").append(visitor);
        const ActionReport::Field fields[] = {{"last_visit", visitor}};
        report.item(fields, 1);
    }
    report.line(line);
}

}  // namespace

const ControlHost& control_host() {
    return host_part();
}

void set_control_host(const ControlHost& host) {
    host_part() = host;
}

Outcome report_status(ActionReport& report) {
    report_caller(report);
    report_ports(report);
    report_last_visits(report);
    return Outcome::done;
}

}  // namespace zorvik
