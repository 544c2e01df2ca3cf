// Log-in, registration, the caller's own entry and the log-out update.
#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "records/records.hpp"
#include "screens/screens.hpp"
#include "tnc/tnc.hpp"
#include "users/registry.hpp"
#include "users/users.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {
namespace {

constexpr std::int32_t kMostAccesses = 99999;  // what the five characters of the field hold

// The first record whose call sign is the caller's decides, active or deleted; an active
// one is read whole while the index is open.
void find_caller() {
    open_user_index("\a***02-58", true);
    if (std::int32_t n = find_user_call(caller.caller_call)) {
        read_user_key(n - 1);
        users_state.caller_status = user_is_active() ? "OLD" : "DEL_OLD";
        caller.user_record_no = n;
        if (user_is_active()) read_user_record(n - 1);
    }
    close_record_file();
}

void read_own_record(const char* failure_code) {
    open_user_index(failure_code, false);
    read_user_record(caller.user_record_no - 1);
    close_record_file();
}

void write_own_record(const char* failure_code) {
    open_user_index(failure_code, false);
    write_user_record(caller.user_record_no - 1);
    close_record_file();
}

// A registration or a changed entry: the record on the disk before the caller is told (its
// profile went there before it). The record as it was (`before`) goes back when the disk
// refused to flush it: false then, and the record buffer holds it as it was.
bool commit_own_record(const char* failure_code, const UserRecord& before) {
    open_user_index(failure_code, false);
    const bool committed =
        store_record(RecordKind::user, caller.user_record_no - 1, Placement::rewrite);
    if (!committed) {
        user_record = before;
        write_user_record(caller.user_record_no - 1);
    }
    close_record_file();
    return committed;
}

// A name or address question, asked until the answer (line end counted) is longer than
// shortest. False when the link dropped or the access time ended the visit meanwhile.
template <std::size_t N>
bool ask_entry(int first_text, std::size_t shortest, Text<N>& answer) {
    traffic.buff.format(ZORVIK_YELLOW "%s" ZORVIK_NORMAL ZORVIK_BLINK ZORVIK_RED
                                      "%s" ZORVIK_NORMAL ZORVIK_YELLOW "%s" ZORVIK_NORMAL,
                        message_text(first_text), message_text(first_text + 1),
                        message_text(first_text + 2));
    Text<1024> prompt = traffic.buff;
    for (;;) {
        send_line(prompt);
        if (read_answer({.timing = Timing::visit}) != Answered::given) return false;
        if (traffic.line_buffer.size() > shortest) break;
    }
    send_char(traffic.current_port, '\r');
    console_print(traffic.line_buffer);
    answer.assign_whole(traffic.line_buffer, answer_length());
    return true;
}

struct Entry {
    Text<31> name;
    Text<51> address;
};

// Name, address and profile; dropped when the caller did not get to the end.
registry::ProfileEntry ask_name_address_profile(std::size_t shortest_name,
                                                std::size_t shortest_address,
                                                const char* profile_failure, Entry& entry) {
    if (!ask_entry(166, shortest_name, entry.name) ||
        !ask_entry(169, shortest_address, entry.address))
        return registry::ProfileEntry::dropped;
    send_coloured_line(kYellow, message_text(172));
    return registry::take_profile(profile_failure);
}

void set_entry(const Entry& entry) {
    user_record.user_flag = "1";
    user_record.user_name = entry.name;
    user_record.user_address = entry.address;
}

void stamp_last_access() {
    user_record.last_date = clock_state.date_now;
    user_record.last_time = clock_state.time_now;
}

void fill_new_record(const Entry& entry) {
    user_record = UserRecord{};
    set_entry(entry);
    user_record.user_number.format("%d", caller.user_record_no);
    user_record.entry_date = clock_state.date_now;
    user_record.user_call = stored_call(caller.caller_call);
    stamp_last_access();
    user_record.access_count = "1";
}

// The new caller's record after the last one; when it could not be stored the caller has
// no record.
bool append_new_record(const Entry& entry) {
    open_user_index("\a***02-290", false);
    caller.user_record_no = records.record_count + 1;
    fill_new_record(entry);
    if (!add_record(RecordKind::user, caller.user_record_no)) {
        caller.user_record_no = 0;
        return false;
    }
    users_state.counted_at_registration = true;
    return true;
}

// A first-time caller has no previous access: the moment of registration stands for it.
void registration_is_last_access() {
    read_clock();
    caller.last_access_date = clock_state.date_now;
    caller.last_access_time = clock_state.time_now;
}

// The record of a registration, after its profile: false when it could not be stored, and
// then nothing of the registration is.
bool store_registration(const Entry& entry) {
    if (!users_state.caller_status.equals("DEL_OLD")) return append_new_record(entry);
    read_own_record("\a***02-254");
    const UserRecord before = user_record;
    set_entry(entry);
    stamp_last_access();
    return commit_own_record("\a***02-290", before);
}

// A registration that could not be stored whole: nothing of it stays (a profile that took
// its place goes again), the caller is told and let go, as one who left before the end of
// it; the next visit registers again.
void registration_failed(registry::ProfileEntry profile) {
    if (profile != registry::ProfileEntry::failed) registry::drop_profile();
    caller.user_record_no = 0;
    show_write_failed();
    session.connected = 0;
}

void register_entry() {
    send_coloured_line(kYellow, message_text(164));
    send_blank_line();
    send_coloured_line(kYellow, message_text(165));
    send_blank_line();
    send_coloured_line(kYellow, message_text(163));
    send_blank_line();
    Entry entry;
    const registry::ProfileEntry profile = ask_name_address_profile(5, 11, "\a***02-217", entry);
    if (profile == registry::ProfileEntry::dropped) return;
    // The record goes in only after the profile is on the disk.
    if (profile != registry::ProfileEntry::stored) return registration_failed(profile);
    registration_is_last_access();
    if (!store_registration(entry)) return registration_failed(profile);
    send_coloured_line(kYellow, message_text(173));
    send_blank_line();
    send_coloured_line(kYellow, message_text(174));
    send_blank_line();
    send_blank_line();
}

void count_this_visit() {
    std::int32_t count = decimal_value(user_record.access_count);
    if (count < kMostAccesses) user_record.access_count.format("%d", count < 0 ? 1 : count + 1);
}

}  // namespace

void user_login() {
    users_state.caller_status = "UNKNOWN";
    users_state.counted_at_registration = false;
    find_caller();
    if (!users_state.caller_status.equals("OLD")) {
        register_user();
        return;
    }
    caller.last_access_date = user_record.last_date;
    caller.last_access_time = user_record.last_time;
    welcome_back();
}

void welcome_back() {
    std::int32_t visit = decimal_value(user_record.access_count);
    visit = visit < kMostAccesses ? visit + 1 : kMostAccesses;
    Text<16> number;
    number.format("%d", visit);
    traffic.buff.format("%s%s", kCyan, message_text(175));
    traffic.buff.append(to_fullwidth(number)).append(message_text(176)).append(ZORVIK_NORMAL);
    send_line(traffic.buff);
    send_blank_line();
    traffic.buff.format("%s%s%s %s%s" ZORVIK_NORMAL, kCyan, message_text(177),
                        user_record.last_date.c_str(), user_record.last_time.c_str(),
                        message_text(178));
    send_line(traffic.buff);
    send_blank_line();
}

void register_user() {
    registration_is_last_access();
    register_entry();
    caller.new_user = 1;
}

void edit_own_entry() {
    if (caller.user_record_no < 1) {
        show_invalid_command();
        return;
    }
    board.board_letter = "U";
    board.current_board_title.assign_whole(setting(24));
    read_own_record("\a***02-445");
    console_print("\n");
    send_coloured_line(kYellow, message_text(179));
    send_blank_line();
    Entry entry;
    switch (ask_name_address_profile(3, 10, "\a***02-525", entry)) {
        case registry::ProfileEntry::dropped:
            return;
        case registry::ProfileEntry::failed:
        case registry::ProfileEntry::refused:
            show_write_failed();  // name and address stay as they were
            return;
        case registry::ProfileEntry::stored:
            break;
    }
    // Read again: nothing of what ran during the questions may reach this record.
    read_own_record("\a***02-561");
    const UserRecord before = user_record;
    set_entry(entry);
    if (!commit_own_record("\a***02-561", before)) {
        show_write_failed();
        return;
    }
    send_coloured_line(kYellow, message_text(180));
    send_blank_line();
}

void logout_update() {
    read_clock();
    caller.logout_date = clock_state.date_now;
    caller.logout_time = clock_state.time_now;
    if (caller.user_record_no < 1) return;  // the registration never got to the record
    open_user_index("\a***02-341", false);
    bool present = caller.user_record_no <= records.record_count;
    if (present) read_user_record(caller.user_record_no - 1);
    close_record_file();
    if (!present) return;
    if (!session.end_reason.starts_with("DISCONNECTED")) stamp_last_access();
    if (!users_state.counted_at_registration) count_this_visit();
    write_own_record("\a***02-375");
}

}  // namespace zorvik
