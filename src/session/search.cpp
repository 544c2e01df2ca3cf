// The title and call-sign searches answer as a command the station cannot carry out
// until they are built.
#include "session/session.hpp"

namespace zorvik {

void search_titles(const char*) {
    show_invalid_command();
}

void search_call(const char*) {
    show_invalid_command();
}

}  // namespace zorvik
