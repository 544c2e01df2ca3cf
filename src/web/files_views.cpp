// The station's files, read-only: the user index and profiles, the boards and their
// texts, the mailboxes, the sent-mail logs, LOG.DAT and error.txt. Every path is built
// from the settings as the station builds it, from a board letter of the board table, a
// call sign that can name a file and a number; nothing from a request names a file. Each
// view opens one file at a time read-only and reads a bounded part of it.
#include <algorithm>
#include <cstring>

#include "config/config.hpp"
#include "core/core.hpp"
#include "logs/logs.hpp"
#include "messages/messages.hpp"
#include "records/records.hpp"
#include "vocabulary/vocabulary.hpp"
#include "web/views.hpp"

namespace zorvik::web {

namespace {

constexpr long kLogLine = kLogLineSize;
// Both read_text and error_log_view size their buffers from this, so a huge file costs at most
// 262144 bytes per answer. The cut is made in stored bytes, before the conversion to UTF-8, so the
// text sent can be longer.
constexpr long kTextLimit = 256 * 1024;  // the most of a body or error.txt one answer shows
constexpr int kListedNames = 500;

// A station file opened for reading only, closed when it goes.
class ReadOnlyFile {
  public:
    // A failed open does not throw. It leaves kNoFile in the handle, and from then on size and
    // read_at both answer 0, so callers can treat a missing file as an empty one.
    explicit ReadOnlyFile(const char* dos_path) : f_(platform::files().open(dos_path, "rb")) {}
    ~ReadOnlyFile() {
        if (ok()) platform::files().close(f_);
    }
    // A copy would hold the same handle, and the second destructor would close it again.
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    bool ok() const { return f_ != platform::kNoFile; }
    // Seeks to the end and takes the position there, so the call moves the file position. That
    // does no harm here because read_at seeks to its own offset first. A failed seek or tell gives
    // 0, the same as an empty file.
    long size() {
        if (!ok() || platform::files().seek(f_, 0, platform::Whence::end) != 0) return 0;
        long at = platform::files().tell(f_);
        return at > 0 ? at : 0;
    }
    // The result is what the platform's read returned and can be less than n, so callers must use
    // it to see how much of the buffer was filled.
    long read_at(long offset, void* buf, long n) {
        if (!ok() || n <= 0 || platform::files().seek(f_, offset, platform::Whence::set) != 0)
            return 0;
        return static_cast<long>(platform::files().read(f_, buf, static_cast<std::size_t>(n)));
    }

  private:
    platform::FileHandle f_;
};

std::string utf8(const char* sjis) {
    return platform::cp932_to_utf8(sjis);
}

// A stored text: CR LF lines as LF lines, in UTF-8.
std::string text_utf8(const std::string& sjis) {
    std::string out;
    out.reserve(sjis.size());
    // Only a CR directly before an LF is dropped; a lone CR stays. Stepping byte by byte cannot
    // split a double-byte character, because CP932 trail bytes start at 0x40, above both CR and
    // LF.
    for (std::size_t i = 0; i < sjis.size(); ++i)
        if (!(sjis[i] == '\r' && i + 1 < sjis.size() && sjis[i + 1] == '\n')) out += sjis[i];
    return platform::cp932_to_utf8(out);
}

View not_found(const char* what) {
    return View{404, json{{"error", what}}};
}

// Up to count records from number from (1-based) of an index, in one read.
template <typename Record, typename Each>
int read_records(const char* path, int from, int count, Each each) {
    // The division drops an unfinished record at the end of the file, so total counts whole
    // records only. A start outside 1 to total makes no calls to each but still returns total,
    // which lets callers tell "no such record" from the count.
    ReadOnlyFile file(path);
    int total = static_cast<int>(file.size() / kRecordSize);
    if (from < 1 || from > total) return total;
    // Keeps the read inside the file: with 120 records, from 101 and count 50, n is min(50, 20) =
    // 20 and the read starts 100 records in.
    int n = std::min(count, total - from + 1);
    std::vector<unsigned char> image(static_cast<std::size_t>(n) * kRecordSize);
    long got = file.read_at((from - 1) * kRecordSize, image.data(), n * kRecordSize);
    // If the read fell short, the loop ends at the first record with no bytes at all. A record
    // that arrived in part is still decoded, and decode_record is told how many bytes it has.
    for (int i = 0; i < n && got - i * kRecordSize > 0; ++i) {
        Record record;
        decode_record(image.data() + i * kRecordSize, got - i * kRecordSize, record);
        each(from + i, record);
    }
    return total;
}

// The whole of a small text file (a body, a profile), at most kTextLimit bytes.
std::string read_text(const char* path, bool& found) {
    // An absent file and an empty one both return an empty string; found is what tells them apart.
    ReadOnlyFile file(path);
    found = file.ok();
    long size = std::min(file.size(), kTextLimit);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // Shrinks the buffer to the bytes really read, so a short read leaves no NUL padding at the
    // end of the text, and a negative result becomes an empty string.
    bytes.resize(static_cast<std::size_t>(std::max(0L, file.read_at(0, bytes.data(), size))));
    return bytes;
}

// A call sign from a request that may name a mailbox or a log: what the station itself
// accepts as a file name, at most six characters.
bool usable_call(const std::string& call) {
    // The call becomes part of a path in the mailbox and log views, so this check has to come
    // before any path is built from it.
    return call.size() <= 6 && call_names_file(call.c_str());
}

std::string upper(std::string text) {
    for (char& c : text) c = ascii_upper_of(c);
    return text;
}

// ---------------------------------------------------------------- users
std::string user_index_path() {
    return std::string(user_dir()) + "\\USER.IDX";
}

// The keys are read by name in the page's script, so renaming one empties a column there. The
// macro text is sent only when its flag is "Y"; otherwise the field is an empty string, even if
// the record still holds text.
json user_json(int n, const UserRecord& u) {
    return {{"record", n},
            {"active", std::strcmp(u.user_flag.c_str(), "1") == 0},
            {"number", utf8(u.user_number.c_str())},
            {"entry_date", utf8(u.entry_date.c_str())},
            {"call", utf8(stored_call(u.user_call.c_str()).c_str())},
            {"name", utf8(u.user_name.c_str())},
            {"address", utf8(u.user_address.c_str())},
            {"last_date", utf8(u.last_date.c_str())},
            {"last_time", utf8(u.last_time.c_str())},
            {"access_count", utf8(u.access_count.c_str())},
            {"macro", utf8(u.macro_flag.c_str()) == "Y" ? utf8(u.macro_text.c_str()) : ""}};
}

// ---------------------------------------------------------------- boards
const BoardEntry* bulletin_board(const std::string& letter) {
    // Null covers three cases alike: a letter that is not exactly one character, one that is not
    // in the table, and an entry without a file key, which boards_view also leaves out of its
    // list.
    if (letter.size() != 1) return nullptr;
    const BoardEntry* entry = board_entry(letter[0]);
    return entry && entry->file_key != 0 ? entry : nullptr;
}

std::string board_index(const BoardEntry& entry) {
    return std::string(setting(entry.dir_key)) + "\\" + setting(entry.index_key) + ".IDX";
}

// The number is the record's 1-based place in the index, not its stored number field: record 12
// has its body in the file named by the board's file key followed by 12.
std::string board_text(const BoardEntry& entry, int number) {
    return std::string(setting(entry.dir_key)) + "\\TEXT\\" + setting(entry.file_key) +
           std::to_string(number);
}

// Boards and mailboxes share this shape, so the page can show both with one table. The "live" flag
// also steers message_with_body, which reads a body only when the status is exactly "1".
json message_json(int n, const char* status, const char* number, const char* date, const char* time,
                  const char* from, const char* subject, const char* size, const char* read_count) {
    return {{"record", n},
            {"live", std::strcmp(status, "1") == 0},
            {"number", utf8(number)},
            {"date", utf8(date)},
            {"time", utf8(time)},
            {"from", utf8(stored_call(from).c_str())},
            {"subject", utf8(subject)},
            {"size", utf8(size)},
            {"read_count", utf8(read_count)}};
}

json board_json(int n, const BoardRecord& b) {
    return message_json(n, b.status.c_str(), b.number.c_str(), b.date.c_str(), b.time.c_str(),
                        b.from_call.c_str(), b.subject.c_str(), b.size.c_str(),
                        b.read_count.c_str());
}

json mail_json(int n, const MailRecord& m) {
    return message_json(n, m.status.c_str(), m.number.c_str(), m.date.c_str(), m.time.c_str(),
                        m.from_call.c_str(), m.subject.c_str(), m.size.c_str(),
                        m.read_count.c_str());
}

// The first record of the page that ends with the newest, when none was asked for.
int page_start(int from, int total) {
    // With 120 records and a page of 50, the start would be 120 - 50 + 1 = 71, so the page holds
    // 71 to 120. The floor of 1 covers files shorter than a page, empty ones included.
    return from >= 1 ? from : std::max(1, total - kPageRecords + 1);
}

// The total is needed before the start can be chosen, so the file is opened once for its size and
// again for its records. The inner scope closes the first handle before read_records opens the
// second. A start past the end gives an empty item list with the true count.
template <typename Record, typename ToJson>
json record_page(const std::string& path, int from, ToJson to_json) {
    json items = json::array();
    int total = 0;
    {
        ReadOnlyFile file(path.c_str());
        total = static_cast<int>(file.size() / kRecordSize);
    }
    from = page_start(from, total);
    read_records<Record>(path.c_str(), from, kPageRecords,
                         [&](int n, const Record& r) { items.push_back(to_json(n, r)); });
    return {{"count", total}, {"from", from}, {"page", kPageRecords}, {"items", items}};
}

// A message's body when its record is live.
template <typename Record, typename ToJson>
View message_with_body(const std::string& index, int number, ToJson to_json,
                       const std::function<std::string()>& text_path) {
    // Stays null unless read_records calls back, which is how a number below 1 or past the end
    // turns into a 404.
    json found;
    read_records<Record>(index.c_str(), number, 1,
                         [&](int n, const Record& r) { found = to_json(n, r); });
    if (found.is_null()) return not_found("no such message");
    if (found["live"].get<bool>()) {
        bool exists = false;
        // The path is built only here, after the record was found and seen to be live, so a
        // deleted message never has its body opened. A live message whose body file is missing
        // still answers 200, with an empty body and "body_found" false.
        std::string body = read_text(text_path().c_str(), exists);
        found["body"] = text_utf8(body);
        found["body_found"] = exists;
    }
    return View{200, found};
}

// ---------------------------------------------------------------- mail
json sent_json(int n, const SentRecord& s) {
    // A mail not read yet holds the unread notice in its reading's date and time.
    bool read = std::strchr(s.read_date.c_str(), '/') != nullptr;
    return {{"record", n},
            {"live", std::strcmp(s.status.c_str(), "1") == 0},
            {"date", utf8(s.date.c_str())},
            {"time", utf8(s.time.c_str())},
            {"to", utf8(stored_call(s.to_call.c_str()).c_str())},
            {"subject", utf8(s.subject.c_str())},
            {"size", utf8(s.size.c_str())},
            {"read", read},
            {"read_date", utf8(s.read_date.c_str())},
            {"read_time", utf8(s.read_time.c_str())}};
}

// The extension must be given in upper case, since only the file's name is raised before
// comparing. The length test drops a name that is nothing but the extension, which would leave an
// empty call.
json call_names(const DirectoryLister& list, const std::string& dir, const char* extension) {
    std::vector<std::string> calls;
    std::size_t ext = std::strlen(extension);
    for (const std::string& name : list(dir.c_str())) {
        if (name.size() <= ext || upper(name.substr(name.size() - ext)) != extension) continue;
        std::string call = name.substr(0, name.size() - ext);
        if (usable_call(call)) calls.push_back(call);
    }
    std::sort(calls.begin(), calls.end());
    // The cut comes after the sort, so the list is the first 500 in byte order whatever order the
    // lister gave, and "more" tells the page that some were left out.
    bool more = calls.size() > static_cast<std::size_t>(kListedNames);
    if (more) calls.resize(kListedNames);
    json names = json::array();
    for (const std::string& c : calls) names.push_back(utf8(c.c_str()));
    return {{"calls", names}, {"more", more}};
}

// ---------------------------------------------------------------- LOG.DAT
std::string access_log_path() {
    return std::string(log_dir()) + "\\LOG.DAT";
}

std::string trimmed(const std::string& text) {
    // For text that is all blanks, or empty, both searches give npos and the function returns an
    // empty string before substr could be called with a bad start.
    std::size_t end = text.find_last_not_of(' ');
    std::size_t start = text.find_first_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

json log_line_json(int n, const char* line) {
    std::string l(line, kLogLineWidth);
    auto part = [&](LogField field) {
        return utf8(trimmed(l.substr(field.at, field.width)).c_str());
    };
    return {{"line", n},
            {"serial", part(log_field::serial)},
            {"date", part(log_field::date)},
            {"in", part(log_field::login)},
            {"out", part(log_field::logout)},
            {"duration", part(log_field::duration)},
            {"call", part(log_field::call)},
            {"port", part(log_field::port)},
            {"reason", part(log_field::reason)}};
}

bool log_line_matches(const char* line, const std::string& call, const std::string& date) {
    const LogField d = log_field::date;
    if (!date.empty() && std::strncmp(line + d.at, date.c_str(), std::min(d.width, date.size())))
        return false;
    if (call.empty()) return true;
    std::string stored =
        upper(trimmed(std::string(line + log_field::call.at, log_field::call.width)));
    return stored.compare(0, call.size(), call) == 0;
}

// Walks the log's lines from before - 1 down to 1 in blocks, at most limit lines; each
// returns false to stop.
template <typename Each>
int walk_log_backwards(ReadOnlyFile& file, int before, int limit, Each each) {
    constexpr int kBlock = 512;
    std::vector<char> block(static_cast<std::size_t>(kBlock * kLogLine));
    int next = before;
    while (next > 1 && limit > 0) {
        int first = std::max(1, next - kBlock);
        int n = next - first;
        long got = file.read_at((first - 1) * kLogLine, block.data(), n * kLogLine);
        for (int i = n - 1; i >= 0 && limit > 0; --i, --limit) {
            next = first + i;
            // A line the read did not fully deliver is passed over without calling each, so stale
            // bytes of the previous block are not taken for it. It still counts against the limit.
            if ((i + 1) * kLogLine > got) continue;
            if (!each(next, block.data() + i * kLogLine)) return next;
        }
    }
    // The result is the lowest line visited, and passing it back as before goes on just below it.
    // A result of 1 means nothing is left.
    return limit > 0 ? 1 : next;
}

// The day of a "YY/MM/DD" date (years in the stamps' window), or -1.
long log_day(const char* date) {
    int yy = 0, mm = 0, dd = 0;
    if (std::sscanf(date, "%2d/%2d/%2d", &yy, &mm, &dd) != 3) return -1;
    return days_from_civil(full_year(yy), mm, dd);
}

}  // namespace

// Accepts digits only, so a sign or a blank gives the fallback. Nine digits at most keep the value
// at 999999999 or below, which fits an int, so stoi cannot throw for range.
int number_or(const std::string& text, int fallback) {
    if (text.empty() || text.size() > 9) return fallback;
    for (char c : text)
        if (c < '0' || c > '9') return fallback;
    return std::stoi(text);
}

View users_view(int from) {
    // Users open at record 1. Without the clamp, page_start would turn a missing start into the
    // newest page, as it does for boards and mail.
    return View{200, record_page<UserRecord>(user_index_path(), from < 1 ? 1 : from, user_json)};
}

// Looks through one bounded stretch of the index and returns where to go on, so a long search
// becomes several short requests; the page repeats until "next" is 0. The call may match anywhere
// in the stored one, and an empty call matches every record.
View user_search_view(const std::string& call, int from) {
    std::string wanted = upper(call);
    json items = json::array();
    int next = 0;
    if (from < 1) from = 1;
    int total = read_records<UserRecord>(
        user_index_path().c_str(), from, kSearchRecords, [&](int n, const UserRecord& u) {
            // Once the page is full, next stops moving, so it still points at the first record not
            // examined and the following request skips none.
            if (items.size() >= static_cast<std::size_t>(kPageRecords)) return;
            std::string stored = upper(stored_call(u.user_call.c_str()).c_str());
            if (stored.find(wanted) != std::string::npos) items.push_back(user_json(n, u));
            next = n + 1;
        });
    if (next > total) next = 0;
    return View{200, {{"count", total}, {"items", items}, {"next", next}}};
}

View user_view(int number) {
    json found;
    read_records<UserRecord>(user_index_path().c_str(), number, 1,
                             [&](int n, const UserRecord& u) { found = user_json(n, u); });
    if (found.is_null()) return not_found("no such user");
    // The profile's name, as the station forms it from the stored call sign.
    std::string call = stored_call(found["call"].get<std::string>().c_str()).c_str();
    // A call that cannot name a file gets no "profile" field at all, while a missing file gets an
    // empty one. The page shows "(none)" for both.
    if (call_names_file(call.c_str())) {
        bool exists = false;
        std::string path = std::string(user_dir()) + "\\PROFIL\\" + call + ".PFL";
        std::string profile = read_text(path.c_str(), exists);
        found["profile"] = exists ? text_utf8(profile) : "";
    }
    return View{200, found};
}

View boards_view() {
    json boards = json::array();
    for (const BoardEntry& entry : board_table) {
        if (entry.file_key == 0) continue;
        ReadOnlyFile file(board_index(entry).c_str());
        // The count is every whole record in the index, deleted ones included; a board whose index
        // cannot be opened shows 0.
        boards.push_back({{"letter", std::string(1, entry.letter)},
                          {"title", utf8(setting(entry.title_key))},
                          {"count", file.size() / kRecordSize}});
    }
    return View{200, {{"boards", boards}}};
}

View board_view(const std::string& letter, int from) {
    const BoardEntry* entry = bulletin_board(letter);
    if (!entry) return not_found("no such board");
    json page = record_page<BoardRecord>(board_index(*entry), from, board_json);
    page["letter"] = letter;
    page["title"] = utf8(setting(entry->title_key));
    return View{200, page};
}

View bulletin_view(const std::string& letter, int number) {
    const BoardEntry* entry = bulletin_board(letter);
    if (!entry) return not_found("no such board");
    // The same number selects the index record and names the text file. The lambda holds
    // references to locals, which is fine because message_with_body calls it before returning.
    View view = message_with_body<BoardRecord>(board_index(*entry), number, board_json,
                                               [&] { return board_text(*entry, number); });
    if (view.status == 200) view.body["title"] = utf8(setting(entry->title_key));
    return view;
}

View mailboxes_view(const DirectoryLister& list) {
    return View{200, call_names(list, std::string(mail_dir()) + "\\INDEX", ".IDX")};
}

View mailbox_view(const std::string& call, int from) {
    if (!usable_call(call)) return not_found("no such mailbox");
    MessagePath path;
    mailbox_index_path(path, call.c_str());
    // A usable call without a mailbox file is not an error: the answer is 200 with a count of 0
    // and no items.
    json page = record_page<MailRecord>(path.c_str(), from, mail_json);
    page["call"] = call;
    return View{200, page};
}

View mail_view(const std::string& call, int number) {
    if (!usable_call(call)) return not_found("no such mailbox");
    MessagePath index;
    mailbox_index_path(index, call.c_str());
    return message_with_body<MailRecord>(index.c_str(), number, mail_json, [&] {
        MessagePath text;
        mail_text_path(text, call.c_str(), number);
        return std::string(text.c_str());
    });
}

View sent_logs_view(const DirectoryLister& list) {
    return View{200, call_names(list, std::string(mail_dir()) + "\\LOG", ".LOG")};
}

View sent_log_view(const std::string& call, int from) {
    if (!usable_call(call)) return not_found("no such log");
    MessagePath path;
    sent_log_path(path, call.c_str());
    json page = record_page<SentRecord>(path.c_str(), from, sent_json);
    page["call"] = call;
    return View{200, page};
}

View access_log_view(int before, const std::string& call, const std::string& date) {
    ReadOnlyFile file(access_log_path().c_str());
    int lines = static_cast<int>(file.size() / kLogLine);
    // The bound is exclusive, so lines + 1 starts at the newest line. A 0 from the page, or a
    // number beyond the end, means the same.
    if (before < 1 || before > lines + 1) before = lines + 1;
    std::string wanted = upper(call);
    json entries = json::array();
    int next = walk_log_backwards(file, before, kLogScanLines, [&](int n, const char* line) {
        if (log_line_matches(line, wanted, date)) entries.push_back(log_line_json(n, line));
        // The walk stops on the line that fills the page, and that line becomes "next_before", so
        // the next request begins directly below it. If the scan limit ends the walk first, an
        // answer may hold few or no entries and still have more to search.
        return entries.size() < static_cast<std::size_t>(kPageRecords);
    });
    return View{200,
                {{"lines", lines}, {"entries", entries}, {"next_before", next > 1 ? next : 0}}};
}

View visits_view() {
    platform::CalendarTime now = platform::local_time();
    long today = days_from_civil(now.year, now.month, now.day);
    std::vector<int> days(30, 0), hours(24, 0);
    ReadOnlyFile file(access_log_path().c_str());
    int lines = static_cast<int>(file.size() / kLogLine);
    walk_log_backwards(file, lines + 1, 50000, [&](int, const char* line) {
        long age = today - log_day(line + 10);
        if (age < 0 || age >= 30) return age < 0;  // the log is in time order
        ++days[static_cast<std::size_t>(29 - age)];
        int hour = (line[20] - '0') * 10 + (line[21] - '0');
        if (hour >= 0 && hour < 24) ++hours[static_cast<std::size_t>(hour)];
        return true;
    });
    json labels = json::array();
    for (int i = 0; i < 30; ++i) {
        long d = today - 29 + i;
        // Back from a day number to the month and day, for the axis labels.
        long z = d + 719468, era = (z >= 0 ? z : z - 146096) / 146097, doe = z - era * 146097;
        long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
        long day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
        char label[40];
        std::snprintf(label, sizeof label, "%02ld/%02ld", month, day);
        labels.push_back(label);
    }
    return View{200, {{"days", days}, {"day_labels", labels}, {"hours", hours}}};
}

View error_log_view(long offset) {
    ReadOnlyFile file("error.txt");
    long size = file.size();
    // An offset outside the file selects the tail: for 300000 bytes it becomes 300000 - 262144 =
    // 37856. An offset equal to the size is allowed and gives empty text. The answer carries the
    // offset really used.
    if (offset < 0 || offset > size) offset = std::max(0L, size - kTextLimit);
    long n = std::min(kTextLimit, size - offset);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    bytes.resize(static_cast<std::size_t>(std::max(0L, file.read_at(offset, bytes.data(), n))));
    return View{200, {{"size", size}, {"offset", offset}, {"text", text_utf8(bytes)}}};
}

}  // namespace zorvik::web
