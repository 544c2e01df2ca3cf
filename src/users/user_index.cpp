// The user index USER.IDX and the walk to its first new user.
#include <cstring>

#include "config/config.hpp"
#include "core/core.hpp"
#include "records/records.hpp"
#include "screens/screens.hpp"
#include "users/registry.hpp"
#include "users/users.hpp"

namespace zorvik {

UsersState users_state;

void reset_users_state() {
    users_state = UsersState{};
}

void open_user_index(const char* failure_code, bool path_line) {
    board.board_letter = "U";
    select_board();
    board.index_file_name.format("%s\\USER.IDX", board.message_dir_name.c_str());
    count_records();
    open_record_file(failure_code, path_line);
}

bool user_is_active() {
    return user_record.user_flag.equals("1");
}

namespace registry {

// Walks from the last user towards the first, over deleted ones, to the newest user who
// is not newer than the previous access; the users after that one are new.
std::int32_t first_new_user(const char* entry_time) {
    for (std::int32_t n = records.record_count; n >= 1; --n) {
        read_user_record(n - 1);
        if (!user_is_active()) continue;
        if (!stamp_is_earlier(caller.last_access_date, caller.last_access_time,
                              user_record.entry_date, entry_time))
            return n + 1;
    }
    return 1;
}

}  // namespace registry
}  // namespace zorvik
