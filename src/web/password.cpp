// The sysop's web password: a yescrypt hash from libcrypt (glibc's crypt, on every Debian
// system already), salted from the kernel's random source, in a file only its owner reads.
#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "web/web.hpp"

namespace zorvik::web {

namespace {

// Reads a line from the terminal with its echo off.
bool read_secret(const char* prompt, std::string& out) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios saved{};
    bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    bool got = static_cast<bool>(std::getline(std::cin, out));
    if (terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputs("\n", stderr);
    return got;
}

}  // namespace

std::string password_file_path(const std::string& station_dir) {
    return (station_dir.empty() ? std::string(".") : station_dir) + "/" + kPasswordFile;
}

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

bool store_password_hash(const std::string& station_dir, const std::string& hash,
                         std::string& error) {
    std::string path = password_file_path(station_dir);
    std::string fresh = path + ".new";
    int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot write " + fresh + ": " + std::strerror(errno);
        return false;
    }
    std::string line = hash + "\n";
    bool ok = ::fchmod(fd, 0600) == 0 &&
              ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
              ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(fresh.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

std::string stored_password_hash(const std::string& station_dir) {
    std::ifstream in(password_file_path(station_dir));
    std::string line;
    if (!in || !std::getline(in, line)) return "";
    return line.size() > 3 && line[0] == '$' ? line : "";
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
    std::fprintf(stderr, "The web console password is set (%s).\n",
                 password_file_path(station_dir).c_str());
    return 0;
}

std::string make_one_time_password() {
    static const char kLetters[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string out;
    for (int i = 0; i < 16; ++i) out += kLetters[platform::random_u32() % (sizeof kLetters - 1)];
    return out;
}

}  // namespace zorvik::web
