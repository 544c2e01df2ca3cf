// The TNC's byte stream: the stand-by echo (poll_port_line, with and without the echo
// filter), the caller's lines (read_line), the waits for the TNC's answers, the caller's
// handshake with its pass-number questions, and the set-up of a TNC that answers with
// anything at all. For the handshake and the set-up the TNC answers each line the station
// sends with the next piece of the input (pieces end at a byte FFh), as a TNC answers
// only what it was sent: bytes that wait before a command are drained unread.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "core/core.hpp"
#include "fuzz_support.hpp"
#include "station/station.hpp"
#include "tnc/tnc.hpp"

using namespace zorvik;

namespace {

void echo_everything() {
    session.connected = 0;
    for (int i = 0; i < 10000 && platform::serial_receive_available(0); ++i) poll_port_line();
}

void read_lines() {
    for (int i = 0; i < 10000 && session.connected == 1; ++i) read_line();
}

void answer_waits() {
    const char* answers[] = {"cmd:", "was", "CONOK", "DISCONNECTED", "*** DISCONNECTED"};
    for (const char* answer : answers) wait_for_text(answer);
    wait_for_either("CONNECTED to ", "DISCONNECTED");
}

void shake_hands(std::uint8_t standing) {
    // Call signs the settings give a standing to: the sysop, a pass call and a refused one.
    station_settings.def[2] = "JA1ZRV";
    station_settings.def[30] = "7";
    station_settings.def[31] = "11";
    station_settings.def[32] = "1234";
    station_settings.def[7] = "JA1PAS";
    station_settings.def[9] = "4321";
    station_settings.def[94] = "JR1BAD";
    if (standing & 1) station_settings.def[3] = "JA1ZRV-1";
    if (standing & 2) station_settings.def[4] = "JH1PRV";
    session.connected = 0;
    carrier_poll();
    if (handshake() == 1) session_init();
}

// Each CR the station sends is answered with the next piece.
void answer_each_line(fuzz::FuzzStation& station, const std::string& bytes) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\xFF', start)) != std::string::npos; start = end + 1)
        pieces.push_back(bytes.substr(start, end - start));
    pieces.push_back(bytes.substr(start));
    station.channel().answer_lines_with(std::move(pieces));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz::FuzzStation& station = fuzz::FuzzStation::get();
    station.begin_input();
    const std::uint8_t mode = in.ConsumeIntegral<std::uint8_t>();
    traffic.echo_filter = (mode & 0x10) ? 0 : 1;
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    if (mode % 5 >= 3)
        answer_each_line(station, bytes);
    else
        station.feed(bytes);
    station.ends_normally([&] {
        switch (mode % 5) {
            case 0:
                echo_everything();
                break;
            case 1:
                read_lines();
                break;
            case 2:
                answer_waits();
                break;
            case 3:
                shake_hands(mode >> 5);
                break;
            default:
                station_settings.def[99] = "1";
                setup_tncs();
                break;
        }
    });
    station.end_input(false);
    return 0;
}
