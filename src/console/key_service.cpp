// The service of a waiting sysop key. Every wait of the station (the line reader, the
// long outputs, the stand-by loop) serves the sysop's keys, and what they do (cut the
// caller off, restart, shut down, end the program) stands at the top of the station: the
// top installs its handler here, so the waits below need not know it.
#include "console/console.hpp"
#include "platform/platform.hpp"

namespace zorvik {
namespace {

void (*sysop_key_handler)() = nullptr;
void (*stop_handler)() = nullptr;

}  // namespace

void set_sysop_key_handler(void (*handler)()) {
    sysop_key_handler = handler;
}

void set_stop_handler(void (*handler)()) {
    stop_handler = handler;
}

void serve_sysop_key() {
    serve_stop_request();
    if (sysop_key_handler && platform::console().key_waiting()) sysop_key_handler();
}

void serve_stop_request() {
    if (stop_handler && platform::stop_requested()) stop_handler();
}

}  // namespace zorvik
