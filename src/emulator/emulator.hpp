// The TNC-2 emulator as the program entry uses it: a serial channel that speaks the TNC-2
// command language on its terminal side (command and converse mode, "cmd:", parameters
// answered with "was", the link reports and the carrier), with its links coming from a
// link source: callers on a TCP port, or a software modem's AGW port. The station never
// includes this header; it sees nothing but a platform::Channel.
//
// Everything runs in the station's single thread: the TNC advances when the station
// sends a byte, asks whether one waits, or idles (pump), and it times its beacons on
// platform::monotonic_seconds(), so it runs on the virtual clock in tests. It tells the
// idle call when it next has work (next_due_ms): a beacon, its source's timers and bytes
// on their way, and the rest of what the station is reading.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host.hpp"

namespace zorvik::emulator {

class LinkSource;     // where the links come from (emulator/detail.hpp)
class TcpLinkSource;  // callers on a TCP port

// ================================================================ the TNC
struct SimOptions {
    std::string trace_path;  // append the trace here; empty: no trace
};
// Whether the trace of options can be appended to (no trace is); false with the reason in
// error ("cannot open PATH: why"). Every simulated TNC is refused without it.
bool trace_writable(const SimOptions& options, std::string& error);

class SimTnc final : public platform::Channel {
  public:
    // port_number 1-3 names the port in the trace.
    SimTnc(int port_number, std::unique_ptr<LinkSource> source, const SimOptions& options);
    ~SimTnc() override;

    void initialise(std::uint16_t mode_word) override;
    bool receive_available() override;
    std::uint8_t read() override;
    void send(std::uint8_t byte) override;
    bool transmit_busy() override;
    bool carrier() override;
    void pump() override;
    void descriptor_polled(bool ready) override;
    int wait_descriptor() const override;
    std::int64_t next_due_ms() const override;
    void flush_output() override;

    int port_number() const;
    LinkSource& source();
    TcpLinkSource* tcp();  // the TCP source, or nullptr
    // For tests: the mode, the link, a parameter's stored value by its full name.
    bool command_mode() const;
    bool linked() const;
    std::string parameter(std::string_view full_name) const;

    class Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// ================================================================ port specifications
// "sim[:HOST:PORT][,raw]" (",text" is accepted too). The default of port p (1-3) is a
// simulated TNC on 127.0.0.1:730p in text mode. A HOST may be written in brackets
// ("[::1]").
struct PortSpec {
    std::string host = "127.0.0.1";
    int port = 7301;
    bool raw = false;
};
PortSpec default_port_spec(int port_number);
bool parse_port_spec(std::string_view spec, int port_number, PortSpec& out, std::string& error);

// A simulated TNC with TCP callers; nullptr with the reason when it cannot listen.
std::unique_ptr<SimTnc> make_sim_tnc(const PortSpec& spec, int port_number,
                                     const SimOptions& options, std::string& error);

// ================================================================ AGW link source
// A software modem (Dire Wolf) reached over its AGW TCP interface: the TNC-2 in front of
// it is this simulated one, and the links are real AX.25 links on the radio. The source
// registers MYCALL with the modem, takes its incoming links, carries the data of the one
// link both ways as a byte stream, packetises the station's text at each CR and at PACLEN
// as a TNC-2 does, and sends the UI frames. It keeps no more of the station's text in the
// modem than a window of frames (the modem's count of outstanding frames says when they
// are acknowledged); beyond that the text waits here, and a full queue makes the channel
// transmit-busy. While the AGW connection is down the TNC does not answer, the console
// says why, and the source connects again every few seconds.
struct AgwSpec {
    std::string host = "127.0.0.1";
    int port = 8000;
    int radio = 0;  // the modem's radio channel
};
// "agw[:HOST:PORT][,RADIO]"; a HOST may be written in brackets ("[::1]").
bool parse_agw_spec(std::string_view spec, AgwSpec& out, std::string& error);

// A simulated TNC-2 on an AGW modem. It exists also while the modem cannot be reached;
// nullptr with the reason only when the trace cannot be written.
std::unique_ptr<SimTnc> make_agw_tnc(const AgwSpec& spec, int port_number,
                                     const SimOptions& options, std::string& error);

// ================================================================ KISS link source
// A KISS TNC (a NinoTNC, a radio in KISS mode, Dire Wolf's KISS port) with the station's
// own AX.25 version 2.0 link layer in front of it, behind this simulated TNC-2: one link
// at a time, modulo 8, the TNC-2 parameters giving its window, packet length and timers.
// A second caller, or any caller under CONOK OFF, is refused with DM; frames not for
// MYCALL are not heard. While the KISS TNC cannot be reached the TNC-2 does not answer,
// the console says why, and it is tried again every few seconds.
struct KissSpec {
    bool serial = false;  // a tty or pseudo-terminal, else TCP
    std::string host = "127.0.0.1";
    int port = 8001;
    std::string device;
    int baud = 9600;
    int channel = 0;  // the KISS TNC's port (the high nibble of the type byte)
};
// "kiss:HOST:PORT[,CHANNEL]" or "kiss-serial:DEVICE[,BAUD][,CHANNEL]"; after the device
// a single number up to 15 is the channel, a larger one the speed. A HOST may be written
// in brackets ("[::1]").
bool parse_kiss_spec(std::string_view spec, KissSpec& out, std::string& error);
// A simulated TNC-2 on a KISS TNC. It exists also while the KISS TNC cannot be reached;
// nullptr with the reason only when the trace cannot be written.
std::unique_ptr<SimTnc> make_kiss_tnc(const KissSpec& spec, int port_number,
                                      const SimOptions& options, std::string& error);

}  // namespace zorvik::emulator
