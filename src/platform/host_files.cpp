// The host file layer: DOS paths mapped onto host directories, names matched whatever
// their letter case as the DOS file system does, and DOS text mode, so a station
// directory copied from a DOS machine runs unchanged and every file written here is
// byte-identical to the DOS station's.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.hpp"

namespace zorvik::platform {

namespace {

// ---------------------------------------------------------------- names
bool is_lead_byte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// DOS folds only single-byte letters: the second byte of a Shift-JIS character may be an
// ASCII letter code and must match exactly.
bool same_dos_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto c = static_cast<unsigned char>(a[i]);
        if (is_lead_byte(c) && i + 1 < a.size()) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
            ++i;
        } else if (ascii_upper(a[i]) != ascii_upper(b[i])) {
            return false;
        }
    }
    return true;
}

std::string with_case(const std::string& name, char (*fold)(char)) {
    std::string out = name;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (is_lead_byte(static_cast<unsigned char>(out[i]))) {
            ++i;
            continue;
        }
        out[i] = fold(out[i]);
    }
    return out;
}

bool present(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The name of the entry of dir that matches name whatever its letter case, or name
// itself when none does (a new file takes the name as given).
std::string stored_name(const std::string& dir, const std::string& name) {
    if (present(dir + "/" + name)) return name;
    // Names copied from DOS are mostly all upper case: try the two plain forms before
    // scanning a directory that may hold thousands of bulletin texts.
    for (auto fold : {ascii_upper, ascii_lower}) {
        std::string variant = with_case(name, fold);
        if (variant != name && present(dir + "/" + variant)) return variant;
    }
    DIR* d = ::opendir(dir.c_str());
    if (!d) return name;
    std::string best;
    while (dirent* e = ::readdir(d)) {
        std::string entry = e->d_name;
        if (same_dos_name(entry, name) && (best.empty() || entry < best)) best = entry;
    }
    ::closedir(d);
    return best.empty() ? name : best;
}

std::string absolute_directory(const std::string& dir) {
    if (!dir.empty() && dir[0] == '/') return dir;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return dir;
    std::string base = cwd;
    if (dir.empty() || dir == ".") return base;
    return base + "/" + dir;
}

// ---------------------------------------------------------------- modes
struct Mode {
    int flags = 0;
    const char* stdio = "r";
    bool text = true;
    bool readable = false, writable = false;
    bool owner_only = false;  // "p": the file is for its owner's eyes alone
};

bool parse_mode(const char* mode, Mode& m) {
    if (!mode || !*mode) return false;
    bool plus = false;
    for (const char* p = mode + 1; *p; ++p) {
        if (*p == '+')
            plus = true;
        else if (*p == 'b')
            m.text = false;
        else if (*p == 't')
            m.text = true;
        else if (*p == 'p')
            m.owner_only = true;
        else
            return false;
    }
    switch (mode[0]) {
        case 'r':
            m.flags = plus ? O_RDWR : O_RDONLY;
            m.stdio = plus ? "r+" : "r";
            break;
        case 'w':
            m.flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
            m.stdio = plus ? "w+" : "w";
            break;
        case 'a':
            m.flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
            m.stdio = plus ? "a+" : "a";
            break;
        default:
            return false;
    }
    m.readable = mode[0] == 'r' || plus;
    m.writable = mode[0] != 'r' || plus;
    m.flags |= O_CLOEXEC;
    return true;
}

// ---------------------------------------------------------------- open files
struct OpenFile {
    std::FILE* fp = nullptr;
    Mode mode;
    enum { none, reading, writing } last = none;
};

class HostFileLayer : public HostFiles {
  public:
    HostFileLayer() : station_(absolute_directory("")) {}
    ~HostFileLayer() override { close_all(); }

    void set_station_directory(const std::string& host_dir) override {
        station_ = absolute_directory(host_dir);
    }
    void map_drive(char letter, const std::string& host_dir) override {
        int i = drive_index(letter);
        if (i >= 0) drives_[i] = absolute_directory(host_dir);
    }
    std::string host_path(const char* dos_path) override;
    int open_count() const override;

    FileHandle open(const char* dos_path, const char* mode) override;
    std::size_t read(FileHandle f, void* buf, std::size_t n) override;
    std::size_t write(FileHandle f, const void* buf, std::size_t n) override;
    int seek(FileHandle f, long offset, Whence whence) override;
    long tell(FileHandle f) override;
    int close(FileHandle f) override;
    void close_all() override;
    int rename(const char* from_dos, const char* to_dos) override;
    int remove(const char* dos_path) override;
    bool exists(const char* dos_path) override;
    int make_directory(const char* dos_path) override;

  private:
    static int drive_index(char letter) {
        char up = ascii_upper(letter);
        return (up >= 'A' && up <= 'Z') ? up - 'A' : -1;
    }
    OpenFile* file(FileHandle f) {
        if (f < 0 || static_cast<std::size_t>(f) >= open_.size()) return nullptr;
        return open_[f].fp ? &open_[f] : nullptr;
    }
    // C streams need a positioning call between reading and writing; DOS programs often
    // leave it out, so the layer puts it in.
    static void switch_to(OpenFile& of, decltype(OpenFile::last) next) {
        if (of.last != OpenFile::none && of.last != next) std::fseek(of.fp, 0, SEEK_CUR);
        of.last = next;
    }
    std::size_t read_text(std::FILE* fp, char* out, std::size_t n);
    std::size_t write_text(std::FILE* fp, const char* in, std::size_t n);

    std::string station_;
    std::string drives_[26];
    std::vector<OpenFile> open_;
};

std::string HostFileLayer::host_path(const char* dos_path) {
    if (!dos_path) return {};
    std::string_view p(dos_path);
    std::string base = station_;
    if (p.size() >= 2 && p[1] == ':' && drive_index(p[0]) >= 0) {
        base = drives_[drive_index(p[0])];
        if (base.empty()) return {};
        p.remove_prefix(2);
    }
    // Components, with "." dropped and ".." taken back; a ".." above the base would leave
    // the station's own directory, so such a path maps to nothing.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= p.size()) {
        std::size_t end = p.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = p.size();
        std::string part(p.substr(start, end - start));
        if (part == "..") {
            if (parts.empty()) return {};
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string path = base;
    for (const std::string& part : parts) path += "/" + stored_name(path, part);
    return path;
}

int HostFileLayer::open_count() const {
    int n = 0;
    for (const OpenFile& of : open_) n += of.fp != nullptr;
    return n;
}

FileHandle HostFileLayer::open(const char* dos_path, const char* mode) {
    Mode m;
    if (!parse_mode(mode, m)) return kNoFile;
    std::string path = host_path(dos_path);
    if (path.empty()) return kNoFile;
    int fd = ::open(path.c_str(), m.flags, m.owner_only ? 0600 : 0666);
    if (fd < 0) return kNoFile;
    struct stat st;
    // A file that was there already is made the owner's alone as well.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
        (m.owner_only && ::fchmod(fd, st.st_mode & 0700) != 0)) {
        ::close(fd);
        return kNoFile;
    }
    std::FILE* fp = ::fdopen(fd, m.stdio);
    if (!fp) {
        ::close(fd);
        return kNoFile;
    }
    std::size_t slot = 0;
    while (slot < open_.size() && open_[slot].fp) ++slot;
    if (slot == open_.size()) open_.emplace_back();
    open_[slot] = OpenFile{fp, m, OpenFile::none};
    return static_cast<FileHandle>(slot);
}

// CR LF becomes LF; a CR followed by anything else (or by the end) stays a CR.
std::size_t HostFileLayer::read_text(std::FILE* fp, char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        int c = std::getc(fp);
        if (c == EOF) break;
        if (c == '\r') {
            int next = std::getc(fp);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                std::ungetc(next, fp);
        }
        out[got++] = static_cast<char>(c);
    }
    return got;
}

// Counts the caller's bytes: an LF counts once when its CR LF is written whole.
std::size_t HostFileLayer::write_text(std::FILE* fp, const char* in, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const void* lf = std::memchr(in + done, '\n', n - done);
        std::size_t run = lf ? static_cast<const char*>(lf) - (in + done) : n - done;
        std::size_t put = std::fwrite(in + done, 1, run, fp);
        done += put;
        if (put < run || !lf) break;
        if (std::fwrite("\r\n", 1, 2, fp) != 2) break;
        ++done;
    }
    return done;
}

std::size_t HostFileLayer::read(FileHandle f, void* buf, std::size_t n) {
    OpenFile* of = file(f);
    if (!of || !of->mode.readable || !buf) return 0;
    switch_to(*of, OpenFile::reading);
    std::clearerr(of->fp);
    if (!of->mode.text) return std::fread(buf, 1, n, of->fp);
    return read_text(of->fp, static_cast<char*>(buf), n);
}

std::size_t HostFileLayer::write(FileHandle f, const void* buf, std::size_t n) {
    OpenFile* of = file(f);
    if (!of || !of->mode.writable || !buf) return 0;
    switch_to(*of, OpenFile::writing);
    if (!of->mode.text) return std::fwrite(buf, 1, n, of->fp);
    return write_text(of->fp, static_cast<const char*>(buf), n);
}

int HostFileLayer::seek(FileHandle f, long offset, Whence whence) {
    OpenFile* of = file(f);
    if (!of) return -1;
    int w = whence == Whence::set ? SEEK_SET : whence == Whence::current ? SEEK_CUR : SEEK_END;
    of->last = OpenFile::none;
    return std::fseek(of->fp, offset, w) == 0 ? 0 : -1;
}

long HostFileLayer::tell(FileHandle f) {
    OpenFile* of = file(f);
    return of ? std::ftell(of->fp) : -1;
}

int HostFileLayer::close(FileHandle f) {
    OpenFile* of = file(f);
    if (!of) return -1;
    int rc = std::fclose(of->fp);
    *of = OpenFile{};
    return rc == 0 ? 0 : -1;
}

void HostFileLayer::close_all() {
    for (std::size_t i = 0; i < open_.size(); ++i) close(static_cast<FileHandle>(i));
}

// A rename never replaces the target: the station's ".DLT" renames rely on it to keep
// every deleted text.
int HostFileLayer::rename(const char* from_dos, const char* to_dos) {
    std::string from = host_path(from_dos), to = host_path(to_dos);
    if (from.empty() || to.empty() || !present(from)) return -1;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the no-replace rename: a hard link fails on an existing
    // target too. Where links are not possible either, test first (one thread only).
    if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str()) == 0 ? 0 : -1;
    if (errno == EEXIST || present(to)) return -1;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

int HostFileLayer::remove(const char* dos_path) {
    std::string path = host_path(dos_path);
    if (path.empty()) return -1;
    return ::unlink(path.c_str()) == 0 ? 0 : -1;
}

bool HostFileLayer::exists(const char* dos_path) {
    std::string path = host_path(dos_path);
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

int HostFileLayer::make_directory(const char* dos_path) {
    std::string path = host_path(dos_path);
    if (path.empty()) return -1;
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : -1;
}

}  // namespace

std::unique_ptr<HostFiles> make_host_files() {
    return std::make_unique<HostFileLayer>();
}

}  // namespace zorvik::platform
