// The serial tty channel on a pseudo-terminal pair: the test holds the master side and
// plays the TNC. DCD cannot be driven on a pty, so only its absence is seen here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/host.hpp"
#include "support/test_platform.hpp"

namespace zorvik {
namespace {

// The constructor leaves device empty when the pseudo-terminal pair could not be set up, so tests
// that need the line assert a non-empty device first. The member initialisers run before the
// constructor body, which makes -1 and "" the failure values.
class SerialTest : public ::testing::Test {
  protected:
    SerialTest() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            device = ::ptsname(master);
    }
    // A test may close the master itself to drop the line. It then sets master to -1, so the same
    // descriptor number is not closed a second time here.
    ~SerialTest() override {
        if (master >= 0) ::close(master);
    }
    // The channel comes back even when its device could not be opened: initialise() reports
    // nothing here, and callers look at is_open() and error().
    std::unique_ptr<platform::SerialChannel> open_channel(int baud = 9600) {
        auto ch = platform::make_serial_channel({device, baud, false});
        ch->initialise(0x004D);
        return ch;
    }
    // What the station receives within a second (a pty passes bytes on at once).
    std::string receive(platform::Channel& ch, std::size_t n) {
        // Gives up after 100 waits of 10 ms, so a short result means that bytes are missing. The
        // inner loop drains what is there and may return more than n bytes, so comparing the whole
        // string also catches surplus ones.
        std::string got;
        for (int tries = 0; tries < 100 && got.size() < n; ++tries) {
            pollfd p{ch.wait_descriptor(), POLLIN, 0};
            ::poll(&p, 1, 10);
            while (ch.receive_available()) got.push_back(static_cast<char>(ch.read()));
        }
        return got;
    }
    // The master's view of what the station sent. It reads at most 64 bytes at a time, so a run of
    // 256 takes at least four rounds.
    std::string from_station(std::size_t n) {
        std::string got;
        char buf[64];
        for (int tries = 0; tries < 100 && got.size() < n; ++tries) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                ssize_t r = ::read(master, buf, sizeof buf);
                if (r > 0) got.append(buf, static_cast<std::size_t>(r));
            }
        }
        return got;
    }
    int master = -1;
    std::string device;
};

// The texts hold bytes that a terminal in its usual mode would act on or change: carriage return,
// interrupt (\x03), XON and XOFF (\x11, \x13) and DEL.
TEST_F(SerialTest, EveryByteCrossesTheLineUntranslated) {
    ASSERT_FALSE(device.empty());
    auto ch = open_channel();
    ASSERT_TRUE(ch->is_open()) << ch->error();
    EXPECT_EQ(ch->error(), "");
    std::string tnc = std::string("cmd:\r\n\x03\x11\x13\x1a\x7f\xff\x00\x82\xa0", 14);
    ASSERT_EQ(::write(master, tnc.data(), tnc.size()), static_cast<ssize_t>(tnc.size()));
    EXPECT_EQ(receive(*ch, tnc.size()), tnc);

    // The length of 6 is given because the text holds a zero byte, at which a plain literal would
    // end after four characters.
    std::string station = std::string("K\r\n\x03\x00\xff", 6);
    for (char c : station) ch->send(static_cast<std::uint8_t>(c));
    EXPECT_FALSE(ch->transmit_busy());
    ch->pump();
    EXPECT_EQ(from_station(station.size()), station);
}

// The station's bytes go out in runs: a short text waits for the station to idle, to read
// or to fill a run, and is due at once while it waits.
TEST_F(SerialTest, TheStationsBytesGoOutInRunsAtIdleAtAReadOrWhenARunIsFull) {
    ASSERT_FALSE(device.empty());
    platform::Door door;  // the door's clock stands still: due times compare with 0
    platform::install(door);
    auto ch = open_channel();
    ASSERT_TRUE(ch->is_open()) << ch->error();
    EXPECT_EQ(ch->next_due_ms(), -1);
    ch->send('C');
    ch->send('\r');
    pollfd p{master, POLLIN, 0};
    // Nothing reaches the master within 50 ms: the two bytes are held in the channel, not lost.
    EXPECT_EQ(::poll(&p, 1, 50), 0);
    EXPECT_EQ(ch->next_due_ms(), 0);
    ch->pump();
    EXPECT_EQ(from_station(2), "C\r");
    EXPECT_EQ(ch->next_due_ms(), -1);

    ch->send('D');
    // Asking for input is itself what sends the held 'D'; there is no pump() in this step.
    EXPECT_FALSE(ch->receive_available());
    EXPECT_EQ(from_station(1), "D");

    // The 256th byte fills the run and sends it. Neither pump() nor a read of the channel follows,
    // since from_station() touches the master alone, and the -1 below shows that nothing stayed
    // behind.
    const std::string run(256, 'x');
    for (char c : run) ch->send(static_cast<std::uint8_t>(c));
    EXPECT_FALSE(ch->transmit_busy());
    EXPECT_EQ(from_station(run.size()), run);
    EXPECT_EQ(ch->next_due_ms(), -1);
}

TEST_F(SerialTest, APtyHasNoCarrierButStaysInUse) {
    ASSERT_FALSE(device.empty());
    auto ch = open_channel();
    EXPECT_FALSE(ch->carrier());
    EXPECT_TRUE(ch->is_open());
}

// The first channel has to stay alive through the checks, because its hold on the device is what
// makes the second open fail.
TEST_F(SerialTest, TheLineIsOpenedExclusively) {
    ASSERT_FALSE(device.empty());
    auto first = open_channel();
    auto second = open_channel();
    EXPECT_TRUE(first->is_open());
    EXPECT_FALSE(second->is_open());
    EXPECT_NE(second->error(), "");
}

TEST_F(SerialTest, ADeviceThatCannotBeUsedActsLikeASilentTnc) {
    // A path that does not exist, a device that opens but is no terminal, and a real terminal with
    // a rate that is not a standard one.
    struct Case {
        std::string device;
        int baud;
    } cases[] = {{"/dev/zorvik-no-such-tty", 9600}, {"/dev/null", 9600}, {device, 12345}};
    for (const Case& c : cases) {
        auto ch = platform::make_serial_channel({c.device, c.baud, true});
        EXPECT_FALSE(ch->is_open());  // before initialise nothing is opened
        ch->initialise(0x004D);
        EXPECT_FALSE(ch->is_open()) << c.device;
        EXPECT_NE(ch->error(), "") << c.device;
        EXPECT_FALSE(ch->receive_available());
        // With nothing to read the result is 0, the same as a received zero byte, so
        // receive_available() must be asked first.
        EXPECT_EQ(ch->read(), 0);
        EXPECT_FALSE(ch->carrier());
        ch->send('x');
        EXPECT_FALSE(ch->transmit_busy());
        ch->pump();
        // poll() ignores an entry with a negative descriptor, so a wait loop can pass this value
        // on unchanged.
        EXPECT_EQ(ch->wait_descriptor(), -1);
    }
}

TEST_F(SerialTest, ALineThatVanishesActsLikeASilentTnc) {
    ASSERT_FALSE(device.empty());
    auto ch = open_channel();
    ASSERT_TRUE(ch->is_open());
    ::close(master);
    master = -1;
    // The loss of the line shows after a pump(), even with nothing waiting to be sent.
    ch->pump();
    EXPECT_FALSE(ch->is_open());
    EXPECT_NE(ch->error(), "");
    EXPECT_FALSE(ch->receive_available());
    ch->send('x');
    EXPECT_FALSE(ch->transmit_busy());
}

// The sysop reads on the console which device is missing and why, at every start (a
// restart tries the device again), as the ports on a modem tell theirs.
TEST_F(SerialTest, ADeviceThatCannotBeUsedIsNamedOnTheConsoleAtEachTry) {
    test::TestPlatform tp;
    tp.console.write("banner", 6);
    auto ch = platform::make_serial_channel({"/dev/zorvik-no-such-tty", 9600, false, 2});
    ch->initialise(0x004D);
    ch->initialise(0x004D);
    const std::string line =
        "[PORT2 SERIAL] /dev/zorvik-no-such-tty: No such file or directory; retried at each "
        "restart\n";
    EXPECT_EQ(tp.console.transcript, "banner\n" + line + line);

    ASSERT_FALSE(device.empty());
    auto first = open_channel();
    tp.console.transcript.clear();
    auto second = platform::make_serial_channel({device, 9600, false, 3});
    second->initialise(0x004D);
    EXPECT_EQ(tp.console.transcript, "[PORT3 SERIAL] " + device +
                                         ": in use by another program; retried at each restart\n");
}

// What the station queued last (F3's "CMSGDISC ON" goes without waiting for an answer)
// reaches the TNC when the station exits, as when the channel closes.
TEST_F(SerialTest, WhatIsQueuedReachesTheTncWhenTheStationExitsOrTheChannelCloses) {
    ASSERT_FALSE(device.empty());
    const std::string last = std::string("CMSGDISC ON", 12) + "\r";
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        auto ch = open_channel();
        auto chainer = platform::make_host_chainer({});
        platform::Door door;
        door.channels[0] = ch.get();
        door.chainer = chainer.get();
        platform::install(door);
        for (char c : last) ch->send(static_cast<std::uint8_t>(c));
        platform::exit_program(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_EQ(from_station(last.size()), last);

    auto ch = open_channel();
    for (char c : last) ch->send(static_cast<std::uint8_t>(c));
    ch.reset();
    EXPECT_EQ(from_station(last.size()), last);
}

// A TNC that takes nothing (the test never reads) holds the close only for the bound: what
// the line did not take is then thrown away.
TEST_F(SerialTest, ALineThatTakesNothingHoldsTheCloseOnlyForTheBound) {
    ASSERT_FALSE(device.empty());
    auto ch = open_channel(115200);
    // Until the line is full and a run waits in the channel.
    for (int i = 0; i < (1 << 20) && !ch->transmit_busy(); ++i) ch->send('x');
    ASSERT_TRUE(ch->transmit_busy());
    timespec start{}, end{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    ch->flush_output();
    ::clock_gettime(CLOCK_MONOTONIC, &end);
    EXPECT_FALSE(ch->transmit_busy());
    EXPECT_TRUE(ch->is_open());
    EXPECT_LT(end.tv_sec - start.tv_sec, 10);
}

// The --portN option of a tty: the device, then a baud rate and rtscts in any order.
TEST(SerialSpec, TheDeviceTheBaudRateAndHardwareFlowControl) {
    struct Case {
        const char* spec;
        bool ok;
        const char* device;
        int baud;
        bool rtscts;
        const char* error;
    };
    const Case cases[] = {
        {"serial:/dev/ttyUSB0", true, "/dev/ttyUSB0", 9600, false, ""},
        {"serial:/dev/ttyS1,1200", true, "/dev/ttyS1", 1200, false, ""},
        {"serial:/dev/ttyS1,rtscts,19200", true, "/dev/ttyS1", 19200, true, ""},
        {"serial:/dev/ttyS1,odd", false, "", 0, false,
         "unknown serial option 'odd' in serial:/dev/ttyS1,odd"},
        // A speed the host cannot set the line to is refused at once, not at each open.
        {"serial:/dev/ttyS1,9600x", false, "", 0, false,
         "unsupported speed \"9600x\" in serial:/dev/ttyS1,9600x (1200, 2400, 4800, 9600, "
         "19200, 38400, 57600, 115200)"},
        {"serial:/dev/ttyS1,12345", false, "", 0, false,
         "unsupported speed \"12345\" in serial:/dev/ttyS1,12345 (1200, 2400, 4800, 9600, "
         "19200, 38400, 57600, 115200)"},
        {"serial:,9600", false, "", 0, false, "serial port without a device: serial:,9600"},
    };
    for (const Case& c : cases) {
        platform::SerialOptions out;
        std::string error;
        EXPECT_EQ(platform::parse_serial_spec(c.spec, out, error), c.ok) << c.spec;
        EXPECT_EQ(error, c.error) << c.spec;
        if (!c.ok) continue;
        EXPECT_EQ(out.device, c.device) << c.spec;
        EXPECT_EQ(out.baud, c.baud) << c.spec;
        EXPECT_EQ(out.rtscts, c.rtscts) << c.spec;
    }
}

}  // namespace
}  // namespace zorvik
