// The host file layer's knowledge of names: which entry of a directory a DOS name stands
// for whatever its letter case, and the caches that keep the answer while the directory
// stays as it was. For the host file layer alone.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vocabulary/vocabulary.hpp"

namespace zorvik::platform::host_names {

// ---------------------------------------------------------------- names
char ascii_lower(char c);
std::string with_case(const std::string& name, char (*fold)(char));
bool present(const std::string& path);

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

DirectoryStamp directory_stamp(const std::string& dir);
bool same_stamp(const DirectoryStamp& a, const DirectoryStamp& b);
// The kernel's coarse clock, which stamps a change; later() orders two of its times, and a
// stamp is settled once the coarse clock has passed it (see host_names.cpp).
timespec coarse_now();
bool later(const timespec& a, const timespec& b);
bool stamp_settled(const DirectoryStamp& s, const timespec& listed_at);
bool mixes_case(const std::string& name);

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
    static void read_list(Directory& d, const DirectoryStamp& now);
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

// The name of the entry of dir that matches name whatever its letter case, or name
// itself when none does (a new file takes the name as given). The exact name wins, then
// its upper-case and its lower-case form, then the least name in mixed case: found in the
// directory's list, or asked for spelling by spelling in a large directory whose list is
// not at hand while the name has few letters. What any but the exact name resolved to is
// remembered while the directory stays as it was, for known_path; that none matched is
// taken from there, so a missing name in a large directory is spelled out once.
// The name of the entry of dir that matches name whatever its letter case, or name
// itself when none does (a new file takes the name as given). The exact name wins, then
// its upper-case and its lower-case form, then the least name in mixed case: found in the
// directory's list, or asked for spelling by spelling in a large directory whose list is
// not at hand while the name has few letters. What any but the exact name resolved to is
// remembered while the directory stays as it was, for known_path; that none matched is
// taken from there, so a missing name in a large directory is spelled out once.
std::string stored_name(MixedCaseNames& cache, ResolvedNames& resolved, const std::string& dir,
                        const std::string& name);

}  // namespace zorvik::platform::host_names
