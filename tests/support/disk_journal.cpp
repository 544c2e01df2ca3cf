#include "support/disk_journal.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace zorvik::test {

namespace fs = std::filesystem;

namespace {

// "a/b/c" gives "a/b" and "c" gives "", the name synced_directory needs for the root itself.
std::string parent_of(const std::string& rel) {
    std::size_t slash = rel.rfind('/');
    return slash == std::string::npos ? "" : rel.substr(0, slash);
}

std::string contents(const std::string& host_path) {
    std::ifstream in(host_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

DiskOp make_op(DiskOp::Kind kind, int inode, const std::string& path = "",
               const std::string& to = "") {
    DiskOp op;
    op.kind = kind;
    op.inode = inode;
    op.path = path;
    op.to = to;
    return op;
}

bool is_data(const DiskOp& op) {
    return op.kind == DiskOp::truncate || op.kind == DiskOp::write;
}

bool is_entry(const DiskOp& op) {
    return op.kind == DiskOp::create || op.kind == DiskOp::rename || op.kind == DiskOp::remove;
}

}  // namespace

// ---------------------------------------------------------------- the journal
void DiskJournal::note(DiskOp op) {
    op.mark = mark();
    ops.push_back(std::move(op));
}

// A file first touched is on the disk as it stands: nothing of it is in flight yet.
void DiskJournal::adopt(const std::string& root, const std::string& rel) {
    // Marked even when no such file exists, so lay_out_image knows that the image alone decides
    // about this name.
    if (!touched_.insert(rel).second) return;
    const std::string host = root + "/" + rel;
    if (!fs::is_regular_file(host)) return;
    DiskOp op = make_op(DiskOp::adopt, next_inode_++, rel);
    op.bytes = contents(host);
    live_[rel] = op.inode;
    note(op);
}

void DiskJournal::begin(const std::string& root) {
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) adopt(root, fs::relative(entry.path(), root).string());
}

void DiskJournal::opening(const std::string& root, const std::string& rel, const char* mode) {
    adopt(root, rel);
    // Opening for reading, or appending to an existing file, changes nothing on the disk and notes
    // no operation.
    const bool creates = mode[0] == 'w' || mode[0] == 'a';
    auto it = live_.find(rel);
    if (it == live_.end()) {
        if (!creates) return;
        DiskOp op = make_op(DiskOp::create, next_inode_++, rel);
        live_[rel] = op.inode;
        note(op);
    } else if (mode[0] == 'w') {
        note(make_op(DiskOp::truncate, it->second, rel));
    }
}

void DiskJournal::opened(int handle, const std::string& rel) {
    auto it = live_.find(rel);
    // The handle is tied to the inode, not the name, so writes after a rename still go to the same
    // file.
    if (it != live_.end()) handles_[handle] = it->second;
}

void DiskJournal::wrote(int handle, long offset, const std::string& bytes) {
    auto it = handles_.find(handle);
    if (it == handles_.end() || bytes.empty()) return;
    DiskOp op = make_op(DiskOp::write, it->second);
    op.offset = offset;
    op.bytes = bytes;
    note(op);
}

void DiskJournal::truncated(int handle, long length) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return;
    DiskOp op = make_op(DiskOp::truncate, it->second);
    op.offset = length;
    note(op);
}

void DiskJournal::renaming(const std::string& root, const std::string& from,
                           const std::string& to) {
    adopt(root, from);
    adopt(root, to);
}

void DiskJournal::renamed(const std::string& from, const std::string& to) {
    auto it = live_.find(from);
    if (it == live_.end()) return;
    DiskOp op = make_op(DiskOp::rename, it->second, from, to);
    live_[to] = it->second;
    live_.erase(from);
    note(op);
}

void DiskJournal::removing(const std::string& root, const std::string& rel) {
    adopt(root, rel);
}

void DiskJournal::removed(const std::string& rel) {
    auto it = live_.find(rel);
    if (it == live_.end()) return;
    note(make_op(DiskOp::remove, it->second, rel));
    live_.erase(it);
}

void DiskJournal::synced(int handle) {
    auto it = handles_.find(handle);
    if (it != handles_.end()) note(make_op(DiskOp::sync, it->second));
}

void DiskJournal::synced_directory(const std::string& rel_dir) {
    // A directory has no inode here; -1 fills the field and the replay goes by the path.
    note(make_op(DiskOp::sync_directory, -1, rel_dir));
}

// ---------------------------------------------------------------- the replay
void PowerCutReplay::apply(State& s, const DiskOp& op) {
    switch (op.kind) {
        case DiskOp::adopt:
            s.names[op.path] = op.inode;
            s.data[op.inode] = op.bytes;
            break;
        case DiskOp::create:
            s.names[op.path] = op.inode;
            s.data[op.inode];
            break;
        case DiskOp::truncate: {
            std::string& d = s.data[op.inode];
            if (d.size() > static_cast<std::size_t>(op.offset))
                d.resize(static_cast<std::size_t>(op.offset));
            break;
        }
        case DiskOp::write: {
            std::string& d = s.data[op.inode];
            const std::size_t end = static_cast<std::size_t>(op.offset) + op.bytes.size();
            if (d.size() < end) d.resize(end, '\0');  // a hole reads as zeros
            d.replace(static_cast<std::size_t>(op.offset), op.bytes.size(), op.bytes);
            break;
        }
        case DiskOp::rename: {
            auto it = s.names.find(op.path);
            if (it == s.names.end()) break;
            s.names[op.to] = it->second;
            s.names.erase(op.path);
            break;
        }
        case DiskOp::remove:
            s.names.erase(op.path);
            break;
        case DiskOp::sync:
        case DiskOp::sync_directory:
            break;
    }
}

DiskImage PowerCutReplay::image_of(const State& s) {
    DiskImage image;
    for (const auto& [name, inode] : s.names) {
        auto it = s.data.find(inode);
        image[name] = it == s.data.end() ? std::string() : it->second;
    }
    return image;
}

bool PowerCutReplay::step() {
    // The caller must make sure an operation is left. next_ moves on here, so the default case
    // below files this one as next_ - 1.
    const DiskOp& op = journal_.ops[next_++];
    const auto& ops = journal_.ops;
    auto make_durable = [&](auto belongs) {
        // Goes through pending_ in order and keeps the rest in order, since later writes and
        // renames build on earlier ones.
        std::vector<std::size_t> still;
        for (std::size_t i : pending_) {
            if (belongs(ops[i]))
                apply(durable_, ops[i]);
            else
                still.push_back(i);
        }
        pending_ = std::move(still);
    };
    switch (op.kind) {
        case DiskOp::adopt:
            apply(durable_, op);
            return false;
        case DiskOp::sync:
            // Syncing a file secures its bytes but not its name: with its create still pending,
            // the file is missing from the durable image.
            make_durable([&](const DiskOp& p) { return is_data(p) && p.inode == op.inode; });
            return true;
        case DiskOp::sync_directory:
            make_durable(
                [&](const DiskOp& p) { return is_entry(p) && parent_of(p.path) == op.path; });
            return true;
        default:
            pending_.push_back(next_ - 1);
            return true;
    }
}

std::vector<DiskImage> PowerCutReplay::images() const {
    const auto& ops = journal_.ops;
    std::vector<DiskImage> out;
    auto add = [&out](DiskImage image) {
        for (const DiskImage& seen : out)
            if (seen == image) return;
        out.push_back(std::move(image));
    };
    // The images are the durable state alone, each pending operation on top of it, and all of them
    // together, without duplicates: three pending operations give at most five.
    add(image_of(durable_));
    for (std::size_t p : pending_) {
        State s = durable_;
        if (is_data(ops[p])) {
            apply(s, ops[p]);
        } else {
            const std::string dir = parent_of(ops[p].path);
            // A change of names needs the earlier ones in its directory, such as the create before
            // a rename. A data operation above is applied without its predecessors, as if it alone
            // had reached the disk.
            for (std::size_t q : pending_)
                if (q <= p && is_entry(ops[q]) && parent_of(ops[q].path) == dir) apply(s, ops[q]);
        }
        add(image_of(s));
    }
    State all = durable_;
    for (std::size_t p : pending_) apply(all, ops[p]);
    add(image_of(all));
    return out;
}

// ---------------------------------------------------------------- laying an image out
void lay_out_image(const DiskJournal& journal, const DiskImage& image, const std::string& from,
                   const std::string& dir) {
    // Everything in dir is deleted first, so it must not be the directory from or one that
    // contains it.
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        const std::string rel = fs::relative(entry.path(), from).string();
        const fs::path target = fs::path(dir) / rel;
        if (entry.is_directory()) {
            // Directories are not journalled, so they are taken over from the source as they
            // stand.
            fs::create_directories(target);
        } else if (entry.is_regular_file() && !journal.touched().count(rel)) {
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
        }
    }
    for (const auto& [rel, bytes] : image) {
        const fs::path target = fs::path(dir) / rel;
        // The image may name a directory that the source no longer has.
        fs::create_directories(target.parent_path());
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

}  // namespace zorvik::test
