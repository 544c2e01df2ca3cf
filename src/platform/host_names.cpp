// Which entry of a directory a DOS name stands for, whatever its letter case: the exact
// name, its upper- and lower-case forms, then a name in mixed case from the directory's
// list or, in a large directory, spelling by spelling; and the caches of the answers.
#include "platform/host_names.hpp"

#include <dirent.h>
#include <unistd.h>

#include "platform/host.hpp"

namespace zorvik::platform::host_names {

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

void MixedCaseNames::read_list(Directory& d, const DirectoryStamp& now) {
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

namespace {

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

}  // namespace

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
}  // namespace zorvik::platform::host_names
