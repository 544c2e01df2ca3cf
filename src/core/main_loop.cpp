/*
 * Supplies the station's entry point, which ignores its arguments and returns 0 at once.
 */
#include "core/core.hpp"

namespace zorvik {

int station_main(int, char**) { return 0; }

}  // namespace zorvik
