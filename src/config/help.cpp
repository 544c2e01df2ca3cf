// zorvik.hlp: the help text, read afresh at every help command.
#include "config/config.hpp"

namespace zorvik {

void show_help() {}

}  // namespace zorvik
