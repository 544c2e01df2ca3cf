#include "records/call_roster.hpp"

#include <cstring>

#include "core/text.hpp"
#include "platform/platform.hpp"
#include "records/records.hpp"

namespace zorvik::roster {
namespace {

// More users than a user number's six digits can count; a larger index is walked on the
// disk past this many.
constexpr std::int32_t kCapacity = 1 << 20;
constexpr long kCallWidth = 10;

struct CallRoster {
    Text<64> path;  // the index the roster is of, the station's own name for it
    platform::FileVersion version;
    std::int32_t covered = 0;
};

CallRoster head;
// Kept apart from the head so that starting over touches none of it.
std::uint64_t keys[kCapacity];

platform::FileVersion current_version() {
    return platform::files().version(records.shared_fp);
}

}  // namespace

std::uint64_t call_key(const unsigned char* field, long available) {
    std::uint64_t key = 0;
    long n = 0;
    while (n < 6 && n < available && field[n] != '\0' && field[n] != '\n') {
        key |= static_cast<std::uint64_t>(field[n]) << (8 * n);
        ++n;
    }
    return key | static_cast<std::uint64_t>(n) << 56;
}

void forget() {
    head.covered = 0;
    head.version = {};
}

// A version taken while the file's last change may still be inside the file system's
// clock tick vouches for nothing later: the walk learns, and the next one starts over.
void begin_walk(const char* path) {
    const platform::FileVersion now = current_version();
    if (head.path.equals(path) && platform::same_version(head.version, now)) return;
    head.path = path;
    forget();
    if (now.settled) head.version = now;
}

std::int32_t covered() {
    return head.covered;
}

std::int32_t find(std::uint64_t key, std::int32_t record_count) {
    const std::int32_t end = head.covered < record_count ? head.covered : record_count;
    for (std::int32_t r = 0; r < end; ++r)
        if (keys[r] == key) return r + 1;
    return 0;
}

void learn(std::int32_t r, std::uint64_t key) {
    if (r != head.covered || r >= kCapacity) return;
    keys[r] = key;
    head.covered = r + 1;
}

// The station's own write keeps the roster and takes the version after it. A change by
// another program between the two versions, within the tick of the write, goes unseen.
bool before_write(const char* path) {
    if (!head.path.equals(path) || !head.version.known) return false;
    if (!platform::same_version(head.version, current_version())) {
        forget();
        return false;
    }
    return true;
}

void after_write(std::int32_t r, const unsigned char* field, std::size_t written) {
    if (written != static_cast<std::size_t>(kRecordSize)) return forget();
    const std::uint64_t key = call_key(field, kCallWidth);
    if (r < head.covered)
        keys[r] = key;
    else
        learn(r, key);
    head.version = current_version();
}

}  // namespace zorvik::roster
