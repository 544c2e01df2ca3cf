// The port options of the command line and the simulated TNCs made from them (the KISS
// port's with its source).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "emulator/detail.hpp"

namespace zorvik::emulator {

namespace {

constexpr int kFirstDefaultPort = 7300;
constexpr int kRadioMax = 255;  // the AGW header's port is one byte

}  // namespace

namespace detail {

bool decimal_text(std::string_view text, int max, int& out) {
    if (text.empty() || text.size() > 5) return false;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n > max) return false;
    out = n;
    return true;
}

// "HOST:PORT" or "[HOST]:PORT".
bool address_text(std::string_view text, PortSpec& out, std::string& error) {
    std::string_view host, port;
    if (!text.empty() && text[0] == '[') {
        std::size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "address needs the form [HOST]:PORT";
            return false;
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        std::size_t colon = text.rfind(':');
        if (colon == std::string_view::npos) {
            error = "address needs the form HOST:PORT";
            return false;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.find(':') != std::string_view::npos) {
            error = "an IPv6 host goes in brackets: [HOST]:PORT";
            return false;
        }
    }
    if (host.empty()) {
        error = "address has no host";
        return false;
    }
    if (!decimal_text(port, 65535, out.port)) {
        error = "port must be a number from 0 to 65535";
        return false;
    }
    out.host = std::string(host);
    return true;
}

}  // namespace detail

bool trace_writable(const SimOptions& options, std::string& error) {
    if (options.trace_path.empty()) return true;
    std::FILE* f = std::fopen(options.trace_path.c_str(), "a");
    if (!f) {
        error = "cannot open " + options.trace_path + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(f);
    return true;
}

PortSpec default_port_spec(int port_number) {
    PortSpec spec;
    spec.port = kFirstDefaultPort + port_number;
    return spec;
}

bool parse_port_spec(std::string_view spec, int port_number, PortSpec& out, std::string& error) {
    // Starting from the defaults lets "sim" and "sim,raw" keep the default address.
    PortSpec parsed = default_port_spec(port_number);
    std::size_t comma = spec.find(',');
    std::string_view head = spec.substr(0, comma);
    std::string_view options = comma == std::string_view::npos ? "" : spec.substr(comma + 1);
    if (head != "sim" && head.substr(0, 4) != "sim:") {
        error = "unknown port type in \"" + std::string(spec) + "\" (sim[:HOST:PORT][,raw])";
        return false;
    }
    if (head != "sim" && !detail::address_text(head.substr(4), parsed, error)) return false;
    // comma is first a place in spec, then in options, and ends the loop when no more follow. In
    // "sim,raw,text" both words are taken and the last one wins; a trailing comma leaves an empty
    // option, which is refused.
    while (comma != std::string_view::npos) {
        comma = options.find(',');
        std::string_view option = options.substr(0, comma);
        if (option == "raw") {
            parsed.raw = true;
        } else if (option == "text") {
            parsed.raw = false;
        } else {
            error = "unknown option \"" + std::string(option) + "\" (raw or text)";
            return false;
        }
        if (comma != std::string_view::npos) options = options.substr(comma + 1);
    }
    out = parsed;
    return true;
}

std::unique_ptr<SimTnc> make_sim_tnc(const PortSpec& spec, int port_number,
                                     const SimOptions& options, std::string& error) {
    if (!trace_writable(options, error)) return nullptr;
    std::unique_ptr<TcpLinkSource> source = make_tcp_source(spec.host, spec.port, spec.raw, error);
    if (!source) return nullptr;
    return std::make_unique<SimTnc>(port_number, std::move(source), options);
}

bool parse_agw_spec(std::string_view spec, AgwSpec& out, std::string& error) {
    AgwSpec parsed;
    std::size_t comma = spec.find(',');
    std::string_view head = spec.substr(0, comma);
    if (head != "agw" && head.substr(0, 4) != "agw:") {
        error = "unknown port type in \"" + std::string(spec) + "\" (agw[:HOST:PORT][,RADIO])";
        return false;
    }
    if (head != "agw") {
        PortSpec address;
        if (!detail::address_text(head.substr(4), address, error)) return false;
        parsed.host = address.host;
        parsed.port = address.port;
    }
    if (comma != std::string_view::npos &&
        !detail::decimal_text(spec.substr(comma + 1), kRadioMax, parsed.radio)) {
        error = "the radio channel after the comma must be a number from 0 to 255";
        return false;
    }
    out = parsed;
    return true;
}

std::unique_ptr<SimTnc> make_agw_tnc(const AgwSpec& spec, int port_number,
                                     const SimOptions& options, std::string& error) {
    if (!trace_writable(options, error)) return nullptr;
    std::unique_ptr<AgwLinkSource> source = make_agw_source(spec, port_number);
    // The first connection is made before the station starts, so that its set-up is
    // answered; a modem that is not there yet is tried again from the station's polls.
    source->wait_connected(2000);
    return std::make_unique<SimTnc>(port_number, std::move(source), options);
}

}  // namespace zorvik::emulator
