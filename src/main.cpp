// Program entry: the command line, the host platform with the TNC channels, then the
// station. This is the one place that assembles the platform; the station itself only
// sees the door.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>

#include "actions/actions.hpp"
#include "config/config.hpp"
#include "core/core.hpp"
#include "emulator/emulator.hpp"
#include "platform/host.hpp"
#include "platform/screen_model.hpp"
#include "station/station.hpp"
#include "web/web.hpp"

namespace {

using zorvik::platform::HostOptions;

constexpr const char* kUsageHeading = "usage: zorvik [options]\n";

namespace sim = zorvik::emulator;
using zorvik::platform::Channel;

struct PortKind;

// What a --portN option puts on the port, taken apart when the option is read so that a
// wrong one stops the program before anything starts.
struct PortChoice {
    const PortKind* kind = nullptr;  // nullptr: not on the command line
    sim::PortSpec sim;
    zorvik::platform::SerialOptions serial;
    sim::AgwSpec agw;
    sim::KissSpec kiss;
};

// A kind of port: the first word of its spec (before a ':' or a ','), whether it is a
// simulated TNC (the only kind that may run on a faster clock), the parser of its spec and
// the maker of its channel.
struct PortKind {
    const char* prefix;
    bool simulated;
    bool (*parse)(const std::string& spec, int number, PortChoice& port, std::string& error);
    std::unique_ptr<Channel> (*make)(const PortChoice& port, int number,
                                     const sim::SimOptions& options, std::string& error);
};

// What the command line asked for. ports is indexed by port number less one; host is what
// install_host_platform gets, after main has adjusted its directory, log and console.
struct Options {
    HostOptions host;
    PortChoice ports[zorvik::platform::kChannels];
    std::string trace;
    std::string log_path;
    std::string init_dir;
    // Tells a console the user chose from the one default_console has to choose; host.console
    // alone cannot show the difference.
    bool console_given = false;
    bool demo = false;
    bool web = false;
    bool web_password = false;
    zorvik::web::WebOptions web_options;
    bool help = false;
    bool version = false;
};

void tell(const std::string& message) {
    std::fprintf(stderr, "zorvik: %s\n", message.c_str());
}

bool fail(const std::string& message) {
    tell(message);
    return false;
}

bool parse_drive(const std::string&, const std::string& value, Options& options) {
    HostOptions& host = options.host;
    if (value.size() < 3 || value[1] != '=' || !std::isalpha(static_cast<unsigned char>(value[0])))
        return fail("--drive wants X=DIR, got '" + value + "'");
    // Every path on a drive that is not there would fail, each a fatal report.
    std::error_code ec;
    if (!std::filesystem::is_directory(value.substr(2), ec))
        return fail("--drive " + value + ": " + value.substr(2) + " is not a directory");
    host.drives.emplace_back(static_cast<char>(std::toupper(value[0])), value.substr(2));
    return true;
}

bool parse_sim_port(const std::string& spec, int number, PortChoice& port, std::string& error) {
    return sim::parse_port_spec(spec, number, port.sim, error);
}

std::unique_ptr<Channel> make_sim_port(const PortChoice& port, int number,
                                       const sim::SimOptions& options, std::string& error) {
    return sim::make_sim_tnc(port.sim, number, options, error);
}

// The device follows the colon; the tty's options follow the device.
bool parse_serial_port(const std::string& spec, int, PortChoice& port, std::string& error) {
    if (spec.compare(0, 7, "serial:") != 0) {
        error = "serial wants a device: serial:DEVICE[,BAUD][,rtscts]";
        return false;
    }
    return zorvik::platform::parse_serial_spec(spec, port.serial, error);
}

std::unique_ptr<Channel> make_serial_port(const PortChoice& port, int number,
                                          const sim::SimOptions&, std::string&) {
    zorvik::platform::SerialOptions serial = port.serial;
    serial.port_number = number;  // the console names the port with its device
    return zorvik::platform::make_serial_channel(serial);
}

bool parse_agw_port(const std::string& spec, int, PortChoice& port, std::string& error) {
    return sim::parse_agw_spec(spec, port.agw, error);
}

std::unique_ptr<Channel> make_agw_port(const PortChoice& port, int number,
                                       const sim::SimOptions& options, std::string& error) {
    return sim::make_agw_tnc(port.agw, number, options, error);
}

// kiss:HOST:PORT and kiss-serial:DEVICE take the same spec apart.
bool parse_kiss_port(const std::string& spec, int, PortChoice& port, std::string& error) {
    return sim::parse_kiss_spec(spec, port.kiss, error);
}

std::unique_ptr<Channel> make_kiss_port(const PortChoice& port, int number,
                                        const sim::SimOptions& options, std::string& error) {
    return sim::make_kiss_tnc(port.kiss, number, options, error);
}

// The port kinds, named in this order in the message about an unknown one.
constexpr PortKind kPortKinds[] = {
    {"sim", true, parse_sim_port, make_sim_port},
    {"serial", false, parse_serial_port, make_serial_port},
    {"agw", false, parse_agw_port, make_agw_port},
    {"kiss", false, parse_kiss_port, make_kiss_port},
    {"kiss-serial", false, parse_kiss_port, make_kiss_port},
};

const PortKind* port_kind(const std::string& prefix) {
    for (const PortKind& kind : kPortKinds)
        if (prefix == kind.prefix) return &kind;
    return nullptr;
}

// "sim, serial, agw, kiss or kiss-serial"
std::string port_kind_names() {
    std::string names;
    std::size_t count = std::size(kPortKinds);
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0) names += k + 1 < count ? ", " : " or ";
        names += kPortKinds[k].prefix;
    }
    return names;
}

bool parse_port(const std::string& option, int number, const std::string& value, PortChoice& port) {
    std::string prefix = value.substr(0, value.find_first_of(":,"));
    const PortKind* kind = port_kind(prefix);
    std::string error;
    if (!kind) {
        error = "unknown port kind \"" + prefix + "\" (" + port_kind_names() + ")";
    } else if (kind->parse(value, number, port, error)) {
        port.kind = kind;
        return true;
    }
    return fail(option + ": " + error);
}

// Both ends must be a terminal: the sysop's keys come in on one and the screen goes out on the
// other, so a pipe on either side makes this false.
bool interactive() {
    return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
}

// The screen for a sysop at a terminal; log lines for a service, a pipe or a log file.
HostOptions::ConsoleKind default_console(const Options& options) {
    if (interactive() && options.log_path.empty()) return HostOptions::ConsoleKind::tui;
    return HostOptions::ConsoleKind::log;
}

bool parse_console(const std::string&, const std::string& value, Options& options) {
    using Kind = HostOptions::ConsoleKind;
    if (value == "tui")
        options.host.console = Kind::tui;
    else if (value == "log")
        options.host.console = Kind::log;
    else if (value == "off")
        options.host.console = Kind::off;
    else
        return fail("--console wants tui, log or off");
    options.console_given = true;
    return true;
}

bool parse_clock_rate(const std::string&, const std::string& value, Options& options) {
    options.host.clock_rate = std::atof(value.c_str());
    if (options.host.clock_rate <= 0) return fail("--clock-rate wants a positive number");
    return true;
}

bool parse_web(const std::string& name, const std::string& value, Options& options) {
    std::string error;
    if (!zorvik::web::parse_listen_address(value, options.web_options, error))
        return fail(name + ": " + error);
    options.web = true;
    return true;
}

// --port1 to --port3.
bool parse_port_option(const std::string& name, const std::string& value, Options& options) {
    int number = name[6] - '0';
    return parse_port(name, number, value, options.ports[number - 1]);
}

// A command-line option: its name, whether the next argument is its value, and what it
// sets: as it is, or through a parser that tells what is wrong (false: the program stops).
// An option: its name, whether a value follows, what it sets (or how its value is parsed),
// and its lines in --help (in the table's order; an alias or a port after the first has
// none).
struct OptionRow {
    const char* name;
    bool takes_value;
    void (*set)(Options& options, const std::string& value) = nullptr;
    bool (*parse)(const std::string& name, const std::string& value, Options& options) = nullptr;
    const char* help = nullptr;
};

constexpr OptionRow kOptions[] = {
    {.name = "--init",
     .takes_value = true,
     .set = [](Options& o, auto& v) { o.init_dir = v; },
     .help = "  --init DIR               lay out a new station in DIR from the sample and stop\n"},
    {.name = "--demo",
     .takes_value = false,
     .set = [](Options& o, auto&) { o.demo = true; },
     .help = "  --demo                   run the sample station in ./demo-station (laid out when\n"
             "                           missing) on three simulated TNCs\n"},
    {.name = "--dir",
     .takes_value = true,
     .set = [](Options& o, auto& v) { o.host.station_directory = v; },
     .help = "  --dir DIR                the station directory (default: the working directory),\n"
             "                           which holds zorvik.def\n"},
    {.name = "--port1",
     .takes_value = true,
     .parse = parse_port_option,
     .help =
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
         "                           Wolf's KISS port 8001) or "
         "kiss-serial:DEVICE[,BAUD][,CHANNEL]\n"
         "                           (a KISS TNC on a tty: a NinoTNC, a radio in KISS mode,\n"
         "                           Dire Wolf's pseudo-terminal); the station runs the AX.25\n"
         "                           link itself behind the TNC-2 emulation; BAUD 9600 and\n"
         "                           TNC port 0 unless given\n"},
    {.name = "--port2", .takes_value = true, .parse = parse_port_option},
    {.name = "--port3", .takes_value = true, .parse = parse_port_option},
    {.name = "--trace",
     .takes_value = true,
     .set = [](Options& o, auto& v) { o.trace = v; },
     .help = "  --trace FILE             the simulated TNCs append a trace of the air to FILE\n"},
    {.name = "--console",
     .takes_value = true,
     .parse = parse_console,
     .help = "  --console tui|log|off    the sysop's console: the screen in this terminal (the\n"
             "                           default on a terminal), time-stamped log lines (the\n"
             "                           default otherwise), or nothing\n"},
    {.name = "--log",
     .takes_value = true,
     .set = [](Options& o, auto& v) { o.log_path = v; },
     .help = "  --log FILE               log lines go to FILE instead of standard output (and the\n"
             "                           console is log unless --console says otherwise)\n"},
    {.name = "--clock-rate",
     .takes_value = true,
     .parse = parse_clock_rate,
     .help =
         "  --clock-rate R           with simulated TNCs only: the station's clock runs R times\n"
         "                           as fast as real time\n"},
    {.name = "--drive",
     .takes_value = true,
     .parse = parse_drive,
     .help = "  --drive X=DIR            DOS drive letter X of the settings' paths is DIR\n"},
    {.name = "--restart-command",
     .takes_value = true,
     .set = [](Options& o, auto& v) { o.host.chain.restart_command = v; },
     .help = "  --restart-command CMD    run CMD to restart (default: the station again)\n"},
    {.name = "--terminal-command",
     .takes_value = true,
     .set = [](Options& o, auto& v) { o.host.chain.terminal_command = v; },
     .help = "  --terminal-command CMD   run CMD for the sysop's terminal key (default: none)\n"},
    {.name = "--web",
     .takes_value = true,
     .parse = parse_web,
     .help = "  --web ADDR:PORT          the sysop's web console on ADDR:PORT (off unless given;\n"
             "                           an address beyond 127.0.0.1 needs a password set; put a\n"
             "                           TLS reverse proxy in front for access from elsewhere)\n"},
    {.name = "--web-password",
     .takes_value = false,
     .set = [](Options& o, auto&) { o.web_password = true; },
     .help = "  --web-password           set the web console's password (asked on the terminal)\n"
             "                           and stop\n"},
    {.name = "--no-flush",
     .takes_value = false,
     .set = [](Options& o, auto&) { o.host.flush_writes = false; },
     .help =
         "  --no-flush               do not wait for the disk when a post, mail, registration,\n"
         "                           deletion or receipt is stored (faster; a power cut may\n"
         "                           then lose what the station last said it stored)\n"},
    {.name = "--version",
     .takes_value = false,
     .set = [](Options& o, auto&) { o.version = true; },
     .help = "  --version                the station's version\n"},
    {.name = "--help",
     .takes_value = false,
     .set = [](Options& o, auto&) { o.help = true; },
     .help = "  --help                   this text\n"},
    {.name = "-h", .takes_value = false, .set = [](Options& o, auto&) { o.help = true; }},
};

void print_usage() {
    std::fputs(kUsageHeading, stdout);
    for (const OptionRow& row : kOptions)
        if (row.help) std::fputs(row.help, stdout);
}

const OptionRow* option_named(const std::string& name) {
    for (const OptionRow& row : kOptions)
        if (name == row.name) return &row;
    return nullptr;
}

// A modem's links run on the radio's time, as a real TNC's do.
bool clock_rate_fits_ports(const Options& options) {
    if (options.host.clock_rate == 1.0) return true;
    for (const PortChoice& port : options.ports)
        if (port.kind && !port.kind->simulated)
            return fail("--clock-rate runs with simulated TNCs only");
    return true;
}

bool parse_options(int argc, char** argv, Options& options) {
    options.host.chain.argv.assign(argv, argv + argc);
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const OptionRow* row = option_named(arg);
        if (!row) return fail("unknown option '" + arg + "' (see --help)");
        std::string value;
        if (row->takes_value) {
            if (i + 1 >= argc) return fail(arg + " wants a value");
            value = argv[++i];
        }
        if (row->parse && !row->parse(arg, value, options)) return false;
        if (row->set) row->set(options, value);
    }
    if (!clock_rate_fits_ports(options)) return false;
    if (!options.console_given) options.host.console = default_console(options);
    return true;
}

// The channel of a port as its option says; a port the command line does not name has
// none, except in the demo, whose ports are simulated TNCs on their default addresses.
bool make_channel(const PortChoice& choice, int number, const Options& options,
                  std::unique_ptr<Channel>& channel) {
    sim::SimOptions sim_options;
    sim_options.trace_path = options.trace;
    std::string error;
    if (choice.kind)
        channel = choice.kind->make(choice, number, sim_options, error);
    else if (options.demo)
        channel = sim::make_sim_tnc(sim::default_port_spec(number), number, sim_options, error);
    else
        return true;
    if (!channel) return fail("--port" + std::to_string(number) + ": " + error);
    return true;
}

// The caller terminal built or installed next to the station, else the one on PATH.
std::string caller_terminal() {
    std::error_code ec;
    // The link names the running program's own file, whatever the working directory or the way it
    // was started. The error_code form does not throw, so without /proc the function falls through
    // to the bare name.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        std::filesystem::path term = self.parent_path() / "zorvik-term";
        // For a station at /opt/z/zorvik this looks for /opt/z/zorvik-term. The full path is
        // returned so that the banner's command can be typed from any directory.
        if (std::filesystem::exists(term, ec)) return term.string();
    }
    return "zorvik-term";
}

// A restart runs the station again in the same environment, so the demo waits for the
// sysop only on its first start.
constexpr const char* kDemoStartedVariable = "ZORVIK_DEMO_STARTED";

// Without --web, main calls this before the host platform is installed, so the text is out before
// a console can take over the terminal.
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
    // The wait is only for a full-screen console that would cover the text, and only where someone
    // can press Enter. The environment variable, inherited over a restart, keeps a restarted demo
    // from stopping here with nobody present.
    if (screen_follows && interactive() && !std::getenv(kDemoStartedVariable)) {
        std::printf("Press Enter to start the station's console.");
        std::fflush(stdout);
        // An int, not a char, so that EOF stays distinct from every character. The loop reads to
        // the end of the line, and a closed input ends the wait as well.
        int c;
        do c = std::getchar();
        while (c != '\n' && c != EOF);
    }
    ::setenv(kDemoStartedVariable, "1", 1);
    // When stdout is a pipe or a file it is buffered in blocks; the flush gets the banner out
    // before anything the station writes.
    std::fflush(stdout);
}

// Returns an exit status: 2 when the directory cannot be made, otherwise what init_station gives.
// It is used both for --init, where main ends with it, and for a demo whose station is missing,
// where main goes on after 0.
int lay_out_station(const Options& options, const std::string& dir) {
    std::error_code ec;
    // Missing parents are created too, and a directory that already exists is no error.
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("cannot create " + dir + ": " + ec.message()), 2;
    // A copy, because the demo goes on to run the station with the caller's options: the console
    // changed below must not become the station's.
    HostOptions host = options.host;
    host.station_directory = dir;
    // What --init tells (the sysop constants among it) must stay on the terminal.
    if (host.console == HostOptions::ConsoleKind::tui) host.console = HostOptions::ConsoleKind::log;
    // Held in a variable, though not named again, so that the platform lives until init_station
    // has returned.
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

// The operator files beside the settings a station cannot do without: without the texts
// callers would see only the framing of each screen, the TNCs would be set up with empty
// values (no call sign), and every H would restart the station. Each is told.
bool operator_files_readable(const Options& options, zorvik::platform::Files& files) {
    const struct {
        const char* name;
        const char* what;
    } needed[] = {{"zorvik.msg", "the texts the callers are shown"},
                  {"zortnc.def", "the TNCs' settings"},
                  {"zorvik.hlp", "the help H shows"}};
    bool all = true;
    for (const auto& n : needed) {
        const zorvik::platform::FileHandle f = files.open(n.name, "rb");
        if (f != zorvik::platform::kNoFile) {
            files.close(f);
            continue;
        }
        fail(station_directory_name(options) + ": " + n.name + " (" + n.what + ") " +
             (files.exists(n.name) ? "cannot be read"
                                   : "is missing (zorvik --init DIR lays out a sample)"));
        all = false;
    }
    return all;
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
    if (!read)
        return fail(station_directory_name(options) + " holds no station: zorvik.def " +
                    (there ? "cannot be read" : "is missing (zorvik --init DIR lays one out)"));
    return operator_files_readable(options, *files);
}

// A directory without settings would run a nameless station that drops every caller,
// and a port the settings use that the command line leaves unnamed would have no TNC.
// "the station in DIR uses ports 1 to 3 (DEF_99 of zorvik.def)", from the settings read.
std::string ports_in_use(const Options& options) {
    char last = zorvik::port_count()[0];
    return "the station in " + station_directory_name(options) + " uses " +
           (last == '1' ? std::string("port 1") : std::string("ports 1 to ") + last) +
           " (DEF_99 of zorvik.def)";
}

bool station_can_start(const Options& options) {
    if (!read_settings_ahead(options)) return false;
    bool named = true;
    for (int p = 0; p < zorvik::platform::kChannels; ++p) {
        if (!zorvik::port_enabled(p) || options.ports[p].kind) continue;
        fail("--port" + std::to_string(p + 1) + " is missing: " + ports_in_use(options));
        named = false;
    }
    return named;
}

// A port the settings do not use gets no channel: its TNC, never set up, would take
// callers (CONOK is on from RESET) whom nothing serves. The sysop is told, as a named
// port is what the command line asked for.
void leave_unused_ports_closed(Options& options) {
    for (int p = 0; p < zorvik::platform::kChannels; ++p) {
        if (zorvik::port_enabled(p) || !options.ports[p].kind) continue;
        tell("--port" + std::to_string(p + 1) + " stays closed: " + ports_in_use(options));
        options.ports[p].kind = nullptr;
    }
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

// The sysop's control socket in the station directory (zorvikctl), with what the host knows
// of the ports for the status.
constexpr const char* kControlSocket = "zorvik.ctl";

std::unique_ptr<zorvik::platform::Service> start_control_socket(
    const Options& options, zorvik::platform::HostPlatform& host) {
    zorvik::ControlHost control;
    control.port_kind = [&options](int p) {
        const PortKind* kind = options.ports[p].kind;
        return std::string(kind ? kind->prefix : options.demo ? "sim" : "");
    };
    control.port_answers = [&host](int p) {
        auto* serial = dynamic_cast<zorvik::platform::SerialChannel*>(host.channels[p].get());
        return host.channels[p] != nullptr && (!serial || serial->is_open());
    };
    zorvik::platform::HostFiles* files = host.files.get();
    control.files_busy = [files] { return files->open_count() > 0; };
    zorvik::set_control_host(control);
    const std::string dir =
        options.host.station_directory.empty() ? "." : options.host.station_directory;
    std::string error;
    auto service = zorvik::platform::make_control_socket(dir + "/" + kControlSocket,
                                                         zorvik::answer_control_request, error);
    if (!service) fail("the control socket: " + error);
    return service;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) return 2;
    if (options.help) {
        print_usage();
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
    } else {
        leave_unused_ports_closed(options);
    }
    // Once for every simulated TNC, which would each refuse it.
    if (std::string error; !sim::trace_writable({options.trace}, error))
        return fail("--trace: " + error), 2;
    std::FILE* log = nullptr;
    if (!options.log_path.empty()) {
        log = std::fopen(options.log_path.c_str(), "a");
        if (!log)
            return fail("--log: cannot open " + options.log_path + ": " + std::strerror(errno)), 2;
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
    std::unique_ptr<zorvik::platform::Service> control = start_control_socket(options, *platform);
    if (!control) return 2;
    platform->services[1] = control.get();
    platform->install();
    zorvik::reset_station_state();
    zorvik::run_station();
}
