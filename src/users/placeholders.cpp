/*
 * Empty bodies for the log-in, profile and list commands, which return at once. No user counts as
 * active, and reset_users_state alone changes anything, setting users_state back to its defaults.
 */
#include "users/users.hpp"

namespace zorvik {

UsersState users_state;

void open_user_index(const char*, bool) {}
bool user_is_active() {
    return false;
}
std::int32_t first_new_user(const char*) {
    return 1;
}
void user_login() {}
void welcome_back() {}
void register_user() {}
void edit_own_entry() {}
void logout_update() {}
void show_user_profile() {}
void show_profile_range() {}
void show_new_profiles() {}
void delete_user() {}
void list_all_users() {}
void list_last_users() {}
void list_user_range() {}
void list_new_users() {}
void reset_users_state() {
    users_state = UsersState{};
}

}  // namespace zorvik
