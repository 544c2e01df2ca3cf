// The requests of the sysop's control (zorvikctl over the control socket, the web console):
// one line of words in, one JSON object out. Host-side code in the station's thread.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "actions/actions.hpp"
#include "actions/detail.hpp"
#include "platform/platform.hpp"

namespace zorvik {
namespace {

using nlohmann::json;

// Collects what an action reports; the station's Shift-JIS texts leave as UTF-8.
class JsonReport : public ActionReport {
  public:
    json lines = json::array();
    json items = json::array();
    json numbers = json::object();
    void line(const char* text) override { lines.push_back(platform::cp932_to_utf8(text)); }
    void item(const Field* fields, int count) override {
        json one = json::object();
        for (int i = 0; i < count; ++i)
            one[fields[i].name] = platform::cp932_to_utf8(fields[i].value ? fields[i].value : "");
        items.push_back(std::move(one));
    }
    void number(const char* name, std::int64_t value) override { numbers[name] = value; }
};

std::vector<std::string> words_of(const std::string& request) {
    std::istringstream in(request);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// A whole decimal number of at most nine digits.
bool whole_number(const std::string& text, std::int32_t& value) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    value = static_cast<std::int32_t>(std::atol(text.c_str()));
    return true;
}

bool board_letter(const std::string& text, char& letter) {
    if (text.size() != 1) return false;
    letter = text[0];
    return true;
}

// "FROM" or "FROM,TO".
bool listing_range(const std::string& text, std::int32_t& from, std::int32_t& to) {
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return whole_number(text, from);
    return whole_number(text.substr(0, comma), from) && whole_number(text.substr(comma + 1), to);
}

// Runs the action the words name; false for words that name none (a usage error).
bool run_words(const std::vector<std::string>& w, ActionReport& report, Outcome& outcome) {
    const std::string& verb = w.empty() ? std::string() : w[0];
    const std::size_t n = w.size();
    char letter = 0;
    std::int32_t a = 0, b = 0;
    if (verb == "status" && n == 1) {
        outcome = report_status(report);
    } else if (verb == "list" && (n == 2 || n == 3) && board_letter(w[1], letter) &&
               (n == 2 || listing_range(w[2], a, b))) {
        outcome = list_board(letter, a, b, report);
    } else if (verb == "delete" && n == 3 && board_letter(w[1], letter) && whole_number(w[2], a)) {
        outcome = delete_bulletin(letter, a, report);
    } else if (verb == "mail-delete" && n == 3 && whole_number(w[2], a)) {
        outcome = delete_mail(w[1].c_str(), a, report);
    } else if (verb == "user-delete" && n == 2) {
        outcome = delete_registration(w[1].c_str(), report);
    } else if (verb == "expire" && n == 2 && whole_number(w[1], a)) {
        outcome = expire_bulletins(0, a, report);
    } else if (verb == "expire" && n == 3 && board_letter(w[1], letter) && whole_number(w[2], a)) {
        outcome = expire_bulletins(letter, a, report);
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool answer_control_request(const std::string& request, std::string& reply) {
    const std::vector<std::string> words = words_of(request);
    JsonReport report;
    Outcome outcome = Outcome::done;
    json answer = json::object();
    // A call sign or a number too long for the station's fields is no request of its.
    bool fits = words.size() <= 4;
    for (const std::string& w : words) fits = fits && w.size() <= 16;
    if (fits && (!actions_may_run() || control_host().files_busy())) return false;
    if (!fits || !run_words(words, report, outcome)) {
        answer["result"] = "usage";
        answer["reason"] = "not a request of the station";
    } else {
        answer["result"] = outcome == Outcome::done ? "done" : "refused";
        answer["reason"] = outcome == Outcome::done ? "" : report.refused_because.c_str();
    }
    answer["lines"] = std::move(report.lines);
    answer["items"] = std::move(report.items);
    for (auto& [name, value] : report.numbers.items()) answer[name] = value;
    reply = answer.dump();
    return true;
}

}  // namespace zorvik
