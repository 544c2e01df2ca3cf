// Opening and closing the TNCs around a session, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "station/station.hpp"
#include "support/test_platform.hpp"

namespace zorvik::test {
namespace {

// Answers each command line like a TNC-2 in command mode.
void answer_like_a_tnc(QueueChannel& ch) {
    // Shared because the handler lives on in the channel after this function returns; it gathers
    // one command line across many calls.
    auto line = std::make_shared<std::string>();
    ch.on_send = [line](QueueChannel& c, std::uint8_t byte) {
        // Ctrl-C and the zero byte that ends each sent text are dropped. Otherwise the D command
        // would arrive as D plus a zero and match nothing below.
        if (byte == 0x03 || byte == 0x00) return;
        if (byte != '\r') {
            line->push_back(static_cast<char>(byte));
            return;
        }
        if (*line == "D")
            c.feed("\r\n*** DISCONNECTED\r\ncmd:");
        else if (line->rfind("CONOK", 0) == 0)
            c.feed("CONOK was OFF\r\ncmd:");
        else
            c.feed("cmd:");
        line->clear();
    };
}

class Ports : public ::testing::Test {
  protected:
    void SetUp() override {
        station_settings.def[99] = "2";
        // Three channels would answer but the settings enable two; the third shows that a port not
        // in use is left alone.
        for (int p = 0; p < 3; ++p) {
            platform::serial_initialise(p, 0x004D);
            answer_like_a_tnc(tp.channel[p]);
        }
    }
    TestPlatform tp;
};

TEST_F(Ports, OpenPortsSendsConokOnToEachEnabledTnc) {
    open_ports();
    // The zero is added as a character of its own, since a zero within the literal would end the
    // text there.
    const std::string expected = std::string("\x03\r") + "CONOK ON" + '\0' + "\r";
    EXPECT_EQ(tp.channel[0].sent(), expected);
    EXPECT_EQ(tp.channel[1].sent(), expected);
    EXPECT_EQ(tp.channel[2].sent(), "");
    EXPECT_EQ(traffic.current_port, 1);
    EXPECT_NE(tp.console.transcript.find("\n[PORT1 OPEN]\n[PORT2 OPEN]"), std::string::npos)
        << tp.console.transcript;
    EXPECT_EQ(tp.console.transcript.find("PORT3"), std::string::npos);
}

TEST_F(Ports, ClosePortsDisconnectsRefusesAndRestoresThePort) {
    traffic.current_port = 1;
    close_ports();
    // The link is cut before new calls are refused, and each command is sent to command mode,
    // which the leading Ctrl-C brings about.
    const std::string expected =
        std::string("\x03\r") + "D" + '\0' + "\r" + "CONOK OFF" + '\0' + "\r";
    EXPECT_EQ(tp.channel[0].sent(), expected);
    EXPECT_EQ(tp.channel[1].sent(), expected);
    EXPECT_EQ(tp.channel[2].sent(), "");
    EXPECT_EQ(traffic.current_port, 1);
    EXPECT_NE(tp.console.transcript.find("\n[PORT1 CLOSED][PORT2 CLOSED]"), std::string::npos)
        << tp.console.transcript;
}

TEST_F(Ports, SilentTncRestartsTheStationAfterThirtySeconds) {
    // The first TNC still answers, so the whole wait belongs to the second one.
    tp.channel[1].on_send = nullptr;
    try {
        open_ports();
        FAIL() << "open_ports returned";
    } catch (const RunEnded& end) {
        EXPECT_EQ(end.program, "reset.com");
    }
    EXPECT_GE(tp.clock.now_ms(), 30'000);
    // The margin of 2 seconds covers the opening of the first port and the steps of the wait.
    EXPECT_LE(tp.clock.now_ms(), 32'000);
}

TEST_F(Ports, UnknownKeyIsConsumedAndTheNextOneActsOnItsOwn) {
    tp.console.keys = {'x', platform::kKeyF5};
    sysop_key();
    EXPECT_EQ(traffic.echo_filter, 1);
    // One call takes one key. The unknown x is used up without effect and F5 stays in the queue
    // for the next call.
    EXPECT_EQ(tp.console.keys.size(), 1u);
    sysop_key();
    EXPECT_EQ(traffic.echo_filter, 0);
    // "★ FUNCTION <5> KEY INTERRUPT ★", the colours taken by the console writer.
    EXPECT_NE(tp.console.transcript.find("\x81\x9A FUNCTION <5> KEY INTERRUPT \x81\x9A\n"),
              std::string::npos);
}

// The fifth key box at the bottom right shows the filter: red while it is off, yellow again
// once F5 turns it back on.
TEST_F(Ports, F5RedrawsTheFifthKeyBoxInTheFiltersColour) {
    tp.console.keys = {platform::kKeyF5, platform::kKeyF5};
    for (int colour : {4, 6}) {
        tp.console.boxes.clear();
        sysop_key();
        ASSERT_EQ(tp.console.boxes.size(), 1u);
        const auto& box = tp.console.boxes.front();
        EXPECT_EQ((std::vector<int>{box.x0, box.y0, box.x1, box.y1, box.colour}),
                  (std::vector<int>{540, 384, 639, 399, colour}));
    }
}

TEST_F(Ports, FunctionKeyTableIsProgrammedAndRestored) {
    // Every byte gets a value known from its position, cut to 8 bits, so byte 320 holds 64 until
    // it is programmed.
    for (std::size_t i = 0; i < platform::kKeyTableSize; ++i)
        tp.console.key_table[i] = static_cast<std::uint8_t>(i);
    save_function_keys();
    program_function_keys();
    const std::uint8_t* t = tp.console.key_table;
    EXPECT_EQ(t[0], 0x04);
    EXPECT_EQ(t[16], 0x12);
    EXPECT_EQ(t[32], 0x0D);
    EXPECT_EQ(t[48], 0x14);
    EXPECT_EQ(t[64], 0x05);
    EXPECT_EQ(t[80], 0x00);
    EXPECT_EQ(t[320], 0x15);
    // The first keys lie 16 bytes apart, and from 320 on the step is 6, which puts this one at 320
    // + 54 = 374.
    EXPECT_EQ(t[320 + 6 * 9], 0x1C);
    restore_function_keys();
    // Back to the value of the fill above. The table must be saved before it is programmed, or the
    // restore would bring back the station's own keys.
    EXPECT_EQ(tp.console.key_table[100], 100);
}

}  // namespace
}  // namespace zorvik::test
