// The pieces the room tests share for a caller in front of the station: what the caller
// receives, marker message texts (MSG_n reads "<n>"), record images laid out byte by byte
// as a DOS station stores them, and a fixture with a caller connected on port 1.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "support/test_platform.hpp"

namespace zorvik::test {

// What the caller receives: a sent text carries its terminating zero byte on the wire.
std::string line(const std::string& text);    // text, zero byte, CR
std::string prompt(const std::string& text);  // text, zero byte
inline const std::string blank = "\r";
std::string marker(int n);  // "<n>"
// Every message text MSG_n reads as its marker "<n>".
void use_marker_texts();
// The invalid-command notice (MSG_126) with marker texts, as the caller receives it.
inline const std::string kInvalid = line("\033[5m\033[33m<126>\033[m") + blank;

// The 256 bytes of a record from its fields: (text, width) in field order, each text cut
// to its width and followed by zeros.
std::string record_image(std::initializer_list<std::pair<std::string, int>> fields);
// A field of a stored record, up to its terminator.
std::string field(const std::string& image, int offset, int width);

// Runs a call that must end the run (a chain or an exit); returns how it ended.
template <typename F>
RunEnded run_to_end(F call) {
    try {
        call();
    } catch (const RunEnded& end) {
        return end;
    }
    ADD_FAILURE() << "the run did not end";
    return {};
}

// The station's settings and state reset, marker texts, one port in use and the caller
// JA1ABC connected on port 1 of the test platform.
class CallerTest : public ::testing::Test {
  protected:
    CallerTest();
    // What the station sent to the caller since the last call.
    std::string sent() { return platform.channel[0].take_sent(); }
    // A line typed by the caller, as the TNC delivers it: CR and LF.
    void caller_types(const std::string& text) { platform.channel[0].feed(text + "\r\n"); }
    // The bytes a screen or frame sends, for sequences built of them; nothing may be
    // waiting before it.
    std::string frame(const std::function<void()>& show);
    TestPlatform platform;
};

}  // namespace zorvik::test
