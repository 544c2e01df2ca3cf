// The simulated TNC-2 on a KISS TNC: the port options that name one, and the source over
// a loopback TCP connection to a KISS TNC played by the test. The frames the source sends
// are checked byte for byte against frames written out by hand here, so the source's own
// encoders are not tested with themselves; the fake TNC decodes them with the KISS and
// AX.25 decoders only to count and name them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "emulator/emulator.hpp"
#include "protocol/protocol.hpp"
#include "support/sim_caller.hpp"
#include "support/test_platform.hpp"

namespace zorvik::test {
namespace {

// ---------------------------------------------------------------- the port options
struct GoodSpec {
    const char* text;
    bool serial;
    const char* host;
    int port;
    const char* device;
    int baud;
    int channel;
};
struct BadSpec {
    const char* text;
    const char* error;  // what it starts with; the usage follows
};

TEST(KissSpec, PortOptionsAndTheirResults) {
    const GoodSpec cases[] = {
        {"kiss:127.0.0.1:8001", false, "127.0.0.1", 8001, "", 9600, 0},
        {"kiss:localhost:1", false, "localhost", 1, "", 9600, 0},
        {"kiss:127.0.0.1:65535,0", false, "127.0.0.1", 65535, "", 9600, 0},
        {"kiss:[::1]:8001,15", false, "::1", 8001, "", 9600, 15},
        {"kiss-serial:/dev/ttyUSB0", true, "", 0, "/dev/ttyUSB0", 9600, 0},
        {"kiss-serial:/dev/ttyUSB0,15", true, "", 0, "/dev/ttyUSB0", 9600, 15},
        {"kiss-serial:/dev/ttyUSB0,0", true, "", 0, "/dev/ttyUSB0", 9600, 0},
        {"kiss-serial:/dev/ttyUSB0,1200", true, "", 0, "/dev/ttyUSB0", 1200, 0},
        {"kiss-serial:/dev/pts/7,115200,15", true, "", 0, "/dev/pts/7", 115200, 15},
        {"kiss-serial:/dev/ttyUSB0,57600,0", true, "", 0, "/dev/ttyUSB0", 57600, 0},
    };
    for (const GoodSpec& c : cases) {
        SCOPED_TRACE(c.text);
        emulator::KissSpec spec;
        std::string error;
        ASSERT_TRUE(emulator::parse_kiss_spec(c.text, spec, error)) << error;
        EXPECT_EQ(spec.serial, c.serial);
        if (c.serial) {
            EXPECT_EQ(spec.device, c.device);
            EXPECT_EQ(spec.baud, c.baud);
        } else {
            EXPECT_EQ(spec.host, c.host);
            EXPECT_EQ(spec.port, c.port);
        }
        EXPECT_EQ(spec.channel, c.channel);
    }
}

TEST(KissSpec, RefusedPortOptionsSayWhy) {
    const BadSpec cases[] = {
        {"kiss:127.0.0.1:8001,16", "the TNC port must be a number from 0 to 15 "},
        {"kiss:127.0.0.1:8001,-1", "the TNC port must be a number from 0 to 15 "},
        {"kiss:127.0.0.1:8001,", "the TNC port must be a number from 0 to 15 "},
        {"kiss:127.0.0.1:8001,1,2", "kiss: takes one number after the address, the TNC port "},
        {"kiss:127.0.0.1", "address needs the form HOST:PORT"},
        {"kiss::8001", "address has no host"},
        {"kiss:127.0.0.1:65536", "port must be a number from 0 to 65535"},
        {"kiss:127.0.0.1:", "port must be a number from 0 to 65535"},
        {"kiss:::1:8001", "an IPv6 host goes in brackets: [HOST]:PORT"},
        // A lone number past 15 is a speed, and a speed the line cannot take is refused.
        {"kiss-serial:/dev/ttyUSB0,16", "unsupported speed \"16\" "},
        {"kiss-serial:/dev/ttyUSB0,300", "unsupported speed \"300\" "},
        {"kiss-serial:/dev/ttyUSB0,230400", "unsupported speed \"230400\" "},
        {"kiss-serial:/dev/ttyUSB0,3,9600", "unsupported speed \"3\" "},
        {"kiss-serial:/dev/ttyUSB0,,1", "unsupported speed \"\" "},
        {"kiss-serial:/dev/ttyUSB0,9600,16", "the TNC port must be a number from 0 to 15 "},
        {"kiss-serial:/dev/ttyUSB0,9600,", "the TNC port must be a number from 0 to 15 "},
        {"kiss-serial:/dev/ttyUSB0,9600,1,2",
         "kiss-serial: takes a speed and a TNC port after the device "},
        {"kiss-serial:", "unknown port type in \"kiss-serial:\" "},
        {"kiss-serial:,9600", "unknown port type in \"kiss-serial:,9600\" "},
        {"kisss:127.0.0.1:8001", "unknown port type in \"kisss:127.0.0.1:8001\" "},
        {"KISS:127.0.0.1:8001", "unknown port type in \"KISS:127.0.0.1:8001\" "},
    };
    const std::string usage = "(kiss:HOST:PORT[,CHANNEL] or kiss-serial:DEVICE[,BAUD][,CHANNEL])";
    for (const BadSpec& c : cases) {
        SCOPED_TRACE(c.text);
        emulator::KissSpec spec;
        spec.channel = 9;  // untouched by a refused option
        std::string error;
        ASSERT_FALSE(emulator::parse_kiss_spec(c.text, spec, error));
        std::string expected = c.error;
        bool own = expected.back() == ' ';  // the source's own errors end with the usage
        EXPECT_EQ(error, own ? expected + usage : expected);
        EXPECT_EQ(spec.channel, 9);
    }
}

// ---------------------------------------------------------------- frames by hand
// A call sign's seven bytes in the address field.
std::string address(const std::string& call, bool c_bit, bool last) {
    std::string out;
    for (std::size_t i = 0; i < 6; ++i)
        out += static_cast<char>((i < call.size() ? call[i] : ' ') << 1);
    out += static_cast<char>(0x60 | (c_bit ? 0x80 : 0) | (last ? 0x01 : 0));
    return out;
}

// The AX.25 frame between the station's JA1ZRV and another station, a command or a
// response by the C bits; an I frame (control with bit 0 clear) carries the text PID.
std::string ax25(const std::string& to, const std::string& from, bool command, std::uint8_t control,
                 const std::string& info = "") {
    std::string f = address(to, command, false) + address(from, !command, true);
    f += static_cast<char>(control);
    if ((control & 0x01) == 0) f += '\xF0';
    return f + info;
}

std::string kiss_frame(int channel, std::uint8_t command, const std::string& payload) {
    return "\xC0" + std::string(1, static_cast<char>(channel << 4 | command)) + payload + "\xC0";
}

// From the station to a caller, and from a caller to the station, in KISS data frames.
std::string from_station(const std::string& to, bool command, std::uint8_t control,
                         const std::string& info = "", int channel = 0) {
    return kiss_frame(channel, 0x00, ax25(to, "JA1ZRV", command, control, info));
}
std::string to_station(const std::string& from, bool command, std::uint8_t control,
                       const std::string& info = "", int channel = 0) {
    return kiss_frame(channel, 0x00, ax25("JA1ZRV", from, command, control, info));
}

constexpr std::uint8_t kSabmP = 0x3F, kDiscP = 0x53, kUaF = 0x73, kDmF = 0x1F;
std::uint8_t i_control(int ns, int nr) {
    return static_cast<std::uint8_t>(nr << 5 | ns << 1);
}
std::uint8_t rr_control(int nr) {
    return static_cast<std::uint8_t>(nr << 5 | 0x01);
}

// The channel parameters a TNC-2 at its defaults gives the KISS TNC: TXDELAY 30, a
// persistence of 63, DWAIT 16 as the slot time, a TXTAIL of 3, half duplex.
std::string access_frames(int channel, int tx_delay = 30) {
    std::string out;
    const int values[] = {tx_delay, 63, 16, 3, 0};
    for (int i = 0; i < 5; ++i)
        out += kiss_frame(channel, static_cast<std::uint8_t>(i + 1),
                          std::string(1, static_cast<char>(values[i])));
    return out;
}

// ---------------------------------------------------------------- the fake KISS TNC
// It listens on 127.0.0.1 (an ephemeral port), takes the source's connection and keeps
// every byte the source sends. Every wait pumps the simulated TNC between short socket
// waits and is bounded, so a test never hangs on it.
class FakeKissTnc {
  public:
    FakeKissTnc() : listen_(listen_loopback(0)), port_(local_port(listen_)) {}
    ~FakeKissTnc() {
        drop_client();
        stop_listening();
    }
    int port() const { return port_; }
    void stop_listening() {
        if (listen_ >= 0) ::close(listen_);
        listen_ = -1;
    }
    bool listen_again() {
        if (listen_ < 0) listen_ = listen_loopback(port_);
        return listen_ >= 0;
    }
    void drop_client() {
        if (client_ >= 0) ::close(client_);
        client_ = -1;
    }

    bool accept(platform::Channel& tnc) {
        if (client_ < 0) client_ = accept_pumping(tnc, listen_);
        return client_ >= 0;
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }

    // The bytes of at least `count` whole KISS frames sent since the last take (all that
    // came, should more have come), read for at most about two seconds.
    std::string take(platform::Channel& tnc, std::size_t count) {
        for (int i = 0; i < kRounds && frames_ - taken_frames_ < count; ++i) pump_once(tnc);
        return take_all();
    }
    // What came within a short while, for a check that nothing (more) came.
    std::string settle(platform::Channel& tnc) {
        for (int i = 0; i < 30; ++i) pump_once(tnc);
        return take_all();
    }
    // The frames taken last, as the decoders name them ("P1" a parameter, "UA R1").
    const std::string& named() const { return named_; }

  private:
    static constexpr int kRounds = 200;
    static constexpr int kRoundMs = 10;

    void pump_once(platform::Channel& tnc) {
        tnc.pump();
        if (client_ < 0) return;
        pollfd p{client_, POLLIN, 0};
        if (::poll(&p, 1, kRoundMs) <= 0) return;
        char buf[4096];
        ssize_t n = ::recv(client_, buf, sizeof buf, 0);
        if (n <= 0) return drop_client();
        std::string_view got(buf, static_cast<std::size_t>(n));
        raw_ += got;
        decoder_.feed(got);
        name_frames();
    }
    void name_frames() {
        static const char* kinds[] = {"I",  "RR", "RNR",  "REJ", "SABM", "SABME", "DISC",
                                      "DM", "UA", "FRMR", "UI",  "XID",  "TEST",  "?"};
        int channel = 0;
        std::uint8_t command = 0;
        std::string payload;
        while (decoder_.next(channel, command, payload)) {
            ++frames_;
            std::string name = std::to_string(channel) + ":";
            protocol::ax25::Frame f;
            if (command != protocol::kiss::data)
                name += "P" + std::to_string(command);
            else if (protocol::ax25::decode_frame(payload, f))
                name += std::string(kinds[static_cast<int>(f.kind)]) + (f.command ? " C" : " R") +
                        (f.poll ? "1" : "0") + " to " + protocol::ax25::address_text(f.dest);
            else
                name += "not AX.25";
            naming_ += name + "; ";
        }
    }
    std::string take_all() {
        std::string out = raw_.substr(mark_);
        mark_ = raw_.size();
        taken_frames_ = frames_;
        named_ = naming_;
        naming_.clear();
        return out;
    }

    int listen_ = -1, client_ = -1, port_ = 0;
    std::string raw_;
    std::size_t mark_ = 0, frames_ = 0, taken_frames_ = 0;
    protocol::kiss::Decoder decoder_;
    std::string naming_, named_;
};

// ---------------------------------------------------------------- the source
class SimKissTest : public ::testing::Test {
  protected:
    // A TNC on the fake KISS TNC, set up as the station sets up its TNCs.
    void open(int channel) {
        emulator::KissSpec spec;
        spec.port = kiss.port();
        spec.channel = channel;
        std::string error;
        tnc = emulator::make_kiss_tnc(spec, 1, {}, error);
        ASSERT_TRUE(tnc) << error;
        ASSERT_TRUE(kiss.accept(*tnc));
        station = std::make_unique<SimTerminal>(*tnc);
        // The channel parameters go to the KISS TNC before anything else.
        EXPECT_EQ(kiss.take(*tnc, 5), access_frames(channel)) << kiss.named();
        EXPECT_EQ(station->read(), "ZORVIK SIMULATED TNC-2 1.0\r\ncmd:");
        station->command("ECHO OFF");
        station->command("MY JA1ZRV");
        station->read();
        EXPECT_EQ(kiss.settle(*tnc), "") << kiss.named();
    }

    // JA1XYZ calls: UA on the air, the report to the station.
    void link_up(int channel = 0) {
        kiss.send(to_station("JA1XYZ", true, kSabmP, "", channel));
        EXPECT_EQ(kiss.take(*tnc, 1), from_station("JA1XYZ", false, kUaF, "", channel))
            << kiss.named();
        EXPECT_EQ(station->read_until("\r\n"), "\r\n*** CONNECTED to JA1XYZ\r\n");
        EXPECT_TRUE(tnc->carrier());
    }

    bool console_shows(const std::string& text) const {
        return platform.console.transcript.find(text) != std::string::npos;
    }
    std::string label() const {
        return "[PORT1 KISS 127.0.0.1:" + std::to_string(kiss.port()) + "] ";
    }

    TestPlatform platform;
    FakeKissTnc kiss;
    std::unique_ptr<emulator::SimTnc> tnc;
    std::unique_ptr<SimTerminal> station;
};

TEST_F(SimKissTest, AVisitFromSabmToDiscWithASecondCallerRefused) {
    open(0);
    EXPECT_TRUE(console_shows(label() + "open, TNC port 0"));
    // New channel parameters reach the KISS TNC as soon as they are set.
    station->command("TXDELAY 40");
    EXPECT_EQ(kiss.take(*tnc, 5), access_frames(0, 40)) << kiss.named();

    link_up();
    // One link at a time: a second caller hears DM, and the station hears nothing of it.
    kiss.send(to_station("JA1ABC", true, kSabmP));
    EXPECT_EQ(kiss.take(*tnc, 1), from_station("JA1ABC", false, kDmF)) << kiss.named();
    EXPECT_EQ(station->read(), "");

    // The caller's line reaches the station; the station's answer goes out as an I frame
    // that acknowledges it.
    kiss.send(to_station("JA1XYZ", true, i_control(0, 0), "dir\r"));
    EXPECT_EQ(station->read_until("\r\n"), "dir\r\n");
    station->type("Board A\r");
    EXPECT_EQ(kiss.take(*tnc, 1), from_station("JA1XYZ", true, i_control(0, 1), "Board A\r"))
        << kiss.named();
    kiss.send(to_station("JA1XYZ", false, rr_control(1)));
    EXPECT_EQ(kiss.settle(*tnc), "") << kiss.named();

    // The station ends the link: DISC until the caller's UA, the report at once.
    station->type("\x03");
    EXPECT_EQ(station->command("D"), "cmd:\r\n*** DISCONNECTED\r\ncmd:");
    EXPECT_FALSE(tnc->carrier());
    EXPECT_EQ(kiss.take(*tnc, 1), from_station("JA1XYZ", true, kDiscP)) << kiss.named();
    kiss.send(to_station("JA1XYZ", false, kUaF));
    EXPECT_EQ(kiss.settle(*tnc), "") << kiss.named();

    // Standing by again, it takes the next caller, who leaves first: UA and the report.
    station->command("CONV");
    kiss.send(to_station("JA1ABC", true, kSabmP));
    EXPECT_EQ(kiss.take(*tnc, 1), from_station("JA1ABC", false, kUaF)) << kiss.named();
    EXPECT_EQ(station->read_until("\r\n"), "\r\n*** CONNECTED to JA1ABC\r\n");
    kiss.send(to_station("JA1ABC", true, kDiscP));
    EXPECT_EQ(kiss.take(*tnc, 1), from_station("JA1ABC", false, kUaF)) << kiss.named();
    EXPECT_EQ(station->read_until("\r\n"), "*** DISCONNECTED\r\n");
    EXPECT_FALSE(tnc->carrier());
}

// The caller's I frame is acknowledged after RESPTIME when the station has nothing to
// say, on the virtual clock.
// The link's frames reach the KISS TNC as they are written: the connection sends each
// write at once, as the modem's does.
TEST_F(SimKissTest, TheConnectionSendsEachWriteAtOnce) {
    open(0);
    EXPECT_TRUE(socket_sends_at_once(0, kiss.port()));
}

TEST_F(SimKissTest, TheCallersFrameIsAcknowledgedAfterResptime) {
    open(0);
    link_up();
    kiss.send(to_station("JA1XYZ", true, i_control(0, 0), "hello\r"));
    EXPECT_EQ(station->read_until("\r\n"), "hello\r\n");
    EXPECT_EQ(kiss.settle(*tnc), "") << kiss.named();
    platform.clock.advance_ms(500);
    EXPECT_EQ(kiss.take(*tnc, 1), from_station("JA1XYZ", false, rr_control(1))) << kiss.named();
}

// Before its call sign is set a TNC-2 is NOCALL, and a call to NOCALL is not answered.
TEST_F(SimKissTest, NocallTakesNoCalls) {
    open(0);
    station->command("MY NOCALL");
    station->read();
    kiss.send(kiss_frame(0, 0x00, ax25("NOCALL", "JA1XYZ", true, kSabmP, "")));
    EXPECT_EQ(kiss.settle(*tnc), "") << kiss.named();
    EXPECT_EQ(station->read(), "");
    EXPECT_FALSE(tnc->carrier());
}

TEST_F(SimKissTest, EverythingGoesOnTheGivenTncPortAndOthersAreNotHeard) {
    open(15);
    kiss.send(to_station("JA1XYZ", true, kSabmP, "", 0));
    EXPECT_EQ(kiss.settle(*tnc), "") << kiss.named();
    EXPECT_EQ(station->read(), "");
    link_up(15);
    station->type("hi\r");
    EXPECT_EQ(kiss.take(*tnc, 1), from_station("JA1XYZ", true, i_control(0, 0), "hi\r", 15))
        << kiss.named();
}

TEST_F(SimKissTest, AKissTncThatGoesAwayTakesTheLinkAndIsReconnected) {
    open(0);
    link_up();
    kiss.drop_client();
    pump_until(*tnc, [&] { return !tnc->carrier(); });
    EXPECT_FALSE(tnc->carrier());
    EXPECT_TRUE(console_shows(label() +
                              "the KISS TNC closed the connection; the TNC does not answer "
                              "until the KISS TNC is back"));
    station->type("\x03");
    EXPECT_EQ(station->command("MYCALL"), "");  // no answer, not even a prompt

    // Tried again a little later: the parameters again, the link standing by for MYCALL.
    platform.clock.advance(3);
    ASSERT_TRUE(kiss.accept(*tnc));
    EXPECT_EQ(kiss.take(*tnc, 5), access_frames(0)) << kiss.named();
    EXPECT_EQ(station->read(), "*** DISCONNECTED\r\n");
    station->type("\x03");
    EXPECT_EQ(station->command("MYCALL"), "cmd:\r\nMYCALL JA1ZRV\r\ncmd:");
    station->command("CONV");
    link_up();
}

TEST(SimKissDown, AKissTncNotThereYetIsToldOnceAndTriedAgain) {
    TestPlatform platform;
    FakeKissTnc kiss;
    kiss.stop_listening();
    emulator::KissSpec spec;
    spec.port = kiss.port();
    std::string error;
    auto tnc = emulator::make_kiss_tnc(spec, 2, {}, error);
    ASSERT_TRUE(tnc) << error;
    std::string refused = "[PORT2 KISS 127.0.0.1:" + std::to_string(kiss.port()) +
                          "] cannot connect: Connection refused";
    for (int i = 0; i < 3; ++i) {
        platform.clock.advance(3);
        pump_until(*tnc, [] { return false; });
    }
    std::string& seen = platform.console.transcript;
    ASSERT_NE(seen.find(refused), std::string::npos) << seen;
    EXPECT_EQ(seen.find(refused, seen.find(refused) + 1), std::string::npos) << seen;

    ASSERT_TRUE(kiss.listen_again());
    platform.clock.advance(3);
    ASSERT_TRUE(kiss.accept(*tnc));
    EXPECT_EQ(kiss.take(*tnc, 5), access_frames(0)) << kiss.named();
}

// The loopback addresses of a name that has several (on most hosts "localhost" is ::1 and
// 127.0.0.1), or none.
std::vector<sockaddr_storage> loopback_addresses(std::string& name) {
    for (const char* candidate : {"localhost", "ip6-localhost", "ip6-loopback"}) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(candidate, "0", &hints, &found) != 0) continue;
        std::vector<sockaddr_storage> addresses;
        for (addrinfo* a = found; a; a = a->ai_next) {
            sockaddr_storage addr{};
            std::memcpy(&addr, a->ai_addr, a->ai_addrlen);
            addresses.push_back(addr);
        }
        ::freeaddrinfo(found);
        name = candidate;
        if (addresses.size() > 1) return addresses;
    }
    return {};
}

// A name with several addresses: when the first refuses, the next attempt takes the next
// one, where the KISS TNC listens.
TEST(SimKissDown, EachAttemptTakesTheNextAddressOfTheName) {
    std::string name;
    std::vector<sockaddr_storage> addresses = loopback_addresses(name);
    if (addresses.empty()) GTEST_SKIP() << "no name here resolves to two loopback addresses";
    sockaddr_storage second = addresses[1];
    int listener = ::socket(second.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    socklen_t len = second.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&second), len), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&second), &len), 0);
    const int port =
        ntohs(second.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(second).sin6_port
                                           : reinterpret_cast<sockaddr_in&>(second).sin_port);

    TestPlatform platform;
    emulator::KissSpec spec;
    spec.host = name;
    spec.port = port;
    std::string error;
    auto tnc = emulator::make_kiss_tnc(spec, 1, {}, error);
    ASSERT_TRUE(tnc) << error;
    EXPECT_NE(platform.console.transcript.find("cannot connect: Connection refused"),
              std::string::npos)
        << platform.console.transcript;
    platform.clock.advance(3);
    int accepted = accept_pumping(*tnc, listener);
    EXPECT_GE(accepted, 0);
    EXPECT_NE(platform.console.transcript.find("open, TNC port 0"), std::string::npos)
        << platform.console.transcript;
    if (accepted >= 0) ::close(accepted);
    ::close(listener);
}

// ---------------------------------------------------------------- the tty
// A KISS TNC's tty is opened as the serial channel's TNC line is: exclusively, and raw
// 8N1 with no RTS/CTS whatever the line was left at by the program before.
TEST(SimKissTty, TheLineIsTakenExclusivelyAndSetUpWhole) {
    TestPlatform platform;
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string device = ::ptsname(master);
    int left = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(left, 0);
    termios tio{};
    ASSERT_EQ(::tcgetattr(left, &tio), 0);
    tio.c_cflag |= CSTOPB | CRTSCTS | PARENB;
    tio.c_cflag &= ~CSIZE;
    tio.c_cflag |= CS7;
    ASSERT_EQ(::tcsetattr(left, TCSANOW, &tio), 0);

    emulator::KissSpec spec;
    spec.serial = true;
    spec.device = device;
    std::string error;
    auto first = emulator::make_kiss_tnc(spec, 1, {}, error);
    ASSERT_TRUE(first) << error;
    ASSERT_EQ(::tcgetattr(left, &tio), 0);
    EXPECT_EQ(tio.c_cflag & (CSTOPB | CRTSCTS | PARENB), 0u);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    EXPECT_NE(::flock(left, LOCK_EX | LOCK_NB), 0);

    auto second = emulator::make_kiss_tnc(spec, 2, {}, error);
    ASSERT_TRUE(second) << error;
    EXPECT_NE(platform.console.transcript.find("[PORT2 KISS " + device +
                                               "] cannot open: in use by another program"),
              std::string::npos)
        << platform.console.transcript;
    second.reset();
    first.reset();
    ::close(left);
    ::close(master);
}

// ---------------------------------------------------------------- before the end
// A KISS TNC on a pseudo-terminal whose side the test holds: the station's unconnected
// frames pile up while the test reads nothing.
class SimKissSerial : public ::testing::Test {
  protected:
    void SetUp() override {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        emulator::KissSpec spec;
        spec.serial = true;
        spec.device = ::ptsname(master);
        spec.baud = 115200;
        std::string error;
        tnc = emulator::make_kiss_tnc(spec, 1, {}, error);
        ASSERT_TRUE(tnc) << error;
        SimTerminal station(*tnc);
        station.read_until("cmd:");
        station.command("ECHO OFF");
        station.command("MY JA1ZRV");
        station.command("TXUIFRAM ON");
        station.command("K");
        for (int i = 0; i < kLines; ++i) station.type(std::string(kLine, 'x') + "\r");
    }
    void TearDown() override {
        tnc.reset();
        if (master >= 0) ::close(master);
    }
    // The text bytes of the frames the KISS TNC got, read until none came for a while.
    std::size_t text_taken() {
        std::size_t xs = 0;
        char buf[4096];
        for (int quiet = 0; quiet < 50;) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) {
                ++quiet;
                continue;
            }
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            xs += static_cast<std::size_t>(std::count(buf, buf + n, 'x'));
            quiet = 0;
        }
        return xs;
    }
    static constexpr int kLines = 600;
    static constexpr int kLine = 200;
    TestPlatform platform;
    int master = -1;
    std::unique_ptr<emulator::SimTnc> tnc;
};

// What the line had not taken when the station ends goes out first (the station's
// process ends or is replaced right after the flush).
TEST_F(SimKissSerial, FramesTheKissTncHasNotTakenReachItBeforeTheEnd) {
    std::size_t taken = 0;
    std::thread reader([&] {
        ::poll(nullptr, 0, 200);
        taken = text_taken();
    });
    tnc->flush_output();
    reader.join();
    EXPECT_EQ(taken, static_cast<std::size_t>(kLines * kLine));
}

// A KISS TNC that takes nothing holds the end only for the bound.
TEST_F(SimKissSerial, AKissTncThatTakesNothingHoldsTheEndOnlyForTheBound) {
    timespec start{}, end{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    tnc->flush_output();
    ::clock_gettime(CLOCK_MONOTONIC, &end);
    EXPECT_LT(end.tv_sec - start.tv_sec, 10);
    EXPECT_LT(text_taken(), static_cast<std::size_t>(kLines * kLine));
}

}  // namespace
}  // namespace zorvik::test
