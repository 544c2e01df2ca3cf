// The host door as the program entry builds it from its options.
#include "platform/host.hpp"

namespace zorvik::platform {

// A terminal that cannot be driven still gets the station's screen, as log lines.
std::unique_ptr<Console> make_host_console(const HostOptions& options) {
    switch (options.console) {
        case HostOptions::ConsoleKind::off:
            return make_off_console();
        case HostOptions::ConsoleKind::tui: {
            std::string error;
            // A null result means the terminal could not be driven, and error then holds the
            // reason for the message below.
            if (auto tui = make_tui_console(stdout, stdin, error)) return tui;
            std::fprintf(stderr, "zorvik: %s; the console writes log lines instead\n",
                         error.c_str());
            break;
        }
        case HostOptions::ConsoleKind::log:
            break;
    }
    // Reached for the log choice and after a failed tui.
    return make_log_console(options.log);
}

Door HostPlatform::door() const {
    Door d;
    for (int i = 0; i < kChannels; ++i) d.channels[i] = channels[i].get();
    d.clock = clock.get();
    d.idler = idler.get();
    d.console = console.get();
    d.files = files.get();
    d.chainer = chainer.get();
    for (int i = 0; i < kServices; ++i) d.services[i] = services[i];
    d.stop = stop.get();
    return d;
}

void console_notice(const std::string& text) {
    int line = 0, column = 1;
    console().cursor(line, column);
    std::string out = column != 1 ? "\n" : "";
    out += text + "\n";
    console().write(out.data(), out.size());
}

std::unique_ptr<HostPlatform> install_host_platform(const HostOptions& options) {
    auto host = std::make_unique<HostPlatform>();
    // Before the console: the terminal console's ncurses leaves SIGINT and SIGTERM alone.
    host->stop = make_signal_stop_requests();
    ignore_broken_pipes();
    host->files = make_host_files();
    if (!options.station_directory.empty())
        host->files->set_station_directory(options.station_directory);
    for (const auto& [letter, dir] : options.drives) host->files->map_drive(letter, dir);
    host->files->set_flushing(options.flush_writes);
    host->clock = make_host_clock(options.clock_rate);
    host->idler = make_host_idler(options.clock_rate);
    host->console = make_host_console(options);
    host->chainer = make_host_chainer(options.chain);
    install_notifier(&host_notifier());
    host->install();
    return host;
}

}  // namespace zorvik::platform
