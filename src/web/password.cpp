// The sysop's web password: a yescrypt hash from libcrypt (glibc's crypt, on every Debian
// system already), salted from the kernel's random source, in a file only its owner reads.
#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "console/console.hpp"
#include "core/core.hpp"
#include "vocabulary/vocabulary.hpp"
#include "web/private_files.hpp"
#include "web/web.hpp"

namespace zorvik::web {

namespace {

// The files are a line or a few; a bigger one is cut where the reading stops.
constexpr std::size_t kPrivateFileLimit = 64 * 1024;

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Reads a line from the terminal with its echo off.
bool read_secret(const char* prompt, std::string& out) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios saved{};
    // This fails when standard input is a pipe or a file; echo is then left alone and the line is
    // read just the same.
    bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    bool got = static_cast<bool>(std::getline(std::cin, out));
    // Runs whether or not a line was read, so an ended input still gives the terminal its old
    // settings back.
    if (terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputs("\n", stderr);
    return got;
}

}  // namespace

std::string password_file_path(const std::string& station_dir) {
    return (station_dir.empty() ? std::string(".") : station_dir) + "/" + kPasswordFile;
}

// Gives an empty string when libcrypt fails, so callers must test for that. The salt and the cost
// are part of the returned text, which is all password_matches() needs later.
std::string hash_password(const std::string& password) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // No random bytes given: libcrypt takes them from the kernel.
    if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt)) return "";
    crypt_data data{};
    const char* hash = crypt_rn(password.c_str(), salt, &data, sizeof data);
    if (!hash || hash[0] == '*') return "";
    return hash;
}

bool password_matches(const std::string& password, const std::string& hash) {
    // crypt reads a C string: a form's "%00" would end the password there, and whatever
    // followed it would be let in with it.
    if (hash.empty() || password.empty() || password.find('\0') != std::string::npos) return false;
    crypt_data data{};
    const char* again = crypt_rn(password.c_str(), hash.c_str(), &data, sizeof data);
    if (!again || again[0] == '*') return false;
    std::size_t n = std::strlen(again);
    if (n != hash.size()) return false;
    unsigned char d = 0;
    for (std::size_t i = 0; i < n; ++i) d |= static_cast<unsigned char>(again[i] ^ hash[i]);
    return d == 0;
}

bool write_private_file(const std::string& path, const std::string& text, bool flushed,
                        std::string& error) {
    std::string fresh = path + ".new";
    int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot write " + fresh + ": " + std::strerror(errno);
        return false;
    }
    bool ok = ::fchmod(fd, 0600) == 0 &&
              ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              (!flushed || ::fsync(fd) == 0);
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(fresh.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

bool read_private_file(const std::string& path, std::string& text, bool& present,
                       std::string& error) {
    text.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    present = fd >= 0 || errno != ENOENT;
    if (!present) return true;
    char chunk[4096];
    ssize_t n = fd < 0 ? -1 : 0;
    while (fd >= 0 && text.size() < kPrivateFileLimit && (n = ::read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(n));
    int why = errno;
    if (fd >= 0) ::close(fd);
    if (n < 0) {
        error = "cannot read " + path + ": " + std::strerror(why);
        return false;
    }
    return true;
}

bool store_password_hash(const std::string& station_dir, const std::string& hash,
                         std::string& error) {
    return write_private_file(password_file_path(station_dir), hash + "\n", true, error);
}

bool read_password_hash(const std::string& station_dir, std::string& hash, std::string& error) {
    std::string path = password_file_path(station_dir);
    std::string text;
    bool present = false;
    hash.clear();
    if (!read_private_file(path, text, present, error)) return false;
    if (!present) return true;
    hash = first_line(text);
    if (hash.size() > 3 && hash[0] == '$') return true;
    hash.clear();
    error = path + " holds no password hash (set one with zorvik --web-password)";
    return false;
}

int set_password_interactively(const std::string& station_dir) {
    std::string first, second;
    if (!read_secret("New web console password: ", first) ||
        !read_secret("The same again: ", second)) {
        std::fputs("zorvik: no password read\n", stderr);
        return 2;
    }
    if (first != second) {
        std::fputs("zorvik: the two passwords differ; nothing changed\n", stderr);
        return 2;
    }
    if (first.size() < 8) {
        std::fputs("zorvik: a password needs at least 8 characters; nothing changed\n", stderr);
        return 2;
    }
    std::string hash = hash_password(first);
    std::string error;
    if (hash.empty()) error = "the password could not be hashed";
    if (!error.empty() || !store_password_hash(station_dir, hash, error)) {
        std::fprintf(stderr, "zorvik: %s\n", error.c_str());
        return 2;
    }
    // A one-time password left by an earlier run would only mislead.
    ::unlink(one_time_password_path(station_dir).c_str());
    std::fprintf(stderr, "The web console password is set (%s).\n",
                 password_file_path(station_dir).c_str());
    return 0;
}

std::string sessions_file_path(const std::string& station_dir) {
    return (station_dir.empty() ? std::string(".") : station_dir) + "/" + kSessionsFile;
}

std::string one_time_password_path(const std::string& station_dir) {
    return (station_dir.empty() ? std::string(".") : station_dir) + "/" + kOneTimePasswordFile;
}

bool keep_one_time_password(const std::string& station_dir, bool same_run, std::string& password,
                            std::string& error) {
    std::string path = one_time_password_path(station_dir);
    std::string text, ignored;
    bool present = false;
    if (same_run && read_private_file(path, text, present, ignored)) {
        password = first_line(text);
        if (password.size() >= 16) return true;
    }
    password = make_one_time_password();
    return write_private_file(path, password + "\n", true, error);
}

void announce_web_console(const WebOptions& options, int port, bool password_on_screen) {
    bool v6 = options.address.find(':') != std::string::npos;
    std::string line = ZORVIK_CYAN "Web console http://" +
                       (v6 ? "[" + options.address + "]" : options.address) + ":" +
                       std::to_string(port) + "/";
    if (!options.one_time_password.empty()) {
        char* dir =
            ::realpath(options.station_dir.empty() ? "." : options.station_dir.c_str(), nullptr);
        std::string path = one_time_password_path(dir ? dir : options.station_dir);
        std::free(dir);
        // The path on a line of its own: the echo window breaks lines at its edge.
        if (password_on_screen)
            line += "  one-time password " + options.one_time_password + "\n  kept in " + path;
        else
            line += "  its one-time password is kept in\n  " + path;
    }
    line += ZORVIK_NORMAL "\n";
    set_console_notice(line.c_str());
}

std::string make_one_time_password() {
    static const char kLetters[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string out;
    // The array's size includes its closing NUL, hence the minus one: 56 characters remain,
    // without the look-alikes l, o, I, O, 0 and 1.
    for (int i = 0; i < 16; ++i) out += kLetters[platform::random_u32() % (sizeof kLetters - 1)];
    return out;
}

}  // namespace zorvik::web
