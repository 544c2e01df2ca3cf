#include "core/core.hpp"

int main(int argc, char** argv) { return zorvik::station_main(argc, argv); }
