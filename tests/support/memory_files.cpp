#include "support/memory_files.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "support/bytes_hash.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik::test {

namespace {

constexpr std::size_t kLongestName = 255;  // what the host's file systems take

// Appended whole, then raised in place: a double-byte character's trail byte stays as it is.
void append_upper(std::string& out, std::string_view name) {
    const std::size_t from = out.size();
    out.append(name);
    for (std::size_t i = from; i < out.size(); ++i) {
        const char c = out[i];
        out[i] = ascii_upper_of(c);
        // A trail byte can equal a lower-case letter: in 83 61 the 61 would become 41, another
        // character. A lead byte at the very end has no trail to skip.
        if (sjis_lead_byte(static_cast<unsigned char>(c)) && i + 1 < out.size()) ++i;
    }
}

// "A/B/C" gives "A/B"; a name at the top gives "", the station directory.
std::string parent_of(const std::string& key) {
    const std::size_t slash = key.rfind('/');
    return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

bool drive_letter(char c) {
    const char up = ascii_upper_of(c);
    return up >= 'A' && up <= 'Z';
}

}  // namespace

MemoryFiles::MemoryFiles() {
    open_.reserve(16);
    spare_files_.reserve(64);
    spare_changes_.reserve(64);
}

// Built in place, name by name: a ".." takes the last name back off.
bool MemoryFiles::key_of(const char* dos_path, std::string& key) {
    // The key is built as the path is read, so after a false return it may hold the names accepted
    // so far.
    key.clear();
    if (!dos_path) return false;
    std::string_view p(dos_path);
    // No drive is mapped here.
    if (p.size() >= 2 && p[1] == ':' && drive_letter(p[0])) return false;
    std::size_t start = 0;
    // The last name leaves start one past the size, which ends the loop. An empty path makes one
    // pass, adds nothing and gives the key "".
    while (start <= p.size()) {
        std::size_t end = p.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = p.size();
        const std::string_view part = p.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        // For "sub\..\a//b.txt" the key goes "SUB", "", "A", "A/B.TXT". With nothing left to take
        // off, the path fails instead of staying at the top.
        if (part == "..") {
            if (key.empty()) return false;
            const std::size_t slash = key.rfind('/');
            key.resize(slash == std::string::npos ? 0 : slash);
            continue;
        }
        if (part.size() > kLongestName) return false;
        if (!key.empty()) key += '/';
        append_upper(key, part);
    }
    return true;
}

// An empty file, in a node restore() took out when there is one.
MemoryFiles::Nodes::iterator MemoryFiles::make_file(const std::string& key) {
    if (spare_files_.empty())
        return nodes_.emplace(key, Node{false, std::make_shared<std::string>()}).first;
    Nodes::node_type node = std::move(spare_files_.back());
    spare_files_.pop_back();
    // A node's key can be changed only while it is outside the map. Callers must have found the
    // key absent, or the insert would return the node already there.
    node.key() = key;
    Node& file = node.mapped();
    file.directory = false;
    // The old string is used again only when nothing else holds it; otherwise a handle on the
    // former file would see the new one's bytes.
    if (file.bytes && file.bytes.use_count() == 1)
        file.bytes->clear();
    else
        file.bytes = std::make_shared<std::string>();
    return nodes_.insert(std::move(node)).position;
}

void MemoryFiles::change(const std::string& key) {
    // Checked first so that a key already noted does not use up a spare node.
    if (changed_.count(key)) return;
    if (spare_changes_.empty()) {
        changed_.insert(key);
        return;
    }
    auto node = std::move(spare_changes_.back());
    spare_changes_.pop_back();
    node.value() = key;
    changed_.insert(std::move(node));
}

// Gives nullptr for a negative number, one past the table or a closed slot. The pointer holds only
// until open_ grows, so it must not be kept across an open().
MemoryFiles::Open* MemoryFiles::handle(platform::FileHandle f) {
    if (f < 0 || static_cast<std::size_t>(f) >= open_.size()) return nullptr;
    return open_[f].bytes ? &open_[f] : nullptr;
}

bool MemoryFiles::parent_is_directory(const std::string& key) const {
    const std::string parent = parent_of(key);
    // The station directory has no node of its own, so it is accepted here without a lookup.
    if (parent.empty()) return true;
    auto it = nodes_.find(parent);
    return it != nodes_.end() && it->second.directory;
}

platform::FileHandle MemoryFiles::open(const char* dos_path, const char* mode) {
    const platform::FileMode m = platform::parse_file_mode(mode);
    std::string& key = key_;
    if (!m.ok || !key_of(dos_path, key) || key.empty()) return platform::kNoFile;
    auto it = nodes_.find(key);
    if (it == nodes_.end()) {
        if (!m.create || !parent_is_directory(key)) return platform::kNoFile;
        it = make_file(key);
    } else if (it->second.directory) {
        return platform::kNoFile;
    }
    // Noted at open because write() has no key to note; a file opened to write counts as changed
    // even if nothing is written.
    if (m.writable) change(key);
    if (m.truncate) it->second.bytes->clear();
    // The slot index is the handle, so the lowest closed one is given out again before the table
    // grows.
    std::size_t slot = 0;
    while (slot < open_.size() && open_[slot].bytes) ++slot;
    if (slot == open_.size()) open_.emplace_back();
    open_[slot] = Open{it->second.bytes, m.text, m.readable, m.writable, m.append, 0};
    return static_cast<platform::FileHandle>(slot);
}

// CR LF becomes LF; a CR followed by anything else (or by the end) stays a CR.
std::size_t MemoryFiles::read(platform::FileHandle f, void* buf, std::size_t n) {
    Open* of = handle(f);
    if (!of || !of->readable || !buf) return 0;
    const std::string& bytes = *of->bytes;
    char* out = static_cast<char*>(buf);
    if (of->pos >= bytes.size()) return 0;
    if (!of->text) {
        const std::size_t got = std::min(n, bytes.size() - of->pos);
        std::memcpy(out, bytes.data() + of->pos, got);
        of->pos += got;
        return got;
    }
    std::size_t got = 0;
    // The count is of bytes delivered, the position of bytes stored: from "A\r\nB" a read of 2
    // gives "A\n" and moves pos to 3.
    while (got < n && of->pos < bytes.size()) {
        char c = bytes[of->pos++];
        if (c == '\r' && of->pos < bytes.size() && bytes[of->pos] == '\n') {
            c = '\n';
            ++of->pos;
        }
        out[got++] = c;
    }
    return got;
}

int MemoryFiles::truncate(platform::FileHandle f, long length) {
    Open* of = handle(f);
    if (!of || !of->writable || length < 0) return -1;
    of->bytes->resize(static_cast<std::size_t>(length));
    return 0;
}

long MemoryFiles::read_at(platform::FileHandle f, long offset, void* buf, std::size_t n) {
    Open* of = handle(f);
    if (!of || !of->readable || !buf) return of ? 0 : -1;
    // The direct copy below takes the offset as one into the stored bytes, with no line-end
    // conversion, so only binary handles use it. It leaves pos alone.
    if (of->text) return Files::read_at(f, offset, buf, n);
    if (offset < 0) return -1;
    const std::string& bytes = *of->bytes;
    const auto from = static_cast<std::size_t>(offset);
    if (from >= bytes.size()) return 0;
    const std::size_t got = std::min(n, bytes.size() - from);
    std::memcpy(buf, bytes.data() + from, got);
    return static_cast<long>(got);
}

// Text mode writes LF as CR LF and counts it once.
std::size_t MemoryFiles::write(platform::FileHandle f, const void* buf, std::size_t n) {
    Open* of = handle(f);
    if (!of || !of->writable || !buf) return 0;
    std::string& bytes = *of->bytes;
    // Done at every write, so an earlier seek has no effect on where appended bytes go.
    if (of->append) of->pos = bytes.size();
    const char* in = static_cast<const char*>(buf);
    std::string expanded;
    std::string_view put(in, n);
    if (of->text && std::memchr(in, '\n', n)) {
        expanded.reserve(n + n / 8);
        for (std::size_t i = 0; i < n; ++i) {
            if (in[i] == '\n') expanded += '\r';
            expanded += in[i];
        }
        put = expanded;
    }
    // After a seek past the end, the gap is filled with zeros.
    if (bytes.size() < of->pos) bytes.resize(of->pos, '\0');
    // Only bytes already there are replaced and the rest extends the file: 5 bytes at position 8
    // of a 10-byte file overlap 2 and leave 13.
    const std::size_t overlap = std::min(put.size(), bytes.size() - of->pos);
    bytes.replace(of->pos, overlap, put);
    of->pos += put.size();
    return n;
}

platform::FileVersion MemoryFiles::version(platform::FileHandle f) {
    Open* of = handle(f);
    if (!of) return {};
    platform::FileVersion v;
    v.known = v.settled = true;
    v.stamp[0] = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(of->bytes.get()));
    v.stamp[1] = static_cast<std::int64_t>(of->bytes->size());
    // Hashes the whole contents at each call, so the cost grows with the file.
    v.stamp[2] = static_cast<std::int64_t>(bytes_hash(*of->bytes));
    return v;
}

int MemoryFiles::seek(platform::FileHandle f, long offset, platform::Whence whence) {
    Open* of = handle(f);
    if (!of) return -1;
    long base = 0;
    if (whence == platform::Whence::current) base = static_cast<long>(of->pos);
    if (whence == platform::Whence::end) base = static_cast<long>(of->bytes->size());
    // A position before the start is refused and pos stays as it was; one past the end is allowed,
    // where reads give 0.
    if (base + offset < 0) return -1;
    of->pos = static_cast<std::size_t>(base + offset);
    return 0;
}

// Counts stored bytes, so in text mode each CR LF read counts as two.
long MemoryFiles::tell(platform::FileHandle f) {
    Open* of = handle(f);
    return of ? static_cast<long>(of->pos) : -1;
}

int MemoryFiles::close(platform::FileHandle f) {
    Open* of = handle(f);
    if (!of) return -1;
    *of = Open{};
    return 0;
}

void MemoryFiles::close_all() {
    for (Open& of : open_) of = Open{};
}

int MemoryFiles::open_files() const {
    return static_cast<int>(std::count_if(open_.begin(), open_.end(),
                                          [](const Open& of) { return of.bytes != nullptr; }));
}

// Never replaces the target; a directory moves with everything in it.
int MemoryFiles::rename(const char* from_dos, const char* to_dos) {
    std::string from, to;
    if (!key_of(from_dos, from) || !key_of(to_dos, to)) return -1;
    auto it = nodes_.find(from);
    // A target that differs only in letter case has the same key, so it counts as taken and the
    // rename fails.
    if (it == nodes_.end() || to.empty() || nodes_.count(to) || !parent_is_directory(to)) return -1;
    // The slash keeps "SUB2" from passing as something inside "SUB". It also serves to refuse
    // moving a directory into itself.
    const std::string inside = from + "/";
    if (it->second.directory && to.compare(0, inside.size(), inside) == 0) return -1;
    // The keys are collected before anything moves, since the loop below inserts into and erases
    // from the map this one walks.
    std::vector<std::string> moving{from};
    if (it->second.directory) {
        for (const auto& [key, node] : nodes_)
            if (key.compare(0, inside.size(), inside) == 0) moving.push_back(key);
    }
    for (const std::string& key : moving) {
        // Moving "OLD" to "NEW" turns "OLD/A.TXT" into "NEW" plus "/A.TXT". The node copy shares
        // the same string, so open handles follow the file.
        const std::string target = to + key.substr(from.size());
        nodes_[target] = nodes_[key];
        nodes_.erase(key);
        // Both names are noted: restore() needs the old one to bring the file back and the new one
        // to take it out.
        change(key);
        change(target);
    }
    return 0;
}

int MemoryFiles::remove(const char* dos_path) {
    std::string& key = key_;
    if (!key_of(dos_path, key)) return -1;
    auto it = nodes_.find(key);
    if (it == nodes_.end() || it->second.directory) return -1;
    // Only the node's share of the bytes goes; an open handle can still read and write them.
    nodes_.erase(it);
    change(key);
    return 0;
}

bool MemoryFiles::exists(const char* dos_path) {
    std::string& key = key_;
    if (!key_of(dos_path, key)) return false;
    return key.empty() || nodes_.count(key) != 0;
}

long MemoryFiles::file_size(const char* dos_path) {
    std::string& key = key_;
    return key_of(dos_path, key) ? size_of(key) : -1;
}

int MemoryFiles::make_directory(const char* dos_path) {
    std::string& key = key_;
    if (!key_of(dos_path, key) || key.empty() || nodes_.count(key) || !parent_is_directory(key))
        return -1;
    nodes_.emplace(key, Node{true, nullptr});
    change(key);
    return 0;
}

void MemoryFiles::write_file(const std::string& rel, const std::string& bytes) {
    std::string& key = key_;
    if (!key_of(rel.c_str(), key) || key.empty()) return;
    // A file there already has its directories, and its room takes the new bytes.
    auto it = nodes_.find(key);
    // Writing into the existing string lets handles already open on the file see the new bytes.
    if (it != nodes_.end() && it->second.bytes) {
        *it->second.bytes = bytes;
        change(key);
        return;
    }
    // For "A/B/C.TXT" this makes "A", then "A/B". Only directories really added are noted as
    // changed.
    for (std::size_t slash = key.find('/'); slash != std::string::npos;
         slash = key.find('/', slash + 1)) {
        const std::string dir = key.substr(0, slash);
        if (nodes_.emplace(dir, Node{true, nullptr}).second) change(dir);
    }
    Node& node = nodes_[key];
    if (!node.bytes) node = Node{false, std::make_shared<std::string>()};
    *node.bytes = bytes;
    change(key);
}

// Gives "" for an empty file, a directory and a missing file alike; size_of() tells an empty file
// from the others.
std::string MemoryFiles::read_file(const std::string& rel) const {
    std::string key;
    if (!key_of(rel.c_str(), key)) return {};
    auto it = nodes_.find(key);
    return it != nodes_.end() && it->second.bytes ? *it->second.bytes : std::string();
}

// True for directories as well, and for the station directory itself.
bool MemoryFiles::has_file(const std::string& rel) const {
    std::string key;
    return key_of(rel.c_str(), key) && (key.empty() || nodes_.count(key) != 0);
}

long MemoryFiles::size_of(const std::string& key) const {
    auto it = nodes_.find(key);
    if (it == nodes_.end() || !it->second.bytes) return -1;
    return static_cast<long>(it->second.bytes->size());
}

void MemoryFiles::snapshot() {
    saved_.clear();
    for (const auto& [key, node] : nodes_) {
        // The bytes are copied, not shared, or later writes would alter the snapshot too.
        saved_[key] =
            Node{node.directory, node.bytes ? std::make_shared<std::string>(*node.bytes) : nullptr};
    }
    changed_.clear();
}

void MemoryFiles::restore() {
    // Handles go first, so the strings of the nodes taken out below have no other owner and
    // make_file() can use them again.
    close_all();
    for (const std::string& key : changed_) {
        auto saved = saved_.find(key);
        if (saved == saved_.end()) {
            Nodes::node_type made = nodes_.extract(key);
            // A file made and then removed since the snapshot has no node left to keep.
            if (!made.empty()) spare_files_.push_back(std::move(made));
            continue;
        }
        // Puts an empty node back for a key that was removed or renamed away; the branches below
        // fill it. saved_ is only read, so one snapshot serves many restores.
        Node& node = nodes_[key];
        if (saved->second.directory) {
            node = Node{true, nullptr};
        } else if (!node.bytes) {
            // A fresh copy again, to keep the saved string out of reach of later writes.
            node = Node{false, std::make_shared<std::string>(*saved->second.bytes)};
        } else if (*node.bytes != *saved->second.bytes) {
            *node.bytes = *saved->second.bytes;
        }
    }
    while (!changed_.empty()) spare_changes_.push_back(changed_.extract(changed_.begin()));
}

}  // namespace zorvik::test
