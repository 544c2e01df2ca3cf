// The tests' TNC: a QueueChannel that answers the station's command lines the way a TNC of
// the TNC-2 family does, and small helpers to play bytes in over virtual time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/test_platform.hpp"

namespace zorvik::tnc_test {

// Answers on the channel as the TNC would: "cmd:" after each command line, "NAME was OLD"
// for a parameter command, "*** DISCONNECTED" for D, a banner for RESET and RESTART;
// K enters converse mode and Ctrl-C leaves it.
class ScriptedTnc {
  public:
    struct Line {
        std::int64_t ms;  // virtual time when the CR came
        std::string text;
        bool converse;
    };

    ScriptedTnc(test::TestPlatform& platform, int channel);

    std::vector<std::string> commands() const;        // command-mode lines, NULs dropped
    std::vector<std::string> converse_lines() const;  // converse lines as sent
    const Line* find(const std::string& text) const;  // the first line with this text

    std::vector<Line> lines;
    std::map<std::string, std::string> replies;  // a command's reply in place of the usual
    std::set<std::string> unanswered;            // commands the TNC leaves unanswered
    bool converse = false;
    // When set, every completed line of every port in order: "port:line".
    std::vector<std::string>* journal = nullptr;

  private:
    void take(std::uint8_t byte);
    std::string reply_to(const std::string& command);

    test::TestPlatform& platform_;
    test::QueueChannel& channel_;
    int number_;
    std::string line_;
};

// Feeds bytes to a channel one per idle call, as a slow line delivers them.
void trickle(test::TestPlatform& platform, int channel, const std::string& bytes);
// Runs action once when the virtual clock reaches ms.
void at_ms(test::TestPlatform& platform, std::int64_t ms, std::function<void()> action);

// A platform with the station's and the TNC room's state reset.
class TncTest : public ::testing::Test {
  protected:
    TncTest();
    void set_port_count(const char* count);
    test::TestPlatform platform;
};

}  // namespace zorvik::tnc_test
