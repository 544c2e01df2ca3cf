// The host file layer: DOS paths mapped onto host directories, names matched whatever
// their letter case as the DOS file system does, and DOS text mode, so a station
// directory copied from a DOS machine runs unchanged and every file written here is
// byte-identical to the DOS station's.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/host.hpp"
#include "platform/host_names.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik::platform {

namespace {

using namespace host_names;

// The directory part and the last name of a host path.
std::pair<std::string, std::string> split_path(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// A directory's entries (files created, renamed, removed in it) on the disk.
int sync_directory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int rc = ::fsync(fd);
    const int reason = errno;  // the close must not hide why the fsync failed
    ::close(fd);
    errno = reason;
    return rc == 0 ? 0 : -1;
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
// The mode as the host opens the file: its open() flags and its stream's mode.
struct Mode : FileMode {
    int flags = 0;
    const char* stdio = "r";
    const char* existing = "re";  // fopen's mode for a file that must be there already
};

bool parse_mode(const char* mode, Mode& m) {
    static_cast<FileMode&>(m) = parse_file_mode(mode);
    if (!m.ok) return false;
    const bool both = m.readable && m.writable;
    m.flags = (both         ? O_RDWR
               : m.readable ? O_RDONLY
                            : O_WRONLY) |
              (m.create ? O_CREAT : 0) | (m.truncate ? O_TRUNC : 0) | (m.append ? O_APPEND : 0) |
              O_CLOEXEC;
    if (m.append)
        m.stdio = both ? "a+" : "a";
    else if (m.truncate)
        m.stdio = both ? "w+" : "w";
    else
        m.stdio = both ? "r+" : "r";
    m.existing = both ? "r+e" : "re";
    return true;
}

// ---------------------------------------------------------------- open files
// What a stream buffers, the block size of the file systems a station lives on.
constexpr std::size_t kStreamBuffer = 4096;

// Whether a freshly opened descriptor may serve for mode m: never a directory (the
// kernel refuses to open one for writing, so only a read-only open is asked), and a
// file for its owner alone, created or there already, is made so.
bool usable(int fd, const Mode& m) {
    if (m.writable && !m.owner_only) return true;
    struct stat st;
    return ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode) &&
           (!m.owner_only || ::fchmod(fd, st.st_mode & 0700) == 0);
}

struct OpenFile {
    std::FILE* fp = nullptr;
    Mode mode;
    enum { none, reading, writing } last = none;
    std::string path;  // the host path, for the reason of a refused sync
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
    long file_size(const char* dos_path) override;
    int make_directory(const char* dos_path) override;
    long read_at(FileHandle f, long offset, void* buf, std::size_t n) override;
    int sync(FileHandle f) override;
    int sync_directory_of(const char* dos_path) override;
    const char* refusal() override { return refusal_.c_str(); }
    int truncate(FileHandle f, long length) override;
    FileVersion version(FileHandle f) override;
    void set_flushing(bool on) override { flushing_ = on; }

  private:
    static int drive_index(char letter) {
        char up = ascii_upper_of(letter);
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
    // The directory a DOS path starts from and its components, "." dropped and ".."
    // taken back; false when the path cannot be mapped.
    bool dos_components(const char* dos_path, std::string& base, std::vector<std::string>& parts);
    // The host path of a DOS path as far as the layer knows it without asking the disk
    // for each name: a component the layer resolved to another name in its still
    // unchanged directory takes that name, any other is taken as given, as the exact name
    // wins wherever it exists. What uses it must find the path there, or go to host_path.
    std::string known_path(const char* dos_path);
    // Runs change, which removes the entry `removed` of host directory dir and adds
    // `added` (either may be empty), and keeps the name cache current; returns what
    // change returned (negative for a failure).
    template <class Change>
    int changing(const std::string& dir, const std::string& removed, const std::string& added,
                 Change change);
    std::size_t write_text(std::FILE* fp, const char* in, std::size_t n);
    // -1, with the path and errno's reason kept for refusal().
    int refused(const std::string& path) {
        refusal_ = path + ": " + std::strerror(errno);
        return -1;
    }

    std::string station_;
    std::string drives_[26];
    std::vector<OpenFile> open_;
    std::vector<std::unique_ptr<char[]>> buffers_;  // one per slot of open_, kept for reuse
    MixedCaseNames names_;
    ResolvedNames resolved_;
    bool flushing_ = true;
    std::string refusal_;
};

template <class Change>
int HostFileLayer::changing(const std::string& dir, const std::string& removed,
                            const std::string& added, Change change) {
    const DirectoryStamp before = directory_stamp(dir);
    const int rc = change();
    if (rc < 0) return rc;
    const DirectoryStamp after = directory_stamp(dir);
    names_.note_change(dir, before, after, removed, added);
    resolved_.note_change(dir, before, after, removed, added);
    return rc;
}

bool HostFileLayer::dos_components(const char* dos_path, std::string& base,
                                   std::vector<std::string>& parts) {
    if (!dos_path) return false;
    std::string_view p(dos_path);
    base = station_;
    if (p.size() >= 2 && p[1] == ':' && drive_index(p[0]) >= 0) {
        base = drives_[drive_index(p[0])];
        if (base.empty()) return false;
        p.remove_prefix(2);
    }
    // A ".." above the base would leave the station's own directory, so such a path maps
    // to nothing.
    std::size_t start = 0;
    while (start <= p.size()) {
        std::size_t end = p.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = p.size();
        std::string part(p.substr(start, end - start));
        if (part == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return true;
}

std::string HostFileLayer::host_path(const char* dos_path) {
    std::string path;
    std::vector<std::string> parts;
    if (!dos_components(dos_path, path, parts)) return {};
    for (const std::string& part : parts) path += "/" + stored_name(names_, resolved_, path, part);
    return path;
}

std::string HostFileLayer::known_path(const char* dos_path) {
    std::string path;
    std::vector<std::string> parts;
    if (!dos_components(dos_path, path, parts)) return {};
    for (const std::string& part : parts) {
        const std::string* known = resolved_.knows(path, part)
                                       ? resolved_.find(path, part, directory_stamp(path))
                                       : nullptr;
        path += "/" + (known && !known->empty() ? *known : part);
    }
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
    // A file there already opens by its known path; only a path not found there is
    // resolved name by name (and a new file created).
    std::string path = known_path(dos_path);
    if (path.empty()) return kNoFile;
    const mode_t permissions = m.owner_only ? 0600 : 0666;
    std::FILE* fp = nullptr;
    int fd = -1;
    if (!m.create) {
        // A stream opened by its path asks nothing of the descriptor that fdopen would.
        fp = std::fopen(path.c_str(), m.existing);
        if (fp) fd = ::fileno(fp);
    } else {
        fd = ::open(path.c_str(), m.flags & ~O_CREAT, permissions);
    }
    if (fd < 0) {
        path = host_path(dos_path);
        auto open_fd = [&] { return ::open(path.c_str(), m.flags, permissions); };
        const auto [dir, name] = split_path(path);
        fd = (m.flags & O_CREAT) ? changing(dir, "", name, open_fd) : open_fd();
    }
    if (fd < 0) return kNoFile;
    if (!fp) fp = ::fdopen(fd, m.stdio);
    if (!fp) {
        ::close(fd);
        return kNoFile;
    }
    if (!usable(fd, m)) {
        std::fclose(fp);
        return kNoFile;
    }
    std::size_t slot = 0;
    while (slot < open_.size() && open_[slot].fp) ++slot;
    if (slot == open_.size()) {
        open_.emplace_back();
        buffers_.push_back(std::make_unique<char[]>(kStreamBuffer));
    }
    // The slot's own buffer: the stream would otherwise ask the file for its block size
    // before its first read or write.
    std::setvbuf(fp, buffers_[slot].get(), _IOFBF, kStreamBuffer);
    open_[slot] = OpenFile{fp, m, OpenFile::none, path};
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

// A positioned read of the descriptor itself: one system call, the stream's own position
// and buffer untouched. What the stream still holds to write goes out first.
long HostFileLayer::read_at(FileHandle f, long offset, void* buf, std::size_t n) {
    OpenFile* of = file(f);
    if (!of || !of->mode.readable || !buf) return of ? 0 : -1;
    if (of->mode.text) return Files::read_at(f, offset, buf, n);
    if (offset < 0) return -1;
    if (of->last == OpenFile::writing && std::fflush(of->fp) != 0) return -1;
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(::fileno(of->fp), static_cast<char*>(buf) + got, n - got,
                            static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<long>(got);
}

// The file's identity, size and change stamps; settled once the coarse clock has passed
// both stamps.
FileVersion HostFileLayer::version(FileHandle f) {
    OpenFile* of = file(f);
    if (!of || (of->last == OpenFile::writing && std::fflush(of->fp) != 0)) return {};
    const timespec now = coarse_now();
    struct stat st;
    if (::fstat(::fileno(of->fp), &st) != 0) return {};
    FileVersion v;
    v.known = true;
    v.settled = later(now, st.st_mtim) && later(now, st.st_ctim);
    const std::int64_t stamp[] = {static_cast<std::int64_t>(st.st_dev),
                                  static_cast<std::int64_t>(st.st_ino),
                                  static_cast<std::int64_t>(st.st_size),
                                  st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                                  st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
    std::copy(std::begin(stamp), std::end(stamp), v.stamp);
    return v;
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
int move_file(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the no-replace rename: a hard link fails on an existing
    // target too. Where links are not possible either, test first (one thread only).
    if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str()) == 0 ? 0 : -1;
    if (errno == EEXIST || present(to)) return -1;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

int HostFileLayer::rename(const char* from_dos, const char* to_dos) {
    std::string from = host_path(from_dos), to = host_path(to_dos);
    if (from.empty() || to.empty() || !present(from)) return -1;
    const std::pair<std::string, std::string> source = split_path(from), target = split_path(to);
    auto move = [&] { return move_file(from, to); };
    if (source.first == target.first)
        return changing(source.first, source.second, target.second, move);
    auto move_in = [&] { return changing(target.first, "", target.second, move); };
    return changing(source.first, source.second, "", move_in);
}

int HostFileLayer::remove(const char* dos_path) {
    std::string path = host_path(dos_path);
    if (path.empty()) return -1;
    const auto [dir, name] = split_path(path);
    return changing(dir, name, "", [&] { return ::unlink(path.c_str()) == 0 ? 0 : -1; });
}

bool HostFileLayer::exists(const char* dos_path) {
    struct stat st;
    const std::string known = known_path(dos_path);
    if (!known.empty() && ::stat(known.c_str(), &st) == 0) return true;
    std::string path = host_path(dos_path);
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// One stat where the layer knows the name; a name it does not know is resolved first.
long HostFileLayer::file_size(const char* dos_path) {
    struct stat st;
    const std::string known = known_path(dos_path);
    bool found = !known.empty() && ::stat(known.c_str(), &st) == 0;
    if (!found && !known.empty() && errno == ENOENT) {
        const std::string path = host_path(dos_path);
        found = !path.empty() && path != known && ::stat(path.c_str(), &st) == 0;
    }
    return found && S_ISREG(st.st_mode) ? static_cast<long>(st.st_size) : -1;
}

int HostFileLayer::make_directory(const char* dos_path) {
    std::string path = host_path(dos_path);
    if (path.empty()) return -1;
    const auto [dir, name] = split_path(path);
    return changing(dir, "", name, [&] { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : -1; });
}

// The stream's buffer goes to the kernel in any case; with flushing on, the kernel's copy
// goes to the disk before the call returns (the data and the size, not the times).
int HostFileLayer::sync(FileHandle f) {
    OpenFile* of = file(f);
    if (!of) return -1;
    if (std::fflush(of->fp) != 0) return refused(of->path);
    if (!flushing_) return 0;
    return ::fdatasync(::fileno(of->fp)) == 0 ? 0 : refused(of->path);
}

int HostFileLayer::sync_directory_of(const char* dos_path) {
    if (!flushing_) return 0;
    std::string path = host_path(dos_path);
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        errno = ENOENT;
        return refused(dos_path);
    }
    const std::string dir = path.substr(0, slash == 0 ? 1 : slash);
    return sync_directory(dir) == 0 ? 0 : refused(dir);
}

int HostFileLayer::truncate(FileHandle f, long length) {
    OpenFile* of = file(f);
    if (!of || length < 0 || std::fflush(of->fp) != 0) return -1;
    return ::ftruncate(::fileno(of->fp), static_cast<off_t>(length)) == 0 ? 0 : -1;
}

}  // namespace

std::unique_ptr<HostFiles> make_host_files() {
    return std::make_unique<HostFileLayer>();
}

}  // namespace zorvik::platform
