#include "session/session.hpp"

namespace zorvik {

LoginMacroState login_macro_state;

void set_login_macro() {}
void offer_login_macro() {}
int ask_macro_run() {
    return 0;
}
void run_login_macro() {}
void reset_login_macro_state() {
    login_macro_state = LoginMacroState{};
}

}  // namespace zorvik
