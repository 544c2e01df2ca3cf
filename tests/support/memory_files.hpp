// The file layer in memory: what the host layer does with DOS paths, letter case, modes
// and DOS text mode, without a disk. Files are byte strings keyed by their path under the
// station directory in upper case; the fuzz targets run a whole visit per input on it and
// put back only the files an input changed.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/platform.hpp"

namespace zorvik::test {

// As the host layer without a drive mapped: "X:" paths fail. A handle keeps its file
// through renames and removes, as a descriptor keeps its inode. Unlike the host's C
// streams, nothing is buffered: a write shows at once through every other handle.
class MemoryFiles : public platform::Files {
  public:
    MemoryFiles();
    platform::FileHandle open(const char* dos_path, const char* mode) override;
    std::size_t read(platform::FileHandle f, void* buf, std::size_t n) override;
    std::size_t write(platform::FileHandle f, const void* buf, std::size_t n) override;
    int seek(platform::FileHandle f, long offset, platform::Whence whence) override;
    long tell(platform::FileHandle f) override;
    int close(platform::FileHandle f) override;
    void close_all() override;
    int rename(const char* from_dos, const char* to_dos) override;
    int remove(const char* dos_path) override;
    bool exists(const char* dos_path) override;
    long file_size(const char* dos_path) override;
    int make_directory(const char* dos_path) override;
    long read_at(platform::FileHandle f, long offset, void* buf, std::size_t n) override;
    int truncate(platform::FileHandle f, long length) override;
    // The file's bytes (which object holds them, their length and a hash of them), settled
    // at once: every change shows.
    platform::FileVersion version(platform::FileHandle f) override;

    // Helpers for tests, by paths relative to the station directory ('/' or '\' between
    // names, any letter case); write_file makes the directories on the way.
    void write_file(const std::string& rel, const std::string& bytes);
    std::string read_file(const std::string& rel) const;
    bool has_file(const std::string& rel) const;
    int open_files() const;

    // Takes the files as they are now as the ones restore() puts back; restore() closes
    // every file and puts back those changed since (opened to write, made, renamed or
    // removed), removing what was made since.
    void snapshot();
    void restore();
    // The keys of the files and directories changed since the snapshot (see key_of).
    const std::unordered_set<std::string>& changed() const { return changed_; }
    // The size of the file of a key, or -1 when there is none.
    long size_of(const std::string& key) const;
    // The key of a DOS path: its names in upper case joined by '/' ("" for the station
    // directory); false when the path maps nowhere (a drive letter, a ".." above the top,
    // a name too long for the host).
    static bool key_of(const char* dos_path, std::string& key);

  private:
    struct Node {
        bool directory = false;
        std::shared_ptr<std::string> bytes;  // a file's; shared with its open handles
    };
    struct Open {
        std::shared_ptr<std::string> bytes;  // nullptr: a free slot
        bool text = true, readable = false, writable = false, append = false;
        std::size_t pos = 0;
    };
    using Nodes = std::unordered_map<std::string, Node>;
    Open* handle(platform::FileHandle f);
    bool parent_is_directory(const std::string& key) const;
    Nodes::iterator make_file(const std::string& key);
    void change(const std::string& key);
    // Found by hash: a visit opens files by the hundred, and ordered keys would be compared
    // by memcmp, which the fuzzer's hooks follow.
    Nodes nodes_;
    std::vector<Open> open_;
    Nodes saved_;  // the snapshot, its bytes never shared
    std::unordered_set<std::string> changed_;
    std::string key_;  // the key of the path at hand, its room kept between calls
    // What restore() took out, kept for the files and changes the next run makes again (a
    // visit makes the same files each time): none of them is allocated anew.
    std::vector<Nodes::node_type> spare_files_;
    std::vector<std::unordered_set<std::string>::node_type> spare_changes_;
};

}  // namespace zorvik::test
