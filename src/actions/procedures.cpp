// The sysop's actions, each through the procedures of the command on the air that does the
// same: the board walks and delete_entry of the message base, retire_registration of the
// user registry.
#include <cstdint>

#include "actions/actions.hpp"
#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "messages/messages.hpp"
#include "platform/platform.hpp"
#include "records/records.hpp"
#include "users/users.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {
namespace {

// Everything of the shared state an action uses for its own work, kept while it runs and
// put back after: a caller resting between two commands finds the board, the working
// records and the counts as the last command left them.
class KeptState {
  public:
    KeptState()
        : board_(board),
          board_record_(board_record),
          user_record_(user_record),
          mail_record_(mail_record),
          sent_record_(sent_record),
          record_count_(records.record_count),
          buff_(traffic.buff) {}
    ~KeptState() {
        board = board_;
        board_record = board_record_;
        user_record = user_record_;
        mail_record = mail_record_;
        sent_record = sent_record_;
        records.record_count = record_count_;
        traffic.buff = buff_;
    }
    KeptState(const KeptState&) = delete;
    KeptState& operator=(const KeptState&) = delete;

  private:
    BoardState board_;
    BoardRecord board_record_;
    UserRecord user_record_;
    MailRecord mail_record_;
    SentRecord sent_record_;
    std::int32_t record_count_;
    Text<1024> buff_;
};

bool is_bulletin_board(char letter) {
    for (const char* p = all_board_letters; *p; ++p)
        if (*p == letter) return true;
    return false;
}

// The board of letter made current and counted; false, refused, for a letter that names no
// board holding bulletins.
bool enter_bulletin_board(char letter, ActionReport& report) {
    if (!is_bulletin_board(letter)) {
        report.refuse("no such board");
        return false;
    }
    enter_board(letter);
    if (!count_scope_index(IndexKind::board)) {
        report.refuse("the board has no directory or index in zorvik.def");
        return false;
    }
    return true;
}

void console_note(const char* text) {
    console_print_weighted(platform::LineWeight::notice, text);
    console_print_weighted(platform::LineWeight::notice, "\n");
}

// A deletion done: the console and the report say what went.
Outcome deleted_one(const char* what, ActionReport& report) {
    console_note(what);
    report.line(what);
    report.number("count", 1);
    return Outcome::done;
}

void report_bulletin(ActionReport& report, std::int32_t position) {
    const MessageFields f = message_fields(IndexKind::board);
    Text<8> number;
    number.format("%.4d", static_cast<int>(shown_number(f.number, position, f.number_width)));
    const Text<10> from = stored_call(f.from_call);
    Text<8> size;
    size.format("%6s", f.size);
    Text<160> line;
    line.format("%s  %s %s %-6s %-40s %s  %s", number.c_str(), f.date, board_record.time.c_str(),
                from.c_str(), f.subject, size.c_str(), f.read_count);
    report.line(line);
    const ActionReport::Field fields[] = {
        {"number", number},     {"date", f.date}, {"time", board_record.time}, {"from", from},
        {"subject", f.subject}, {"size", f.size}, {"read_count", f.read_count}};
    report.item(fields, static_cast<int>(sizeof fields / sizeof fields[0]));
}

// The live bulletin at n of the current (counted) board into the working copy.
bool fetch_bulletin(std::int32_t n, ActionReport& report) {
    if (!number_in_range(n, records.record_count)) {
        report.refuse("no such bulletin");
        return false;
    }
    open_record_file("\a***05-956", false);
    read_board_record(n - 1);
    close_record_file();
    if (board_record.status[0] != '1') {
        report.refuse("the bulletin is deleted already");
        return false;
    }
    return true;
}

// A call sign as the station stores it, in upper case whatever the sysop typed.
Text<10> upper_stored_call(const char* call) {
    Text<10> upper = stored_call(call);
    for (char* p = upper.data(); *p; ++p) *p = ascii_upper_of(*p);
    return upper;
}

// The mail text of the mailbox an action works on.
Text<7> mailbox_of_action;
void action_mail_text(MessagePath& path, std::int32_t n) {
    mail_text_path(path, mailbox_of_action, n);
    board.message_file_name = path;
}

// Deletes on the current board the bulletins older than days; returns how many.
std::int32_t expire_current_board(std::int32_t days) {
    std::int32_t expired = 0;
    std::int32_t k = 1;
    const std::int32_t last = records.record_count;
    while (k <= last) {
        open_record_file("\a***05-956", false);
        std::int32_t age = 0;
        std::int32_t n = next_readable_record(IndexKind::board, k, last);
        while (n != 0 && !(days_before_today(board_record.date, age) && age > days))
            n = next_readable_record(IndexKind::board, n + 1, last);
        close_record_file();
        if (n == 0) break;
        if (delete_entry(IndexKind::board, n, board_text_path, "\a***05-1055")) ++expired;
        k = n + 1;
    }
    return expired;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool days_before_today(const char* date, std::int32_t& days) {
    for (int i = 0; i < 8; ++i)
        if ((i == 2 || i == 5) ? date[i] != '/' : !is_digit(date[i])) return false;
    const int month = clock_field(date, 3), day = clock_field(date, 6);
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    const platform::CalendarTime now = platform::local_time();
    const std::int64_t then = days_from_civil(full_year(clock_field(date, 0)), month, day);
    days = static_cast<std::int32_t>(days_from_civil(now.year, now.month, now.day) - then);
    return true;
}

bool actions_may_run() {
    return station_at_rest() && records.shared_fp == platform::kNoFile;
}

Outcome list_board(char letter, std::int32_t from, std::int32_t to, ActionReport& report) {
    const KeptState kept;
    if (!enter_bulletin_board(ascii_upper_of(letter), report)) return Outcome::refused;
    const std::int32_t last = to > 0 && to < records.record_count ? to : records.record_count;
    std::int32_t shown = 0;
    open_record_file("\a***14-82", false);
    for (std::int32_t n = next_readable_record(IndexKind::board, from < 1 ? 1 : from, last); n != 0;
         n = next_readable_record(IndexKind::board, n + 1, last)) {
        report_bulletin(report, n);
        ++shown;
    }
    close_record_file();
    report.number("count", shown);
    return Outcome::done;
}

Outcome delete_bulletin(char letter, std::int32_t n, ActionReport& report) {
    const KeptState kept;
    letter = ascii_upper_of(letter);
    if (!enter_bulletin_board(letter, report) || !fetch_bulletin(n, report))
        return Outcome::refused;
    if (!delete_entry(IndexKind::board, n, board_text_path, "\a***05-1055"))
        return report.refuse("the disk refused to store the deletion");
    Text<80> line;
    line.format("bulletin %c %.4d deleted by the sysop's control", letter, static_cast<int>(n));
    return deleted_one(line, report);
}

Outcome delete_mail(const char* call, std::int32_t n, ActionReport& report) {
    const KeptState kept;
    mailbox_of_action = upper_stored_call(call);
    MessagePath index;
    if (!call_names_file(mailbox_of_action) || *mail_dir() == '\0')
        return report.refuse("no such mailbox");
    mailbox_index_path(index, mailbox_of_action);
    if (!platform::files().exists(index)) return report.refuse("no such mailbox");
    enter_board('M');
    board.index_file_name = index;
    count_records();
    if (!number_in_range(n, records.record_count)) return report.refuse("no such mail");
    open_record_file("\a***12-354", false);
    read_mail_record(n - 1);
    close_record_file();
    if (mail_record.status[0] != '1') return report.refuse("the mail is deleted already");
    if (!delete_entry(IndexKind::mailbox, n, action_mail_text, "\a***12-456"))
        return report.refuse("the disk refused to store the deletion");
    Text<80> line;
    line.format("mail %.4d of %s deleted by the sysop's control", static_cast<int>(n),
                mailbox_of_action.c_str());
    return deleted_one(line, report);
}

Outcome delete_registration(const char* call, ActionReport& report) {
    const KeptState kept;
    const Text<10> upper_call = upper_stored_call(call);
    if (session.connected == 1 && stored_call(caller.caller_call).equals(upper_call))
        return report.refuse("the caller is on the air now");
    open_user_index("\a***02-1240", false);
    // The last active registration of the call sign is the one the log-in finds.
    std::int32_t found = 0;
    for (std::int32_t r = 0; r < records.record_count; ++r) {
        read_user_key(r);
        if (user_is_active() && stored_call(user_record.user_call).equals(upper_call))
            found = r + 1;
    }
    if (found == 0) {
        close_record_file();
        return report.refuse("no such registration");
    }
    read_user_record(found - 1);
    if (!registration_has_profile()) {
        close_record_file();
        return report.refuse("the registration has no profile file");
    }
    const bool retired = retire_registration(found);
    close_record_file();
    if (!retired) return report.refuse("the disk refused to store the deletion");
    Text<80> line;
    line.format("registration %.4d of %s deleted by the sysop's control", static_cast<int>(found),
                upper_call.c_str());
    return deleted_one(line, report);
}

Outcome expire_bulletins(char letter, std::int32_t days, ActionReport& report) {
    const KeptState kept;
    letter = ascii_upper_of(letter);
    if (days < 0) return report.refuse("the days must be 0 or more");
    if (letter != 0 && !is_bulletin_board(letter)) return report.refuse("no such board");
    std::int32_t total = 0;
    for (const char* p = all_board_letters; *p; ++p) {
        if (letter != 0 ? *p != letter : board_letter_is_restricted(*p)) continue;
        enter_board(*p);
        if (!count_scope_index(IndexKind::board)) {
            if (letter != 0)
                return report.refuse("the board has no directory or index in zorvik.def");
            continue;
        }
        const std::int32_t expired = expire_current_board(days);
        total += expired;
        if (expired == 0 && letter == 0) continue;
        Text<80> line;
        line.format("board %c: %d bulletins older than %d days expired", *p,
                    static_cast<int>(expired), static_cast<int>(days));
        if (expired > 0) console_note(line);
        report.line(line);
    }
    Text<80> line;
    line.format("%d bulletins expired", static_cast<int>(total));
    report.line(line);
    report.number("count", total);
    return Outcome::done;
}

}  // namespace zorvik
