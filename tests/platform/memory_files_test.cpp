// The in-memory file layer of the fuzz targets against the host layer under the test
// files: the same calls give the same answers, bytes and positions, and leave the same
// files.
#include "support/memory_files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_platform.hpp"

namespace zorvik {
namespace {

using platform::FileHandle;
using platform::Whence;

// One call on both layers. Handles are kept by slot, so that a test names "the file
// opened second" on either layer.
struct Op {
    char kind;  // o open, w write, r read, s seek, t tell, c close, a read_at,
                // m rename, x remove, e exists, z file_size, d make_directory
    int slot = 0;
    std::string path, arg;  // the path and the mode, the bytes written, or the target
    long offset = 0;
    long n = 0;  // bytes to read; for a seek the whence (0 set, 1 current, 2 end)
};

Op open_(int slot, const char* path, const char* mode) {
    return {'o', slot, path, mode};
}
Op write_(int slot, const std::string& bytes) {
    return {'w', slot, "", bytes};
}
Op read_(int slot, long n) {
    return {'r', slot, "", "", 0, n};
}
Op seek_(int slot, long offset, long whence) {
    return {'s', slot, "", "", offset, whence};
}
Op tell_(int slot) {
    return {'t', slot, "", ""};
}
Op close_(int slot) {
    return {'c', slot, "", ""};
}
Op read_at_(int slot, long offset, long n) {
    return {'a', slot, "", "", offset, n};
}
Op rename_(const char* from, const char* to) {
    return {'m', 0, from, to};
}
Op remove_(const char* path) {
    return {'x', 0, path, ""};
}
Op exists_(const char* path) {
    return {'e', 0, path, ""};
}
Op size_(const char* path) {
    return {'z', 0, path, ""};
}
Op mkdir_(const char* path) {
    return {'d', 0, path, ""};
}

// What a call answered, as text, to compare and to show.
std::string apply(platform::Files& files, std::vector<FileHandle>& handles, const Op& op) {
    if (handles.size() <= static_cast<std::size_t>(op.slot)) handles.resize(op.slot + 1, -1);
    FileHandle& f = handles[op.slot];
    const Whence whences[] = {Whence::set, Whence::current, Whence::end};
    std::string buf(static_cast<std::size_t>(op.n > 0 ? op.n : 0), '\0');
    switch (op.kind) {
        case 'o':
            f = files.open(op.path.c_str(), op.arg.c_str());
            return f == platform::kNoFile ? "no file" : "open";
        case 'w':
            return std::to_string(files.write(f, op.arg.data(), op.arg.size()));
        case 'r':
            buf.resize(files.read(f, buf.data(), buf.size()));
            return "[" + buf + "]";
        case 's':
            return std::to_string(files.seek(f, op.offset, whences[op.n]));
        case 't':
            return std::to_string(files.tell(f));
        case 'c':
            return std::to_string(files.close(f));
        case 'a': {
            long got = files.read_at(f, op.offset, buf.data(), buf.size());
            buf.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
            return std::to_string(got) + "[" + buf + "]";
        }
        case 'm':
            return std::to_string(files.rename(op.path.c_str(), op.arg.c_str()));
        case 'x':
            return std::to_string(files.remove(op.path.c_str()));
        case 'e':
            return files.exists(op.path.c_str()) ? "exists" : "missing";
        case 'z':
            return std::to_string(files.file_size(op.path.c_str()));
        case 'd':
            return std::to_string(files.make_directory(op.path.c_str()));
    }
    return "?";
}

// The whole file as its raw bytes, or "missing".
std::string raw_bytes(platform::Files& files, const std::string& path) {
    // Opened in binary mode, so that a CR LF pair is compared as the two bytes that were stored.
    FileHandle f = files.open(path.c_str(), "rb");
    if (f == platform::kNoFile) return "missing";
    std::string out;
    char buf[64];
    while (std::size_t n = files.read(f, buf, sizeof buf)) out.append(buf, n);
    files.close(f);
    return out;
}

// One story told in calls, run in order from an empty directory on each layer.
struct Script {
    const char* what;
    std::vector<Op> ops;
    std::vector<std::string> files;  // compared raw at the end
};

TEST(MemoryFiles, AnswersEveryCallAsTheHostLayerDoes) {
    const std::vector<Script> scripts = {
        {"text mode writes CR LF and reads it back as LF; a lone CR stays",
         {open_(0, "T.TXT", "w"), write_(0, "one\ntwo\rthree\r\n\nend\r"), tell_(0), close_(0),
          open_(0, "t.txt", "r"), read_(0, 3), read_(0, 1), tell_(0), read_(0, 7), read_(0, 40),
          read_(0, 5), tell_(0), close_(0), open_(0, "T.txt", "rb"), read_(0, 8), tell_(0),
          close_(0)},
         {"T.TXT"}},
        {"append writes at the end wherever the position was",
         {open_(0, "A.DAT", "wb"),
          write_(0, "hello"),
          close_(0),
          open_(0, "A.DAT", "ab"),
          tell_(0),
          write_(0, "ab"),
          tell_(0),
          seek_(0, 1, 0),
          tell_(0),
          write_(0, "c"),
          tell_(0),
          close_(0),
          open_(0, "A.DAT", "a+"),
          read_(0, 3),
          seek_(0, 0, 1),
          write_(0, "z\n"),
          tell_(0),
          seek_(0, 0, 0),
          read_(0, 20),
          close_(0)},
         {"A.DAT"}},
        {"r+ overwrites; a seek past the end leaves zeros; a seek before the start fails",
         {open_(0, "R.IDX", "w+b"),
          write_(0, "0123456789"),
          seek_(0, 3, 0),
          write_(0, "ab"),
          tell_(0),
          seek_(0, -2, 1),
          read_(0, 4),
          seek_(0, 4, 2),
          write_(0, "X"),
          tell_(0),
          seek_(0, -1, 0),
          tell_(0),
          seek_(0, -100, 2),
          seek_(0, -3, 2),
          read_(0, 10),
          read_at_(0, 2, 4),
          read_at_(0, 14, 4),
          read_at_(0, 40, 4),
          read_at_(0, -1, 4),
          close_(0),
          open_(0, "r.idx", "r+t"),
          read_at_(0, 0, 5),
          write_(0, "\n"),
          close_(0)},
         {"R.IDX"}},
        {"a mode only reads or only writes what it may",
         {open_(0, "M.TXT", "w"),
          read_(0, 4),
          write_(0, "text"),
          close_(0),
          open_(0, "M.TXT", "r"),
          write_(0, "more"),
          read_(0, 10),
          read_at_(0, 1, 2),
          close_(0),
          close_(0),
          tell_(0),
          seek_(0, 0, 0),
          open_(0, "M.TXT", "x"),
          open_(0, "M.TXT", "rz"),
          open_(0, "M.TXT", ""),
          open_(0, "M.TXT", "wbp"),
          write_(0, "owner\n"),
          close_(0),
          open_(0, "M.TXT", "rp"),
          read_(0, 10),
          close_(0)},
         {"M.TXT"}},
        {"paths: letter case, directories, drives and a climb above the top",
         {mkdir_("BBS"),
          mkdir_("bbs"),
          mkdir_("Bbs\\Mail"),
          mkdir_("NONE\\SUB"),
          open_(0, "bbs\\MAIL\\Ja1Abc.Idx", "wb"),
          write_(0, "rec"),
          close_(0),
          exists_("BBS\\mail\\JA1ABC.IDX"),
          exists_("BBS/MAIL/./ja1abc.idx"),
          exists_("BBS\\MAIL\\..\\MAIL\\JA1ABC.IDX"),
          exists_("..\\BBS"),
          exists_("."),
          exists_(""),
          exists_("A:\\BBS"),
          size_("BBS\\mail\\JA1ABC.IDX"),
          size_("BBS\\MAIL"),
          size_("BBS\\MAIL\\NONE.IDX"),
          size_("..\\BBS\\MAIL\\JA1ABC.IDX"),
          size_("A:\\JA1ABC.IDX"),
          open_(0, "..\\X", "w"),
          open_(0, "C:X", "w"),
          open_(0, "BBS", "r"),
          open_(0, "BBS\\MAIL", "w"),
          open_(0, "NONE\\X", "w"),
          open_(0, "BBS\\MAIL\\JA1ABC.IDX\\X", "w"),
          open_(0, "MISSING", "r"),
          open_(0, "MISSING", "r+"),
          exists_("MISSING"),
          mkdir_("BBS\\MAIL\\JA1ABC.IDX"),
          mkdir_("."),
          open_(0, "\\BBS\\MAIL\\ja1abc.IDX", "rb"),
          read_(0, 10),
          close_(0),
          open_(0, std::string(256, 'N').c_str(), "w"),
          exists_(std::string(256, 'N').c_str())},
         {"BBS\\MAIL\\JA1ABC.IDX"}},
        {"renames never replace; a directory moves with what is in it; removes",
         {open_(0, "ONE", "w"),
          write_(0, "1"),
          close_(0),
          open_(0, "TWO", "w"),
          write_(0, "2"),
          close_(0),
          rename_("ONE", "two"),
          rename_("one", "Three"),
          exists_("ONE"),
          rename_("MISSING", "FOUR"),
          rename_("THREE", "NODIR\\THREE"),
          mkdir_("D"),
          mkdir_("D\\E"),
          rename_("THREE", "d\\e\\three"),
          rename_("D", "D\\E\\F"),
          rename_("D", "G"),
          exists_("G\\E\\THREE"),
          exists_("D"),
          remove_("G\\E"),
          remove_("G\\E\\THREE"),
          remove_("G\\E\\THREE"),
          exists_("G\\E\\THREE"),
          rename_("TWO", "TWO"),
          remove_("A:\\TWO")},
         {"TWO", "ONE", "THREE", "G\\E\\THREE"}},
        {"an open file keeps its bytes through a rename and a remove",
         {open_(0, "KEPT.TXT", "w"),
          write_(0, "first\n"),
          rename_("KEPT.TXT", "MOVED.TXT"),
          write_(0, "second\n"),
          close_(0),
          open_(1, "MOVED.TXT", "rb"),
          remove_("MOVED.TXT"),
          exists_("MOVED.TXT"),
          read_(1, 40),
          close_(1),
          open_(0, "W.TXT", "w"),
          open_(1, "X.TXT", "w"),
          close_(0),
          open_(2, "Y.TXT", "w"),
          write_(2, "y"),
          close_(2),
          close_(1),
          open_(0, "W.TXT", "w+"),
          write_(0, "trunc"),
          close_(0),
          open_(0, "W.TXT", "w"),
          close_(0)},
         {"MOVED.TXT", "W.TXT", "X.TXT", "Y.TXT"}},
    };
    for (const Script& script : scripts) {
        test::TestFiles disk;
        test::MemoryFiles memory;
        std::vector<FileHandle> on_disk, in_memory;
        for (std::size_t i = 0; i < script.ops.size(); ++i) {
            const std::string want = apply(disk, on_disk, script.ops[i]);
            EXPECT_EQ(apply(memory, in_memory, script.ops[i]), want)
                << script.what << ": call " << i << " (" << script.ops[i].kind << ")";
        }
        EXPECT_EQ(on_disk, in_memory) << script.what;
        for (const std::string& path : script.files)
            EXPECT_EQ(raw_bytes(memory, path), raw_bytes(disk, path))
                << script.what << ": " << path;
        EXPECT_EQ(memory.open_files(), disk.open_files()) << script.what;
    }
}

// Put back after an input: every file changed, made, renamed or removed, and only those.
TEST(MemoryFiles, RestorePutsBackTheFilesOfTheSnapshot) {
    test::MemoryFiles files;
    // The directories are not made beforehand; write_file takes the whole path. The mixed letter
    // case matters, as the second file is reached in capitals later.
    files.write_file("BBS/USER/USER.IDX", "users");
    files.write_file("bbs/log/LOG.DAT", "log");
    files.write_file("KEEP", "kept");
    // The state that changed() compares with and restore() returns to.
    files.snapshot();
    EXPECT_TRUE(files.changed().empty());

    // One change of each sort follows: an append, a rename, a remove, a new directory and a new
    // file. Both handles stay open on purpose, so that restore() has to deal with them.
    FileHandle f = files.open("BBS\\USER\\USER.IDX", "ab");
    files.write(f, "more", 4);
    files.rename("BBS\\LOG\\LOG.DAT", "BBS\\LOG\\LOG.OLD");
    files.remove("KEEP");
    files.make_directory("NEW");
    FileHandle made = files.open("NEW\\MADE.TXT", "w");
    files.write(made, "x\n", 2);
    // In text mode the LF is stored as CR LF, so x and a line feed take 3 bytes.
    EXPECT_EQ(files.size_of("NEW/MADE.TXT"), 3);
    // The 5 bytes of users and the 4 of more; the size counts them although the file was not
    // closed.
    EXPECT_EQ(files.size_of("BBS/USER/USER.IDX"), 9);

    files.restore();
    // The restore closes what was left open, so f and made must not be used after it.
    EXPECT_EQ(files.open_files(), 0);
    EXPECT_EQ(files.read_file("BBS/USER/USER.IDX"), "users");
    EXPECT_EQ(files.read_file("BBS/LOG/LOG.DAT"), "log");
    EXPECT_EQ(files.read_file("keep"), "kept");
    // Putting the old name back is not enough: the name the file was moved to has to go as well.
    EXPECT_FALSE(files.has_file("BBS/LOG/LOG.OLD"));
    EXPECT_FALSE(files.has_file("NEW"));
    EXPECT_FALSE(files.has_file("NEW/MADE.TXT"));
    EXPECT_TRUE(files.changed().empty());

    // A second input starts from the same files.
    f = files.open("BBS\\USER\\USER.IDX", "w");
    // Opening with w has emptied the file without a single write, and the restore must notice that
    // too. The snapshot is not taken again, so one serves for many inputs.
    files.restore();
    EXPECT_EQ(files.read_file("BBS/USER/USER.IDX"), "users");
}

// A version stands for the bytes: the same while nothing changes them, another after a
// write through any handle or a test's own write of the file.
TEST(MemoryFiles, AVersionShowsEveryChangeOfTheBytes) {
    test::MemoryFiles files;
    // The length stays at 512 through all the changes below, so a version that looked at the size
    // alone would miss them.
    files.write_file("USER.IDX", std::string(512, 'u'));
    const FileHandle f = files.open("USER.IDX", "r+b");
    const platform::FileVersion first = files.version(f);
    // Settled is asked for as well as known, and it has to hold right after the file was written.
    EXPECT_TRUE(first.known && first.settled);
    EXPECT_TRUE(platform::same_version(first, files.version(f)));
    // A second handle on the same file: the version belongs to the bytes and not to the handle, so
    // a write through g must show when f is asked.
    const FileHandle g = files.open("USER.IDX", "r+b");
    files.seek(g, 300, platform::Whence::set);
    files.write(g, "x", 1);
    const platform::FileVersion written = files.version(f);
    EXPECT_FALSE(platform::same_version(first, written));
    // This write goes past both handles while they are open, and g must still see a new version.
    files.write_file("USER.IDX", std::string(512, 'v'));
    EXPECT_FALSE(platform::same_version(written, files.version(g)));
    files.close(g);
    files.close(f);
    // A closed handle gives an unknown version, not the last one it had.
    EXPECT_FALSE(files.version(f).known);
}

}  // namespace
}  // namespace zorvik
