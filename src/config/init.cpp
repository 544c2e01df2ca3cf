// zorvik --init DIR: a new station laid out from the built-in sample.
#include "config/config.hpp"

namespace zorvik {

int init_station(const char*) {
    return 1;
}

}  // namespace zorvik
