// The web console's views: the live screen and status, and the station's files read-only.
// Internal to the web room.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/screen_model.hpp"

namespace zorvik::web {

using nlohmann::json;

// A view's answer: 200 with its JSON, or an HTTP status with an error text.
struct View {
    int status = 200;
    json body;
};

// Names in a host directory of the station (a DOS path from the settings).
using DirectoryLister = std::function<std::vector<std::string>(const char* dos_dir)>;

json screen_json(const platform::ScreenModel& model);

// When the station's caller connected, in the timers' seconds. The station starts the
// visit's own clock only with the opening banner, so while a new caller still answers the
// pass-number questions that clock holds the last visit's start.
struct CallerWatch {
    bool connected = false;
    std::int64_t since = 0;
    void note();  // on every idle call and before every status
};
json status_json(std::int64_t up_seconds, const CallerWatch& watch);

// Paging: every view reads at most a bounded run of records or lines, so no request
// holds the station long, whatever the size of the file.
constexpr int kPageRecords = 50;
constexpr int kSearchRecords = 5000;  // records one search request looks at
constexpr int kLogScanLines = 20000;  // access-log lines one filtered request looks at

View users_view(int from);
View user_search_view(const std::string& call, int from);
View user_view(int number);
View boards_view();
View board_view(const std::string& letter, int from);
View bulletin_view(const std::string& letter, int number);
View mailboxes_view(const DirectoryLister& list);
View mailbox_view(const std::string& call, int from);
View mail_view(const std::string& call, int number);
View sent_logs_view(const DirectoryLister& list);
View sent_log_view(const std::string& call, int from);
View access_log_view(int before, const std::string& call, const std::string& date);
View visits_view();
View error_log_view(long offset);

// The decimal number of a query value; fallback when there is none or it is no number.
int number_or(const std::string& text, int fallback);

// The fields of a URL-encoded POST body ("a=1&b=x+y%21"): a later field of the same name
// wins, a field without "=" is empty.
std::map<std::string, std::string> form_fields(const std::string& body);

}  // namespace zorvik::web
