// What a power cut leaves on the disk. TestFiles, told to keep a journal, notes every
// change the station makes to its files (files created, truncated, written, renamed,
// removed) and every sync, as a disk sees them: data belongs to a file (an inode), names
// to directories. Replaying the journal gives, at any point, what has surely reached the
// disk (the files as they were when the journal began, plus every change a sync made
// durable) and the changes still in flight. A power cut keeps any of those in flight: a
// written block alone, without the ones before it; a directory's entries as a prefix of
// its changes (the file system journals them in order).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zorvik::test {

// Paths are host paths relative to the station directory, with '/' separators.
struct DiskOp {
    enum Kind { adopt, create, truncate, write, rename, remove, sync, sync_directory } kind;
    int inode = -1;
    std::string path;      // the file (sync_directory: the directory)
    std::string to;        // rename: the new name
    long offset = 0;       // write: where the bytes go; truncate: the length kept
    std::string bytes;     // adopt: the file's contents; write: the bytes as on the disk
    std::size_t mark = 0;  // the journal's mark (what the caller had been told) at the time
};

// The files of an image: path, contents.
using DiskImage = std::map<std::string, std::string>;

class DiskJournal {
  public:
    // Called at every change: how far the test's observable output had gone.
    std::function<std::size_t()> mark = [] { return std::size_t{0}; };
    std::vector<DiskOp> ops;

    // Every file under the station directory as it stands is on the disk.
    void begin(const std::string& root);
    // The hooks TestFiles calls, with the station directory for files first touched.
    void opening(const std::string& root, const std::string& rel, const char* mode);
    void opened(int handle, const std::string& rel);
    void wrote(int handle, long offset, const std::string& bytes);
    void closed(int handle) { handles_.erase(handle); }
    void truncated(int handle, long length);
    void renaming(const std::string& root, const std::string& from, const std::string& to);
    void renamed(const std::string& from, const std::string& to);
    void removing(const std::string& root, const std::string& rel);
    void removed(const std::string& rel);
    void synced(int handle);
    void synced_directory(const std::string& rel_dir);

    // Every path the journal has touched (every file there was at the beginning): an
    // image holds only these; any other file is as the station directory holds it.
    const std::set<std::string>& touched() const { return touched_; }

  private:
    void adopt(const std::string& root, const std::string& rel);
    void note(DiskOp op);
    std::map<std::string, int> live_;  // name -> inode, as the station sees them now
    std::map<int, int> handles_;       // open handle -> inode
    std::set<std::string> touched_;
    int next_inode_ = 0;
};

// Walks a journal op by op. After each step, images() are the distinct states a power cut
// at that moment may leave: nothing in flight kept, each change in flight kept alone (a
// directory change with the ones before it in its directory), everything kept.
class PowerCutReplay {
  public:
    explicit PowerCutReplay(const DiskJournal& journal) : journal_(journal) {}
    bool more() const { return next_ < journal_.ops.size(); }
    // Replays the next op; false when it was no cut point (a file first touched).
    bool step();
    std::size_t position() const { return next_; }  // ops replayed
    const DiskOp& last() const { return journal_.ops[next_ - 1]; }
    std::vector<DiskImage> images() const;
    std::size_t in_flight() const { return pending_.size(); }

  private:
    struct State {
        std::map<std::string, int> names;
        std::map<int, std::string> data;
    };
    static void apply(State& s, const DiskOp& op);
    static DiskImage image_of(const State& s);
    const DiskJournal& journal_;
    std::size_t next_ = 0;
    State durable_;
    std::vector<std::size_t> pending_;  // ops in flight, in journal order
};

// Lays an image out in dir, emptied first: the directories and untouched files of the
// station directory from, then the image's files.
void lay_out_image(const DiskJournal& journal, const DiskImage& image, const std::string& from,
                   const std::string& dir);

}  // namespace zorvik::test
