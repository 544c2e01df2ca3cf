// The host file layer: DOS paths mapped onto host directories, names matched whatever
// their letter case as the DOS file system does, and DOS text mode, so a station
// directory copied from a DOS machine runs unchanged and every file written here is
// byte-identical to the DOS station's.
#include <dirent.h>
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
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/host.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik::platform {

namespace {

// ---------------------------------------------------------------- names
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

std::string with_case(const std::string& name, char (*fold)(char)) {
    std::string out = name;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (sjis_lead_byte(static_cast<unsigned char>(out[i]))) {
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

// ---------------------------------------------------------------- the name cache
// A name that exists in any letter case must be found, also when the station asks for a
// new one: a post's text or a new caller's mailbox would otherwise list the whole
// directory on every create. Names in all upper or all lower case are found by trying
// those forms; only names that mix the cases need the directory's list (in a large
// directory, a name of few letters is found by trying its spellings instead), so the
// cache keeps just those, per directory, with the directory's stamp. The station's own creates,
// renames and deletes keep it current; any other change shows in the stamp and the list is read
// again.
struct DirectoryStamp {
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{}, changed{};
    off_t size = 0;  // the directory's own size, which grows with its entries
};

DirectoryStamp directory_stamp(const std::string& dir) {
    DirectoryStamp s;
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return s;
    s = {true, st.st_dev, st.st_ino, st.st_mtim, st.st_ctim, st.st_size};
    return s;
}

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool same_stamp(const DirectoryStamp& a, const DirectoryStamp& b) {
    return a.valid && b.valid && a.device == b.device && a.inode == b.inode &&
           same_time(a.modified, b.modified) && same_time(a.changed, b.changed);
}

// File systems stamp a change with the kernel's coarse clock, so a change within the
// same tick as a stamp leaves the stamp as it was. A list read once the coarse clock has
// passed the directory's stamp sees every change before it, and every change after it
// gets a later stamp; a list read within the tick of the stamp is used once and read
// again at the next look-up.
timespec coarse_now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

bool later(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

bool stamp_settled(const DirectoryStamp& s, const timespec& listed_at) {
    return later(listed_at, s.modified) && later(listed_at, s.changed);
}

bool mixes_case(const std::string& name) {
    return with_case(name, ascii_upper_of) != name && with_case(name, ascii_lower) != name;
}

// The cache has a fixed number of directories with room for their paths made at the
// start, so a long run that touches a new directory does not grow the heap; the least
// recently used directory makes room.
class MixedCaseNames {
  public:
    MixedCaseNames() : directories_(kDirectories) {
        for (Directory& d : directories_) d.path.reserve(kPathRoom);
    }
    // The least entry of dir in mixed case that matches name whatever its case, or an
    // empty text; now is the directory's stamp of the moment.
    std::string find(const std::string& dir, const std::string& name, const DirectoryStamp& now) {
        if (!now.valid) return {};
        Directory& d = slot_for(dir);
        if (!same_stamp(d.stamp, now)) read_list(d, now);
        const std::string folded = with_case(name, ascii_upper_of);
        auto it = d.names.lower_bound({folded, std::string()});
        return it != d.names.end() && it->first == folded ? it->second : std::string();
    }
    // Whether the list of dir is at hand and as the directory (stamped now) is.
    bool current(const std::string& dir, const DirectoryStamp& now) {
        const Directory* d = cached(dir);
        return d && same_stamp(d->stamp, now);
    }
    // The station itself added or removed an entry of dir (an empty text for none);
    // before and after are the directory's stamps from before and after the change. A
    // change by another program within the moment between the two stamps goes unseen.
    void note_change(const std::string& dir, const DirectoryStamp& before,
                     const DirectoryStamp& after, const std::string& removed,
                     const std::string& added) {
        Directory* d = cached(dir);
        if (!d || !same_stamp(d->stamp, before)) return;
        if (!removed.empty()) d->names.erase({with_case(removed, ascii_upper_of), removed});
        if (!added.empty() && mixes_case(added))
            d->names.insert({with_case(added, ascii_upper_of), added});
        d->stamp = after;
    }

  private:
    static constexpr std::size_t kDirectories = 64;
    static constexpr std::size_t kPathRoom = 512;
    struct Directory {
        std::string path;  // empty: a free slot
        DirectoryStamp stamp;
        std::set<std::pair<std::string, std::string>> names;  // the folded name, the entry
        std::uint64_t used = 0;
    };
    Directory* cached(const std::string& dir) {
        for (Directory& d : directories_)
            if (!d.path.empty() && d.path == dir) return &d;
        return nullptr;
    }
    Directory& slot_for(const std::string& dir) {
        Directory* d = cached(dir);
        if (!d) {
            d = &*std::min_element(
                directories_.begin(), directories_.end(),
                [](const Directory& a, const Directory& b) { return a.used < b.used; });
            d->path.assign(dir);
            d->stamp = DirectoryStamp{};
            d->names.clear();
        }
        d->used = ++uses_;
        return *d;
    }
    static void read_list(Directory& d, const DirectoryStamp& now) {
        d.names.clear();
        d.stamp = DirectoryStamp{};
        const timespec listed_at = coarse_now();
        DIR* listing = ::opendir(d.path.c_str());
        if (!listing) return;
        while (dirent* e = ::readdir(listing)) {
            std::string entry = e->d_name;
            if (mixes_case(entry)) d.names.insert({with_case(entry, ascii_upper_of), entry});
        }
        ::closedir(listing);
        if (stamp_settled(now, listed_at)) d.stamp = now;
    }
    std::vector<Directory> directories_;
    std::uint64_t uses_ = 0;
};

// ---------------------------------------------------------------- resolved names
// What a name asked for in a directory resolved to when it was not the name itself (an
// entry in another case, or none in any case), kept while the directory's stamp stays as
// it was then: a known name costs a stat of its directory instead of a stat per case, and
// a missing name in a large directory is spelled out once per change of the directory.
// The exact name is always tried first, so it needs no entry. A fixed number of entries
// with room for their texts made at the start; the least recently used makes room.
class ResolvedNames {
  public:
    ResolvedNames() : entries_(kEntries) {
        for (Entry& e : entries_) {
            e.dir.reserve(kPathRoom);
            e.asked.reserve(kNameRoom);
            e.stored.reserve(kNameRoom);
        }
    }
    // Whether dir holds an entry for asked at all (no system call).
    bool knows(const std::string& dir, const std::string& asked) {
        return entry(dir, asked) != nullptr;
    }
    // The stored name asked resolved to in dir (an empty text for none in any case), when
    // dir's stamp now is the one it was resolved under; nullptr when not known.
    const std::string* find(const std::string& dir, const std::string& asked,
                            const DirectoryStamp& now) {
        Entry* e = entry(dir, asked);
        if (!e || !same_stamp(e->stamp, now)) return nullptr;
        e->used = ++uses_;
        return &e->stored;
    }
    void remember(const std::string& dir, const std::string& asked, const std::string& stored,
                  const DirectoryStamp& stamp) {
        Entry* e = entry(dir, asked);
        if (!e)
            e = &*std::min_element(entries_.begin(), entries_.end(),
                                   [](const Entry& a, const Entry& b) { return a.used < b.used; });
        e->dir.assign(dir);
        e->asked.assign(asked);
        e->stored.assign(stored);
        e->stamp = stamp;
        e->used = ++uses_;
    }
    // The station itself removed or added an entry of dir (an empty text for none), the
    // directory stamped before and after: what was asked in either's letters is resolved
    // again, the rest stays true under the new stamp.
    void note_change(const std::string& dir, const DirectoryStamp& before,
                     const DirectoryStamp& after, const std::string& removed,
                     const std::string& added) {
        const std::string gone = with_case(removed, ascii_upper_of);
        const std::string come = with_case(added, ascii_upper_of);
        for (Entry& e : entries_) {
            if (e.used == 0 || e.dir != dir) continue;
            const std::string asked = with_case(e.asked, ascii_upper_of);
            if (asked == gone || asked == come || !same_stamp(e.stamp, before))
                e.used = 0;
            else
                e.stamp = after;
        }
    }

  private:
    static constexpr std::size_t kEntries = 128;
    static constexpr std::size_t kPathRoom = 512;
    static constexpr std::size_t kNameRoom = 64;
    struct Entry {
        std::string dir, asked, stored;
        DirectoryStamp stamp;
        std::uint64_t used = 0;  // 0: a free entry
    };
    Entry* entry(const std::string& dir, const std::string& asked) {
        for (Entry& e : entries_)
            if (e.used != 0 && e.asked == asked && e.dir == dir) return &e;
        return nullptr;
    }
    std::vector<Entry> entries_;
    std::uint64_t uses_ = 0;
};

// ---------------------------------------------------------------- case variants
// A name with few letters has few spellings: the station's own names (a stem and a
// number, a call sign and an extension) have at most a handful of letters, so asking for
// each spelling in mixed case costs less than listing a large directory, and is as sure.
constexpr std::size_t kSpelledLetters = 8;  // at most 254 spellings in mixed case

// Where name has letters whose case a spelling may change (never a double-byte
// character's second byte, as with_case leaves them); more than kSpelledLetters are not
// all noted.
struct LetterPlaces {
    std::size_t at[kSpelledLetters];
    std::size_t count = 0;
};

LetterPlaces letter_places(const std::string& name) {
    LetterPlaces places;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (sjis_lead_byte(static_cast<unsigned char>(name[i]))) {
            ++i;
        } else if (ascii_upper_of(name[i]) != ascii_lower(name[i])) {
            if (places.count < kSpelledLetters) places.at[places.count] = i;
            ++places.count;
        }
    }
    return places;
}

// The least entry of dir in mixed case that spells name, or an empty text. Spellings are
// tried in the order of their bytes: a bit set in the mask puts a letter in lower case,
// and the first letter is the highest bit, so each spelling sorts after the one before.
std::string least_mixed_spelling(const std::string& dir, const std::string& name,
                                 const LetterPlaces& places) {
    const std::uint32_t all_lower = (1u << places.count) - 1;
    std::string spelling = name;
    for (std::uint32_t mask = 1; mask < all_lower; ++mask) {
        for (std::size_t j = 0; j < places.count; ++j) {
            const bool lower = (mask >> (places.count - 1 - j)) & 1u;
            char& c = spelling[places.at[j]];
            c = lower ? ascii_lower(c) : ascii_upper_of(c);
        }
        if (spelling != name && present(dir + "/" + spelling)) return spelling;
    }
    return {};
}

// The name of the entry of dir that matches name whatever its letter case, or name
// itself when none does (a new file takes the name as given). The exact name wins, then
// its upper-case and its lower-case form, then the least name in mixed case: found in the
// directory's list, or asked for spelling by spelling in a large directory whose list is
// not at hand while the name has few letters. What any but the exact name resolved to is
// remembered while the directory stays as it was, for known_path; that none matched is
// taken from there, so a missing name in a large directory is spelled out once.
std::string stored_name(MixedCaseNames& cache, ResolvedNames& resolved, const std::string& dir,
                        const std::string& name) {
    if (present(dir + "/" + name)) return name;
    const timespec asked_at = coarse_now();
    const DirectoryStamp now = directory_stamp(dir);
    // Only that no entry matches is taken from what was resolved before: this is the
    // path that finds out where the name the known path gave went.
    if (const std::string* known = resolved.find(dir, name, now); known && known->empty())
        return name;
    std::string found;
    for (auto fold : {ascii_upper_of, ascii_lower}) {
        std::string variant = with_case(name, fold);
        if (found.empty() && variant != name && present(dir + "/" + variant)) found = variant;
    }
    const LetterPlaces places = letter_places(name);
    const bool spelled = places.count <= kSpelledLetters && now.size > kListedDirectoryBytes &&
                         !cache.current(dir, now);
    if (found.empty())
        found = spelled ? least_mixed_spelling(dir, name, places) : cache.find(dir, name, now);
    if (now.valid && stamp_settled(now, asked_at)) resolved.remember(dir, name, found, now);
    return found.empty() ? name : found;
}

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
    int fd = ::open(path.c_str(), m.flags & ~O_CREAT, permissions);
    if (fd < 0) {
        path = host_path(dos_path);
        auto open_fd = [&] { return ::open(path.c_str(), m.flags, permissions); };
        const auto [dir, name] = split_path(path);
        fd = (m.flags & O_CREAT) ? changing(dir, "", name, open_fd) : open_fd();
    }
    if (fd < 0) return kNoFile;
    std::FILE* fp = usable(fd, m) ? ::fdopen(fd, m.stdio) : nullptr;
    if (!fp) {
        ::close(fd);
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
