// The profile files: written from the caller's lines, streamed to other callers, retired
// to ".DLT" when a registration is deleted.
#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "records/records.hpp"
#include "screens/screens.hpp"
#include "users/registry.hpp"
#include "users/users.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik::registry {
namespace {

// A profile is replaced in three renames: the old one steps aside as ".OLD", the new one
// takes its name, the old one goes. A station stopped in between leaves ".OLD" without
// ".PFL"; it is put back before the profile is next looked at.
void recover_interrupted_replacement(const char* call) {
    ProfilePath current, previous;
    if (!profile_path(current, call, ".PFL") || !profile_path(previous, call, ".OLD")) return;
    platform::Files& fs = platform::files();
    if (!fs.exists(current) && fs.exists(previous)) fs.rename(previous, current);
}

// The new profile is on the disk (take_profile committed it) before any rename, and the
// renames reach the disk in order, so a power cut leaves the old profile or the new one.
// False when the disk refused to flush the new name (the sysop sees why).
bool put_in_place(const char* call, const char* fresh, const char* failure_code) {
    ProfilePath current, previous;
    profile_path(current, call, ".PFL");
    profile_path(previous, call, ".OLD");
    platform::Files& fs = platform::files();
    // An interrupted replacement is undone first: its ".OLD" may be the only profile.
    recover_interrupted_replacement(call);
    if (fs.exists(previous)) fs.remove(previous);
    if (fs.exists(current) && fs.rename(current, previous) != 0)
        file_failure(failure_code, nullptr, nullptr);
    // The first rename's name change reaches the disk with the second's: one directory.
    const NameChange put = commit_rename(fresh, current);
    if (put == NameChange::not_made) file_failure(failure_code, nullptr, nullptr);
    fs.remove(previous);
    return put == NameChange::stored;
}

void send_trailer(Trailer trailer) {
    std::int32_t number = decimal_value(user_record.user_number);
    send_blank_line();
    if (trailer == Trailer::fixed) {
        traffic.buff.format(ZORVIK_CYAN "[ END OF %s NO.%.4d ]" ZORVIK_NORMAL,
                            board.current_board_title.c_str(), number);
    } else {
        traffic.buff.format(ZORVIK_CYAN "%s%s%s%.4d%s" ZORVIK_NORMAL, message_text(204),
                            board.current_board_title.c_str(), message_text(205), number,
                            message_text(206));
    }
    send_line(traffic.buff);
    send_blank_line();
}

}  // namespace

bool profile_path(ProfilePath& path, const char* call, const char* extension) {
    Text<10> name = stored_call(call);
    if (!call_names_file(name)) return false;
    path.format("%s\\PROFIL\\%s%s", user_dir(), name.c_str(), extension);
    return true;
}

ProfileEntry take_profile(const char* failure_code) {
    const char* call = caller.caller_call.c_str();
    ProfilePath fresh;
    platform::Files& fs = platform::files();
    platform::FileHandle f = platform::kNoFile;
    bool named = profile_path(fresh, call, ".TMP");
    if (named) {
        f = fs.open(fresh, "wt");
        if (f == platform::kNoFile) file_failure(failure_code, nullptr, nullptr);
    }
    bool complete = false;
    bool written = true;  // every line so far reached the file
    for (;;) {
        if (read_answer({.echo = Echo::typed, .timing = Timing::link}) == Answered::gone) break;
        if (traffic.line_buffer.equals(end_marker)) {
            complete = true;
            break;
        }
        // After a failed write the lines are still read to the end of the profile, so
        // that none of them is taken for a command.
        if (written && f != platform::kNoFile)
            written = platform::file_puts(f, traffic.line_buffer) == traffic.line_buffer.size();
        // The access time ends the entry as the lone period would; the visit ends after.
        if (check_access_time()) {
            end_visit_by_access_time();
            complete = true;
            break;
        }
    }
    if (!named) return complete ? ProfileEntry::stored : ProfileEntry::dropped;
    if (complete && written)
        written = store_text(f, fresh, TextName::renamed_later);
    else
        fs.close(f);
    if (!complete || !written) {
        fs.remove(fresh);
        return complete ? ProfileEntry::failed : ProfileEntry::dropped;
    }
    return put_in_place(call, fresh, failure_code) ? ProfileEntry::stored : ProfileEntry::refused;
}

void drop_profile() {
    ProfilePath current;
    if (!profile_path(current, caller.caller_call.c_str(), ".PFL")) return;
    // The registration is not stored whatever comes of the removal: a profile the disk
    // keeps after all is replaced by the caller's next one.
    static_cast<void>(commit_removal(current));
}

void show_profile(Trailer trailer, bool& stop) {
    const char* call = user_record.user_call.c_str();
    traffic.buff.format(ZORVIK_GREEN "%s", message_text(182));
    traffic.buff.append(to_fullwidth(caller_text(stored_call(call))))
        .append(message_text(183))
        .append(ZORVIK_NORMAL);
    send_line(traffic.buff);
    send_blank_line();

    ProfilePath path;
    platform::FileHandle f = platform::kNoFile;
    if (profile_path(path, call, ".PFL")) {
        recover_interrupted_replacement(call);
        f = platform::files().open(path, "rb");
    }
    if (f == platform::kNoFile) {
        send_coloured_line(kYellow, message_text(184));
        send_blank_line();
        return;
    }
    if (send_stored_text(f, StoredBy::caller) == StoredTextEnd::time_up) stop = true;
    platform::files().close(f);
    if (session.connected == 1 && !stop) send_trailer(trailer);
}

void require_profile() {
    if (!registration_has_profile())
        file_failure("\aOBJECT NO EXIST in message_delete() !", nullptr, nullptr);
}

void retire_profile() {
    const char* call = user_record.user_call.c_str();
    ProfilePath current, retired;
    if (!profile_path(current, call, ".PFL")) return;
    profile_path(retired, call, ".DLT");
    // With a ".DLT" of that name already there the rename fails and the profile keeps its
    // name; the registration is deleted all the same.
    // The deletion stands on its record: a rename the disk did not keep leaves the
    // profile of a deleted registration, which nothing shows.
    static_cast<void>(commit_rename(current, retired));
}

}  // namespace zorvik::registry

namespace zorvik {

bool registration_has_profile() {
    const char* call = user_record.user_call.c_str();
    registry::ProfilePath current;
    // A call sign that names no file has no profile to lose.
    if (!registry::profile_path(current, call, ".PFL")) return true;
    registry::recover_interrupted_replacement(call);
    return platform::files().exists(current);
}

}  // namespace zorvik
