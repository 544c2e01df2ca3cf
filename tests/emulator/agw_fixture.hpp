// The simulated TNC-2 on an AGW link source, with the modem played by a fake AGW server
// on loopback: the station's side of the serial line and the frames on the AGW
// connection, both byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "emulator/detail.hpp"
#include "support/fake_agw.hpp"
#include "support/sim_caller.hpp"
#include "support/test_platform.hpp"

namespace zorvik::test {

class SimAgwTest : public ::testing::Test {
  protected:
    using Frame = FakeAgwServer::Frame;

    void SetUp() override { open(0); }

    // A TNC on the fake modem, set up as the station sets up its TNCs, MYCALL registered.
    void open(int radio) {
        emulator::AgwSpec spec;
        spec.port = server.port();
        spec.radio = radio;
        std::string error;
        tnc = emulator::make_agw_tnc(spec, 1, {}, error);
        ASSERT_TRUE(tnc) << error;
        ASSERT_TRUE(server.accept(*tnc));
        station = std::make_unique<SimTerminal>(*tnc);
        station->read();
        station->command("ECHO OFF");
        station->command("MY JA1ZRV");
        station->read();
        Frame f;
        ASSERT_TRUE(server.next(*tnc, 'X', f));
        server.take();
    }

    // The caller JA1XYZ's link comes up and the station's side has read the report.
    void link_up() {
        server.send('C', "JA1XYZ", "JA1ZRV", "*** CONNECTED To Station JA1XYZ\r");
        EXPECT_EQ(station_reads_until("\r\n"), "\r\n*** CONNECTED to JA1XYZ\r\n");
        EXPECT_TRUE(tnc->carrier());
    }

    std::string station_reads_until(const std::string& ending) {
        return station->read_until(ending);
    }

    // The data of the connected-data frames among frames.
    static std::string data_of(const std::vector<Frame>& frames) {
        std::string all;
        for (const Frame& f : frames)
            if (f.kind == 'D') all += f.data;
        return all;
    }
    static std::string kinds_of(const std::vector<Frame>& frames) {
        std::string kinds;
        for (const Frame& f : frames) kinds += f.kind;
        return kinds;
    }
    bool console_shows(const std::string& text) const {
        return platform.console.transcript.find(text) != std::string::npos;
    }
    std::string label() const {
        return "[PORT1 AGW 127.0.0.1:" + std::to_string(server.port()) + "] ";
    }

    TestPlatform platform;
    FakeAgwServer server;
    std::unique_ptr<emulator::SimTnc> tnc;
    std::unique_ptr<SimTerminal> station;
};

}  // namespace zorvik::test
