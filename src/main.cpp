// Program entry: the command line, the host platform with the TNC channels, then the
// station. This is the one place that assembles the platform; the station itself only
// sees the door.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "config/config.hpp"
#include "core/core.hpp"
#include "emulator/emulator.hpp"
#include "platform/platform.hpp"
#include "platform/screen_model.hpp"
#include "station/station.hpp"
#include "web/web.hpp"

namespace {

using zorvik::platform::HostOptions;

const char* const kUsage =
    "usage: zorvik [options]\n"
    "  --init DIR               lay out a new station in DIR from the sample and stop\n"
    "  --demo                   run the sample station in ./demo-station (laid out when\n"
    "                           missing) on three simulated TNCs\n"
    "  --dir DIR                the station directory (default: the working directory),\n"
    "                           which holds zorvik.def\n"
    "  --portN SPEC             the TNC of port N = 1, 2, 3: each port that DEF_99 of\n"
    "                           zorvik.def puts in use needs one. SPEC is\n"
    "                           sim[:HOST:PORT][,raw] (a simulated TNC taking callers\n"
    "                           over TCP under any call sign without a password, for use\n"
    "                           on this machine; HOST:PORT 127.0.0.1:730N unless given)\n"
    "                           or serial:DEVICE[,BAUD][,rtscts] (a TNC on a tty)\n"
    "                           or agw[:HOST:PORT][,RADIO] (the TNC-2 emulation on a\n"
    "                           software modem's AGW port, as Dire Wolf's; default\n"
    "                           127.0.0.1:8000, radio channel 0)\n"
    "                           or kiss:HOST:PORT[,CHANNEL] (a KISS TNC over TCP, as Dire\n"
    "                           Wolf's KISS port 8001) or kiss-serial:DEVICE[,BAUD][,CHANNEL]\n"
    "                           (a KISS TNC on a tty: a NinoTNC, a radio in KISS mode,\n"
    "                           Dire Wolf's pseudo-terminal); the station runs the AX.25\n"
    "                           link itself behind the TNC-2 emulation; BAUD 9600 and\n"
    "                           TNC port 0 unless given\n"
    "  --trace FILE             the simulated TNCs append a trace of the air to FILE\n"
    "  --console tui|log|off    the sysop's console: the screen in this terminal (the\n"
    "                           default on a terminal), time-stamped log lines (the\n"
    "                           default otherwise), or nothing\n"
    "  --log FILE               log lines go to FILE instead of standard output (and the\n"
    "                           console is log unless --console says otherwise)\n"
    "  --clock-rate R           with simulated TNCs only: the station's clock runs R times\n"
    "                           as fast as real time\n"
    "  --drive X=DIR            DOS drive letter X of the settings' paths is DIR\n"
    "  --restart-command CMD    run CMD to restart (default: the station again)\n"
    "  --terminal-command CMD   run CMD for the sysop's terminal key (default: none)\n"
    "  --web ADDR:PORT          the sysop's web console on ADDR:PORT (off unless given;\n"
    "                           an address beyond 127.0.0.1 needs a password set; put a\n"
    "                           TLS reverse proxy in front for access from elsewhere)\n"
    "  --web-password           set the web console's password (asked on the terminal)\n"
    "                           and stop\n"
    "  --no-flush               do not wait for the disk when a post, mail, registration,\n"
    "                           deletion or receipt is stored (faster; a power cut may\n"
    "                           then lose what the station last said it stored)\n"
    "  --version                the station's version\n"
    "  --help                   this text\n";

// What a --portN option puts on the port, taken apart when the option is read so that a
// wrong one stops the program before anything starts.
struct PortChoice {
    enum class Kind {
        none,    // not on the command line
        sim,     // a simulated TNC taking callers over TCP
        serial,  // a TNC-2 on a tty
        agw,     // the TNC-2 emulation on a software modem
        kiss,    // the TNC-2 emulation with the station's link layer on a KISS TNC
    } kind = Kind::none;
    zorvik::emulator::PortSpec sim;
    zorvik::platform::SerialOptions serial;
    zorvik::emulator::AgwSpec agw;
    zorvik::emulator::KissSpec kiss;
};

struct Options {
    HostOptions host;
    PortChoice ports[zorvik::platform::kChannels];
    std::string trace;
    std::string log_path;
    std::string init_dir;
    bool console_given = false;
    bool demo = false;
    bool web = false;
    bool web_password = false;
    zorvik::web::WebOptions web_options;
    bool help = false;
    bool version = false;
};

bool fail(const std::string& message) {
    std::fprintf(stderr, "zorvik: %s\n", message.c_str());
    return false;
}

bool parse_drive(const std::string& value, HostOptions& host) {
    if (value.size() < 3 || value[1] != '=' || !std::isalpha(static_cast<unsigned char>(value[0])))
        return fail("--drive wants X=DIR, got '" + value + "'");
    host.drives.emplace_back(static_cast<char>(std::toupper(value[0])), value.substr(2));
    return true;
}

// The kind a port option names by its first word, before a ':' or a ','.
PortChoice::Kind port_kind(const std::string& head) {
    using Kind = PortChoice::Kind;
    if (head == "sim") return Kind::sim;
    if (head == "serial") return Kind::serial;
    if (head == "agw") return Kind::agw;
    if (head == "kiss" || head == "kiss-serial") return Kind::kiss;
    return Kind::none;
}

bool parse_port(const std::string& option, int number, const std::string& value, PortChoice& port) {
    namespace sim = zorvik::emulator;
    using Kind = PortChoice::Kind;
    std::string head = value.substr(0, value.find_first_of(":,"));
    Kind kind = port_kind(head);
    std::string error;
    bool ok = false;
    switch (kind) {
        case Kind::none:
            error = "unknown port kind \"" + head + "\" (sim, serial, agw, kiss or kiss-serial)";
            break;
        case Kind::sim:
            ok = sim::parse_port_spec(value, number, port.sim, error);
            break;
        case Kind::serial:
            // The device follows the colon; the tty's options follow the device.
            if (value.compare(0, 7, "serial:") != 0)
                error = "serial wants a device: serial:DEVICE[,BAUD][,rtscts]";
            else
                ok = zorvik::platform::parse_serial_spec(value, port.serial, error);
            break;
        case Kind::agw:
            ok = sim::parse_agw_spec(value, port.agw, error);
            break;
        case Kind::kiss:
            ok = sim::parse_kiss_spec(value, port.kiss, error);
            break;
    }
    if (!ok) return fail(option + ": " + error);
    port.kind = kind;
    return true;
}

bool interactive() {
    return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
}

// The screen for a sysop at a terminal; log lines for a service, a pipe or a log file.
HostOptions::ConsoleKind default_console(const Options& options) {
    if (interactive() && options.log_path.empty()) return HostOptions::ConsoleKind::tui;
    return HostOptions::ConsoleKind::log;
}

bool parse_options(int argc, char** argv, Options& options) {
    options.host.chain.argv.assign(argv, argv + argc);
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return fail(arg + " wants a value");
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--demo") {
            options.demo = true;
        } else if (arg == "--web") {
            std::string error;
            if (!value(v)) return false;
            if (!zorvik::web::parse_listen_address(v, options.web_options, error))
                return fail(arg + ": " + error);
            options.web = true;
        } else if (arg == "--web-password") {
            options.web_password = true;
        } else if (arg == "--init") {
            if (!value(options.init_dir)) return false;
        } else if (arg == "--dir") {
            if (!value(options.host.station_directory)) return false;
        } else if (arg.size() == 7 && arg.compare(0, 6, "--port") == 0 && arg[6] >= '1' &&
                   arg[6] <= '3') {
            int number = arg[6] - '0';
            if (!value(v) || !parse_port(arg, number, v, options.ports[number - 1])) return false;
        } else if (arg == "--trace") {
            if (!value(options.trace)) return false;
        } else if (arg == "--console") {
            if (!value(v)) return false;
            if (v == "tui")
                options.host.console = HostOptions::ConsoleKind::tui;
            else if (v == "log")
                options.host.console = HostOptions::ConsoleKind::log;
            else if (v == "off")
                options.host.console = HostOptions::ConsoleKind::off;
            else
                return fail("--console wants tui, log or off");
            options.console_given = true;
        } else if (arg == "--log") {
            if (!value(options.log_path)) return false;
        } else if (arg == "--clock-rate") {
            if (!value(v)) return false;
            options.host.clock_rate = std::atof(v.c_str());
            if (options.host.clock_rate <= 0) return fail("--clock-rate wants a positive number");
        } else if (arg == "--drive") {
            if (!value(v) || !parse_drive(v, options.host)) return false;
        } else if (arg == "--restart-command") {
            if (!value(options.host.chain.restart_command)) return false;
        } else if (arg == "--terminal-command") {
            if (!value(options.host.chain.terminal_command)) return false;
        } else if (arg == "--no-flush") {
            options.host.flush_writes = false;
        } else {
            return fail("unknown option '" + arg + "' (see --help)");
        }
    }
    // A modem's links run on the radio's time, as a real TNC's do.
    bool any_real = false;
    for (const PortChoice& port : options.ports)
        any_real =
            any_real || (port.kind != PortChoice::Kind::none && port.kind != PortChoice::Kind::sim);
    if (any_real && options.host.clock_rate != 1.0)
        return fail("--clock-rate runs with simulated TNCs only");
    if (!options.console_given) options.host.console = default_console(options);
    return true;
}

// The channel of a port as its option says; a port the command line does not name has
// none, except in the demo, whose ports are simulated TNCs on their default addresses.
bool make_channel(const PortChoice& choice, int number, const Options& options,
                  std::unique_ptr<zorvik::platform::Channel>& channel) {
    namespace sim = zorvik::emulator;
    using Kind = PortChoice::Kind;
    sim::SimOptions sim_options;
    sim_options.trace_path = options.trace;
    std::string error;
    switch (choice.kind) {
        case Kind::none:
            if (!options.demo) return true;
            channel = sim::make_sim_tnc(sim::default_port_spec(number), number, sim_options, error);
            break;
        case Kind::serial: {
            zorvik::platform::SerialOptions serial = choice.serial;
            serial.port_number = number;  // the console names the port with its device
            channel = zorvik::platform::make_serial_channel(serial);
            break;
        }
        case Kind::sim:
            channel = sim::make_sim_tnc(choice.sim, number, sim_options, error);
            break;
        case Kind::agw:
            channel = sim::make_agw_tnc(choice.agw, number, sim_options, error);
            break;
        case Kind::kiss:
            channel = sim::make_kiss_tnc(choice.kiss, number, sim_options, error);
            break;
    }
    if (!channel) return fail("--port" + std::to_string(number) + ": " + error);
    return true;
}

// The caller terminal built or installed next to the station, else the one on PATH.
std::string caller_terminal() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        std::filesystem::path term = self.parent_path() / "zorvik-term";
        if (std::filesystem::exists(term, ec)) return term.string();
    }
    return "zorvik-term";
}

// A restart runs the station again in the same environment, so the demo waits for the
// sysop only on its first start.
constexpr const char* kDemoStartedVariable = "ZORVIK_DEMO_STARTED";

void print_demo_banner(const Options& options) {
    std::printf(
        "zorvik demo station in ./demo-station, on three simulated TNCs.\n"
        "Call in from another terminal with one of:\n"
        "  telnet 127.0.0.1 7301      (or 7302, 7303)\n"
        "  %s 127.0.0.1:7301\n"
        "Answer the callsign question with a call sign such as JA1ABC.\n"
        "The sysop's keys: F1 cut the caller off, F2 restart, F3 shut down, F5 echo\n"
        "filter; ESC or Ctrl-C stops the station.\n\n",
        caller_terminal().c_str());
    bool screen_follows = options.host.console == HostOptions::ConsoleKind::tui;
    if (screen_follows && interactive() && !std::getenv(kDemoStartedVariable)) {
        std::printf("Press Enter to start the station's console.");
        std::fflush(stdout);
        int c;
        do c = std::getchar();
        while (c != '\n' && c != EOF);
    }
    ::setenv(kDemoStartedVariable, "1", 1);
    std::fflush(stdout);
}

int lay_out_station(const Options& options, const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("cannot create " + dir + ": " + ec.message()), 2;
    HostOptions host = options.host;
    host.station_directory = dir;
    // What --init tells (the sysop constants among it) must stay on the terminal.
    if (host.console == HostOptions::ConsoleKind::tui) host.console = HostOptions::ConsoleKind::log;
    auto platform = zorvik::platform::install_host_platform(host);
    return zorvik::init_station(dir.c_str());
}

// The directory as the sysop knows it: as given, or the working directory in full (a
// service's WorkingDirectory).
std::string station_directory_name(const Options& options) {
    if (!options.host.station_directory.empty()) return options.host.station_directory;
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    return ec ? "the working directory" : cwd;
}

void store_setting(int key, const char* value) {
    zorvik::station_settings.def[key] = value;
}

// The station's settings, read ahead through the file layer the station reads them with
// (which finds the name in any letter case): false, told, when there are none to read.
bool read_settings_ahead(const Options& options) {
    auto files = zorvik::platform::make_host_files();
    if (!options.host.station_directory.empty())
        files->set_station_directory(options.host.station_directory);
    zorvik::platform::Door door;
    door.files = files.get();
    zorvik::platform::install(door);
    bool read = zorvik::read_operator_file({"zorvik.def", "DEF_", 1, 100, nullptr, store_setting});
    bool there = read || files->exists("zorvik.def");
    zorvik::platform::install({});
    if (read) return true;
    return fail(station_directory_name(options) + " holds no station: zorvik.def " +
                (there ? "cannot be read" : "is missing (zorvik --init DIR lays one out)"));
}

// A directory without settings would run a nameless station that drops every caller,
// and a port the settings use that the command line leaves unnamed would have no TNC.
bool station_can_start(const Options& options) {
    if (!read_settings_ahead(options)) return false;
    char last = zorvik::port_count()[0];
    std::string in_use = last == '1' ? "port 1" : std::string("ports 1 to ") + last;
    bool named = true;
    for (int p = 0; p < zorvik::platform::kChannels; ++p) {
        if (!zorvik::port_enabled(p) || options.ports[p].kind != PortChoice::Kind::none) continue;
        fail("--port" + std::to_string(p + 1) + " is missing: the station in " +
             station_directory_name(options) + " uses " + in_use + " (DEF_99 of zorvik.def)");
        named = false;
    }
    return named;
}

// A restart runs the station again in the same environment: the web console's one-time
// password stays for the whole run.
constexpr const char* kWebRunVariable = "ZORVIK_WEB_RUN";

// The web console beside the station: the console the station draws on is watched, and
// the server runs in the idle call. Without a stored password the run's one-time password
// is kept in its file; where it is, is told on the console once the screen is drawn.
std::unique_ptr<zorvik::platform::Service> start_web_console(Options& options,
                                                             zorvik::platform::HostPlatform& host,
                                                             HostOptions::ConsoleKind shown) {
    namespace web = zorvik::web;
    web::WebOptions& w = options.web_options;
    w.station_dir = options.host.station_directory.empty() ? "." : options.host.station_directory;
    std::string error, hash;
    if (!web::read_password_hash(w.station_dir, hash, error)) return fail(error), nullptr;
    bool same_run = std::getenv(kWebRunVariable) != nullptr;
    ::setenv(kWebRunVariable, "1", 1);
    if (hash.empty() && web::is_loopback(w.address) &&
        !web::keep_one_time_password(w.station_dir, same_run, w.one_time_password, error))
        return fail(error), nullptr;
    auto watched = std::make_unique<zorvik::platform::WatchedConsole>(std::move(host.console));
    zorvik::platform::WatchedConsole& console = *watched;
    host.console = std::move(watched);
    auto service = web::make_web_service(w, console, host.files.get(), error);
    if (!service) {
        fail("--web: " + error);
        return nullptr;
    }
    int port = web::bound_port(*service);
    std::fprintf(stderr, "zorvik: the web console is at http://%s:%d/\n",
                 w.address.find(':') == std::string::npos ? w.address.c_str()
                                                          : ("[" + w.address + "]").c_str(),
                 port);
    if (hash.empty())
        std::fprintf(stderr,
                     "zorvik: its one-time password is in %s\n"
                     "        (set a lasting one with zorvik --web-password)\n",
                     web::one_time_password_path(w.station_dir).c_str());
    std::fflush(stderr);
    web::announce_web_console(w, port, shown == HostOptions::ConsoleKind::tui);
    return service;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) return 2;
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("zorvik %s\n", ZORVIK_VERSION);
        return 0;
    }
    if (!options.init_dir.empty()) return lay_out_station(options, options.init_dir);
    if (options.web_password)
        return zorvik::web::set_password_interactively(
            options.demo ? "demo-station" : options.host.station_directory);
    if (options.demo) {
        options.host.station_directory = "demo-station";
        if (!std::filesystem::exists("demo-station/zorvik.def")) {
            int status = lay_out_station(options, "demo-station");
            if (status != 0) return status;
        }
        if (!options.web) print_demo_banner(options);
    } else if (!station_can_start(options)) {
        return 2;
    }
    std::FILE* log = nullptr;
    if (!options.log_path.empty()) {
        log = std::fopen(options.log_path.c_str(), "a");
        if (!log) return fail("cannot open the log file " + options.log_path), 2;
        options.host.log = log;
    }
    // The web console is told before the demo's banner, which waits for the sysop.
    HostOptions::ConsoleKind wanted = options.host.console;
    if (options.web) options.host.console = HostOptions::ConsoleKind::off;
    auto platform = zorvik::platform::install_host_platform(options.host);
    std::unique_ptr<zorvik::platform::Service> web;
    if (options.web && !(web = start_web_console(options, *platform, wanted))) return 2;
    if (options.web) {
        if (options.demo) print_demo_banner(options);
        options.host.console = wanted;
        auto& watched = static_cast<zorvik::platform::WatchedConsole&>(*platform->console);
        watched.show(nullptr);  // its signal keys go before the next console's come
        watched.show(zorvik::platform::make_host_console(options.host));
        platform->services[0] = web.get();
    }
    for (int p = 0; p < zorvik::platform::kChannels; ++p) {
        if (!make_channel(options.ports[p], p + 1, options, platform->channels[p])) return 2;
    }
    platform->install();
    zorvik::reset_station_state();
    zorvik::run_station();
}
