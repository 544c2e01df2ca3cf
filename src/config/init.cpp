// zorvik --init DIR: a new station laid out from the built-in sample station, so that a
// radio amateur starts from files that work and the station never has to create a
// directory itself.
#include <cstdint>
#include <cstring>

#include "config/config.hpp"
#include "core/core.hpp"
#include "platform/platform.hpp"

namespace zorvik {

namespace {

// The sample files are kept readable in the source: "^[" stands for ESC (so colour
// sequences read as "^[[33m"), and "@K1@" to "@K3@" in zorvik.def for the sysop constants,
// which every new station draws afresh.
const char kSampleDefinitions[] =
#include "config/sample_def.inc"
    ;
const char kSampleMessages[] =
#include "config/sample_msg.inc"
    ;
const char kSampleHelp[] =
#include "config/sample_hlp.inc"
    ;
const char kSampleTnc[] =
#include "config/sample_tnc.inc"
    ;
const char kSampleLifetimes[] =
#include "config/sample_exp.inc"
    ;

struct SampleFile {
    const char* name;
    const char* text;
    const char* mode;
};
// The settings hold the sysop's pass-number constants: no other local user may read them.
constexpr SampleFile kSampleFiles[] = {
    {"zorvik.def", kSampleDefinitions, "wp"}, {"zorvik.msg", kSampleMessages, "w"},
    {"zorvik.hlp", kSampleHelp, "w"},         {"zortnc.def", kSampleTnc, "w"},
    {"zorvik.exp", kSampleLifetimes, "w"},
};

struct SysopConstants {
    std::int32_t k[3];
};

// Bounded so that the pass number K1 x ((m + K2) x s + K2 x m) + K3 stays below 2^31
// for every minute and second: at most 9999 x 121363 + 99999.
SysopConstants draw_constants() {
    auto draw = [](std::int32_t low, std::int32_t high) {
        auto span = static_cast<std::uint32_t>(high - low + 1);
        return low + static_cast<std::int32_t>(platform::random_u32() % span);
    };
    return {{draw(11, 9999), draw(11, 999), draw(100, 99999)}};
}

void say(const char* text) {
    platform::console().write(text, std::strlen(text));
}

int refuse(const char* what, const char* name) {
    Text<160> line;
    line.format("zorvik --init: %s %s; nothing more was changed.\n", what, name);
    say(line);
    return 1;
}

// Writes text with its markers replaced; the file is in text mode, so every line ends in
// CR LF as on the DOS machine.
bool write_laid_out(platform::FileHandle f, const char* text, const SysopConstants& k) {
    platform::Files& files = platform::files();
    const char* run = text;
    for (const char* p = text;; ++p) {
        Text<16> replacement;
        std::size_t marker = 0;
        if (*p == '^' && p[1] == '[') {
            replacement = "\x1b";
            marker = 2;
        } else if (*p == '@' && p[1] == 'K' && p[2] >= '1' && p[2] <= '3' && p[3] == '@') {
            replacement.format("%ld", static_cast<long>(k.k[p[2] - '1']));
            marker = 4;
        } else if (*p != '\0') {
            continue;
        }
        auto length = static_cast<std::size_t>(p - run);
        if (files.write(f, run, length) != length) return false;
        if (*p == '\0') return true;
        if (files.write(f, replacement.c_str(), replacement.size()) != replacement.size()) {
            return false;
        }
        p += marker - 1;
        run = p + 1;
    }
}

bool write_sample_file(const SampleFile& file, const SysopConstants& k) {
    platform::Files& files = platform::files();
    platform::FileHandle f = files.open(file.name, file.mode);
    if (f == platform::kNoFile) return false;
    bool written = write_laid_out(f, file.text, k);
    return files.close(f) == 0 && written;
}

// Creates a directory and every missing directory above it. A drive letter is the host's
// mapping and is never created.
bool make_directories(const char* dos_path) {
    platform::Files& files = platform::files();
    Text<128> path;
    const char* p = dos_path;
    if (p[0] != '\0' && p[1] == ':') p += 2;
    while (*p == '\\') ++p;
    path.assign(dos_path, static_cast<std::size_t>(p - dos_path));
    while (*p != '\0') {
        const char* end = std::strchr(p, '\\');
        if (!end) end = p + std::strlen(p);
        path.append(p, static_cast<std::size_t>(end - p));
        if (!files.exists(path) && files.make_directory(path) != 0) return false;
        if (*end == '\0') break;
        path.append('\\');
        p = end + 1;
    }
    return true;
}

// The subdirectories each kind of directory is used with: a board keeps its texts in
// TEXT, the user registry its profiles in PROFIL, the mail its mailboxes, texts and
// sent-mail logs in INDEX, TEXT and LOG; the access log lives in the directory itself.
const char* const* subdirectories(const BoardEntry& entry) {
    static const char* const kBoard[] = {"TEXT", nullptr};
    static const char* const kUsers[] = {"PROFIL", nullptr};
    static const char* const kMail[] = {"INDEX", "TEXT", "LOG", nullptr};
    static const char* const kNone[] = {nullptr};
    if (entry.letter == 'U') return kUsers;
    if (entry.letter == 'M') return kMail;
    if (entry.letter == 'L') return kNone;
    return kBoard;
}

// The settings just written, read back as the station will read them (without the
// start-up heading), so the directories laid out are those the station will look for.
void load_written_settings() {
    OperatorFile file{"zorvik.def",
                      "DEF_",
                      1,
                      100,
                      nullptr,
                      [](int key, const char* value) { station_settings.def[key] = value; }};
    read_operator_file(file);
}

// Every directory the loaded settings name; returns the first one that failed, or nullptr.
const char* make_station_directories() {
    static Text<128> failed;
    for (const BoardEntry& entry : board_table) {
        const char* dir = setting(entry.dir_key);
        if (dir[0] == '\0') continue;
        if (!make_directories(dir)) return failed.assign(dir).c_str();
        for (const char* const* sub = subdirectories(entry); *sub; ++sub) {
            failed.format("%s\\%s", dir, *sub);
            if (!make_directories(failed)) return failed.c_str();
        }
    }
    return nullptr;
}

void announce(const char* dir, const SysopConstants& k) {
    Text<512> text;
    text.format(
        "A new station has been laid out in %s.\n"
        "Sysop pass-number constants, written to zorvik.def as DEF_30 to DEF_32 and shown\n"
        "only now: K1 = %ld, K2 = %ld, K3 = %ld.\n"
        "The sysop answers K1 x ((m + K2) x s + K2 x m) + K3, where m and s are the\n"
        "minute and second of the station's clock when it asks for the pass number;\n"
        "at 12:34:56, for example, the answer is %ld.\n",
        dir, static_cast<long>(k.k[0]), static_cast<long>(k.k[1]), static_cast<long>(k.k[2]),
        static_cast<long>(sysop_pass_number(34, 56, k.k[0], k.k[1], k.k[2])));
    say(text);
}

}  // namespace

int init_station(const char* dir) {
    platform::Files& files = platform::files();
    if (!files.exists(".") && files.make_directory(".") != 0) {
        return refuse("cannot create the station directory", dir);
    }
    for (const SampleFile& file : kSampleFiles) {
        if (files.exists(file.name)) return refuse("the directory already holds", file.name);
    }
    SysopConstants k = draw_constants();
    for (const SampleFile& file : kSampleFiles) {
        if (!write_sample_file(file, k)) return refuse("cannot write", file.name);
    }
    load_written_settings();
    if (const char* failed = make_station_directories()) {
        return refuse("cannot create the directory", failed);
    }
    announce(dir, k);
    return 0;
}

}  // namespace zorvik
