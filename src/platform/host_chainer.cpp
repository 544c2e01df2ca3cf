// Chaining on the host: the restart program and the terminal program replace the
// station's process, as the DOS station was replaced by "reset.com" and "TRM_MODE.EXE".
#include <fcntl.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/host.hpp"

namespace zorvik::platform {

namespace {

bool same_program(const char* a, const char* b) {
    if (!a) return false;
    for (; *a && *b; ++a, ++b) {
        char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
        char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

// The operator's command as words: blanks separate, single or double quotes keep blanks
// inside a word. No shell runs it, so nothing in it is interpreted further.
std::vector<std::string> split_command(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    char quote = 0;
    for (char c : command) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                word += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            in_word = true;
        } else if (c == ' ' || c == '\t') {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

// The file exec would run for program: as given when it names a path, else from PATH.
std::string find_program(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// Open data files are flushed and closed (an exec would drop what is buffered), the
// terminal is given back, the TNCs get what the channels still hold for them, and no
// descriptor but the standard three reaches the program.
void leave_process() {
    files().close_all();
    console().restore();
    std::fflush(nullptr);
    for (Channel* ch : installed().channels)
        if (ch) ch->flush_output();
}

void close_descriptors_on_exec() {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    for (int fd = 3; fd < 1024; ++fd) {
        int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// The stop and key signals are held while the chain looks at the stop requests and until
// the program runs: one that comes in between is neither lost in this process nor taken
// by the program's default action before it could have been looked at.
void exec_words(const std::string& file, const std::vector<std::string>& words, HeldSignals& held,
                bool station_again) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    leave_process();
    close_descriptors_on_exec();
    // The station run again takes a held signal as a stop request of its own; any other
    // program gets the signals as a program started afresh does.
    if (!station_again) held.release_to_default();
    ::execv(file.c_str(), argv.data());
}

class HostChainer : public Chainer {
  public:
    explicit HostChainer(ChainOptions options) : options_(std::move(options)) {}

    void chain(const char* program) override {
        HeldSignals held;
        if (stop_requested()) exit(kStoppedStatus);
        if (same_program(program, "reset.com")) {
            if (options_.restart_command.empty())
                run_station_again(held);
            else
                run_command(options_.restart_command, held);
        } else if (same_program(program, "TRM_MODE.EXE")) {
            if (!options_.terminal_command.empty()) run_command(options_.terminal_command, held);
        }
    }

    [[noreturn]] void exit(int status) override {
        leave_process();
        std::exit(status);
    }

  private:
    void run_station_again(HeldSignals& held) {
        std::vector<std::string> argv = options_.argv;
        if (argv.empty()) argv.push_back("zorvik");
        exec_words("/proc/self/exe", argv, held, true);
    }
    // A program that cannot be found fails the chain before anything is given up.
    void run_command(const std::string& command, HeldSignals& held) {
        std::vector<std::string> words = split_command(command);
        if (words.empty()) return;
        std::string file = find_program(words[0]);
        if (!file.empty()) exec_words(file, words, held, false);
    }
    ChainOptions options_;
};

}  // namespace

std::unique_ptr<Chainer> make_host_chainer(const ChainOptions& options) {
    return std::make_unique<HostChainer>(options);
}

}  // namespace zorvik::platform
