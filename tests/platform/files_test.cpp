// The host file layer: DOS text mode byte for byte, DOS paths and letter case, renames
// that never replace, and the test doubles' fault injection.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.hpp"
#include "support/test_platform.hpp"

namespace zorvik {
namespace {

using platform::FileHandle;
using platform::kNoFile;
using platform::Whence;

class FilesTest : public ::testing::Test {
  protected:
    platform::Files& fs() { return platform::files(); }
    std::string read_all(const char* path, const char* mode) {
        FileHandle f = fs().open(path, mode);
        EXPECT_NE(f, kNoFile) << path;
        std::string out;
        char buf[7];  // small, so CR LF pairs fall across reads
        while (std::size_t n = fs().read(f, buf, sizeof buf)) out.append(buf, n);
        fs().close(f);
        return out;
    }
    std::size_t write_all(const char* path, const char* mode, const std::string& bytes) {
        FileHandle f = fs().open(path, mode);
        EXPECT_NE(f, kNoFile) << path;
        std::size_t n = fs().write(f, bytes.data(), bytes.size());
        EXPECT_EQ(fs().close(f), 0);
        return n;
    }
    test::TestPlatform tp;
};

// ---------------------------------------------------------------- text mode
TEST_F(FilesTest, TextModeWritesCrLfAndCountsTheCallersBytes) {
    EXPECT_EQ(write_all("T.TXT", "w", "abc\n\nde\n"), 8u);
    EXPECT_EQ(tp.files.read_file("T.TXT"), "abc\r\n\r\nde\r\n");
    EXPECT_EQ(write_all("T.TXT", "a", "f\n"), 2u);
    EXPECT_EQ(tp.files.read_file("T.TXT"), "abc\r\n\r\nde\r\nf\r\n");
}

TEST_F(FilesTest, TextModeReadsCrLfAsLfAndKeepsALoneCr) {
    struct Case {
        std::string disk, read;
    } cases[] = {
        {"abc\r\nde\r\n", "abc\nde\n"},
        {"a\rb", "a\rb"},
        {"a\r", "a\r"},
        {"\r\r\n", "\r\n"},
        {"a\n\r\n", "a\n\n"},
        {"12345\r\n67", "12345\n67"},  // the pair falls across two reads of 7
        {"\x1a", "\x1a"},
    };
    for (const Case& c : cases) {
        tp.files.write_file("R.TXT", c.disk);
        EXPECT_EQ(read_all("R.TXT", "r"), c.read) << testing::PrintToString(c.disk);
        EXPECT_EQ(read_all("R.TXT", "rb"), c.disk);
    }
}

// "p": a file for its owner alone, whether it is created or was there, in either mode.
TEST_F(FilesTest, AnOwnersFileIsCreatedAndMadeOwnerOnly) {
    auto mode_of = [this](const std::string& name) {
        struct stat st {};
        EXPECT_EQ(::stat((tp.files.root() + "/" + name).c_str(), &st), 0);
        return st.st_mode & 0777;
    };
    const mode_t kept = ::umask(0);
    EXPECT_EQ(write_all("NEW.DEF", "wp", "k\n"), 2u);
    tp.files.write_file("OLD.DEF", "was 0666\r\n");
    EXPECT_EQ(mode_of("OLD.DEF"), 0666u);
    EXPECT_EQ(write_all("OLD.DEF", "wbp", "k\r\n"), 3u);
    EXPECT_EQ(write_all("ANY.TXT", "w", "k\n"), 2u);
    ::umask(kept);
    EXPECT_EQ(mode_of("NEW.DEF"), 0600u);
    EXPECT_EQ(mode_of("OLD.DEF"), 0600u);
    EXPECT_EQ(mode_of("ANY.TXT"), 0666u);
    EXPECT_EQ(tp.files.read_file("NEW.DEF"), "k\r\n");
    EXPECT_EQ(tp.files.read_file("OLD.DEF"), "k\r\n");
}

TEST_F(FilesTest, BinaryModeIsUntranslated) {
    EXPECT_EQ(write_all("B.DAT", "wb", "a\nb\r\n"), 5u);
    EXPECT_EQ(tp.files.read_file("B.DAT"), "a\nb\r\n");
}

TEST_F(FilesTest, TextRoundTripIsByteExactOnDisk) {
    std::string body = "\x82\xA0\x82\xA2\n\x83\x5C\x95\x5C\n\n";  // 0x5C second bytes
    write_all("RT.TXT", "wt", body);
    EXPECT_EQ(tp.files.read_file("RT.TXT"), "\x82\xA0\x82\xA2\r\n\x83\x5C\x95\x5C\r\n\r\n");
    EXPECT_EQ(read_all("RT.TXT", "rt"), body);
}

TEST_F(FilesTest, SeekAndTellAreRawByteOffsets) {
    tp.files.write_file("S.TXT", "ab\r\ncd\rx");
    FileHandle f = fs().open("S.TXT", "r");
    char buf[8] = {};
    EXPECT_EQ(fs().read(f, buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "ab\n");
    EXPECT_EQ(fs().tell(f), 4);
    EXPECT_EQ(fs().read(f, buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "cd\r");
    EXPECT_EQ(fs().tell(f), 7);  // the byte looked at after the CR is not consumed
    EXPECT_EQ(fs().seek(f, -1, Whence::end), 0);
    EXPECT_EQ(fs().read(f, buf, 8), 1u);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(fs().seek(f, 2, Whence::set), 0);
    EXPECT_EQ(fs().seek(f, 2, Whence::current), 0);
    EXPECT_EQ(fs().tell(f), 4);
    EXPECT_EQ(fs().seek(f, -10, Whence::set), -1);
    fs().close(f);
}

TEST_F(FilesTest, ReadAndWriteMayAlternateWithoutASeek) {
    tp.files.write_file("U.IDX", "abcdef");
    FileHandle f = fs().open("U.IDX", "r+b");
    char buf[2];
    fs().read(f, buf, 2);
    fs().write(f, "XY", 2);
    fs().read(f, buf, 1);
    EXPECT_EQ(buf[0], 'e');
    fs().close(f);
    EXPECT_EQ(tp.files.read_file("U.IDX"), "abXYef");
}

TEST_F(FilesTest, AppendWritesAtTheEndWhereverTheFileWasPositioned) {
    tp.files.write_file("L.DAT", "1234");
    FileHandle f = fs().open("L.DAT", "a+");
    char buf[2];
    fs().seek(f, 0, Whence::set);
    fs().read(f, buf, 2);
    fs().write(f, "5\n", 2);
    fs().close(f);
    EXPECT_EQ(tp.files.read_file("L.DAT"), "12345\r\n");
}

TEST_F(FilesTest, ModesOpenCreateAndRefuseAsFopenDoes) {
    EXPECT_EQ(fs().open("MISSING.TXT", "r"), kNoFile);
    EXPECT_EQ(fs().open("MISSING.TXT", "r+"), kNoFile);
    EXPECT_EQ(fs().open("X.TXT", "q"), kNoFile);
    EXPECT_EQ(fs().open("X.TXT", "rz"), kNoFile);
    EXPECT_EQ(fs().open("X.TXT", ""), kNoFile);
    tp.files.make_dir("DIR");
    EXPECT_EQ(fs().open("DIR", "r"), kNoFile);
    tp.files.write_file("OLD.TXT", "old");
    write_all("OLD.TXT", "w", "n");
    EXPECT_EQ(tp.files.read_file("OLD.TXT"), "n");
    FileHandle f = fs().open("OLD.TXT", "r");
    EXPECT_EQ(fs().write(f, "z", 1), 0u);  // read-only
    fs().close(f);
    f = fs().open("NEW.TXT", "a+");
    EXPECT_NE(f, kNoFile);
    EXPECT_EQ(fs().close(f), 0);
    EXPECT_EQ(fs().close(f), -1);
    EXPECT_EQ(fs().read(f, &f, 1), 0u);
    EXPECT_EQ(tp.files.open_files(), 0);
}

TEST_F(FilesTest, CloseAllClosesAndFlushesEveryFile) {
    FileHandle a = fs().open("A.TXT", "w"), b = fs().open("B.TXT", "w");
    fs().write(a, "a\n", 2);
    fs().write(b, "b", 1);
    EXPECT_EQ(tp.files.open_files(), 2);
    fs().close_all();
    EXPECT_EQ(tp.files.open_files(), 0);
    EXPECT_EQ(tp.files.read_file("A.TXT"), "a\r\n");
    EXPECT_EQ(tp.files.read_file("B.TXT"), "b");
}

// ---------------------------------------------------------------- paths
TEST_F(FilesTest, DosPathsFindExistingNamesWhateverTheirCase) {
    tp.files.write_file("USERS/PROFIL/JA1ABC.PFL", "p");
    tp.files.write_file("Boards/Mixed.Txt", "m");
    const char* profile_paths[] = {
        "USERS\\PROFIL\\JA1ABC.PFL",        "users\\profil\\ja1abc.pfl",
        "\\USERS\\PROFIL\\JA1ABC.PFL",      "Users\\Profil\\Ja1Abc.Pfl",
        "/users/profil/ja1abc.pfl",         "USERS\\.\\PROFIL\\JA1ABC.PFL",
        "USERS\\X\\..\\PROFIL\\JA1ABC.PFL", "USERS\\\\PROFIL\\JA1ABC.PFL",
    };
    for (const char* p : profile_paths) {
        EXPECT_TRUE(fs().exists(p)) << p;
        EXPECT_EQ(read_all(p, "r"), "p") << p;
    }
    EXPECT_EQ(read_all("BOARDS\\MIXED.TXT", "r"), "m");
    EXPECT_TRUE(fs().exists("boards"));
}

TEST_F(FilesTest, ANewFileTakesItsNameAsGivenInTheStoredDirectory) {
    tp.files.make_dir("Board");
    write_all("BOARD\\New.Txt", "w", "x");
    EXPECT_TRUE(tp.files.has_file("Board/New.Txt"));
    write_all("board\\NEW.TXT", "a", "y");  // found again, not created a second time
    EXPECT_EQ(tp.files.read_file("Board/New.Txt"), "xy");
    EXPECT_FALSE(tp.files.has_file("Board/NEW.TXT"));
}

TEST_F(FilesTest, AnExactNameWinsOverOnesThatDifferInCase) {
    tp.files.write_file("a.txt", "lower");
    tp.files.write_file("A.TXT", "upper");
    tp.files.write_file("A.txt", "mixed");
    EXPECT_EQ(read_all("a.txt", "r"), "lower");
    EXPECT_EQ(read_all("A.txt", "r"), "mixed");
    EXPECT_EQ(read_all("a.TXT", "r"), "upper");  // the upper-case form is tried first
}

// A directory grown past the size the layer lists, by entries named by digits ("0..."),
// which no case of a letter can reach.
void grow_past_listing(const std::string& host_dir) {
    struct stat st {};
    for (int n = 0;
         ::stat(host_dir.c_str(), &st) == 0 && st.st_size <= platform::kListedDirectoryBytes; ++n)
        for (int i = 0; i < 64; ++i) std::ofstream(host_dir + "/0" + std::to_string(n * 64 + i));
}

// The entries of a directory but those grow_past_listing made.
std::vector<std::string> entries_of(const std::string& host_dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(host_dir)) {
        std::string name = e.path().filename().string();
        if (name[0] != '0') names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Each case: the entries a directory copied from DOS holds, the name the station asks for,
// and the entry an append must reach (the name as asked when none matches). A small
// directory is listed; in a large one the names of few letters are found by trying their
// spellings and the longer ones in its list.
TEST_F(FilesTest, AppendsFindTheOneEntryOfAnyCaseAndNeverMakeASecond) {
    struct Case {
        std::vector<std::string> entries;
        std::string asked, reached;
    } cases[] = {
        {{"Gen12"}, "GEN12", "Gen12"},
        {{"gEn12"}, "gen12", "gEn12"},
        {{"GeN12", "gEN12"}, "GEN12", "GeN12"},  // the least mixed entry
        {{"GEN12", "Gen12"}, "gen12", "GEN12"},  // the upper-case form before any mixed
        {{"Gen12", "gen12"}, "GEN12", "gen12"},  // and the lower-case form
        {{"gEn12"}, "Gen12", "gEn12"},
        {{"Ja1Abc.Idx"}, "JA1ABC.IDX", "Ja1Abc.Idx"},  // eight letters
        {{"jA1aBc.iDx"}, "ja1abc.idx", "jA1aBc.iDx"},
        {{"Bulletin.Txt"}, "BULLETIN.TXT", "Bulletin.Txt"},  // eleven
        {{"bULLETIn.tXT"}, "Bulletin.Txt", "bULLETIn.tXT"},
        {{"\x83\x61"
          "b.Txt"},
         "\x83\x61"
         "B.TXT",
         "\x83\x61"
         "b.Txt"},
        {{"\x83\x61"
          "b.Txt"},
         "\x83\x41"
         "B.TXT",
         "\x83\x41"
         "B.TXT"},  // 'A' as a second byte
        {{"Gen12"}, "GEN13", "GEN13"},
        {{}, "Gen12", "Gen12"},
        {{"123"}, "123", "123"},
    };
    for (const char* dir : {"Small", "Large"}) {
        const std::string host_dir = tp.files.root() + "/" + dir;
        tp.files.make_dir(dir);
        if (std::string(dir) == "Large") grow_past_listing(host_dir);
        for (const Case& c : cases) {
            for (const std::string& e : c.entries) tp.files.write_file(dir + ("/" + e), "old");
            write_all((dir + ("\\" + c.asked)).c_str(), "a", "+");
            std::vector<std::string> expected = c.entries;
            const bool existed =
                std::find(expected.begin(), expected.end(), c.reached) != expected.end();
            if (!existed) expected.push_back(c.reached);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(entries_of(host_dir), expected) << dir << " " << c.asked;
            EXPECT_EQ(tp.files.read_file(dir + ("/" + c.reached)), existed ? "old+" : "+")
                << dir << " " << c.asked;
            for (const std::string& e : expected) std::filesystem::remove(host_dir + "/" + e);
        }
    }
}

TEST_F(FilesTest, ShiftJisSecondBytesAreNotFoldedAsLetters) {
    tp.files.write_file("\x83\x61.TXT", "x");  // second byte 'a'
    EXPECT_TRUE(fs().exists("\x83\x61.txt"));
    EXPECT_FALSE(fs().exists("\x83\x41.TXT"));  // second byte 'A': another character
}

TEST_F(FilesTest, NoPathLeavesTheStationDirectory) {
    const char* escaping[] = {"..\\OUT.TXT",
                              "\\..\\OUT.TXT",
                              "USERS\\..\\..\\OUT.TXT",
                              "../OUT.TXT",
                              "A\\B\\..\\..\\..\\OUT.TXT",
                              ".."};
    auto host = platform::make_host_files();
    host->set_station_directory(tp.files.root());
    for (const char* p : escaping) {
        EXPECT_EQ(host->host_path(p), "") << p;
        EXPECT_EQ(fs().open(p, "w"), kNoFile) << p;
        EXPECT_EQ(fs().make_directory(p), -1) << p;
    }
    EXPECT_EQ(host->host_path("\\ETC\\PASSWD"), tp.files.root() + "/ETC/PASSWD");
    EXPECT_EQ(host->host_path("/etc/passwd"), tp.files.root() + "/etc/passwd");
    EXPECT_EQ(host->host_path("\\"), tp.files.root());
}

TEST_F(FilesTest, DriveLettersMapToConfiguredDirectoriesOnly) {
    tp.files.write_file("DRIVE_A/USERS/USER.IDX", "idx");
    auto host = platform::make_host_files();
    host->set_station_directory(tp.files.root() + "/STATION");
    host->map_drive('a', tp.files.root() + "/DRIVE_A");
    EXPECT_EQ(host->host_path("A:\\USERS\\USER.IDX"), tp.files.root() + "/DRIVE_A/USERS/USER.IDX");
    EXPECT_EQ(host->host_path("a:users\\user.idx"), tp.files.root() + "/DRIVE_A/USERS/USER.IDX");
    EXPECT_EQ(host->host_path("B:\\USERS\\USER.IDX"), "");
    EXPECT_EQ(host->host_path("A:\\..\\STATION"), "");
    EXPECT_EQ(host->host_path("USERS\\USER.IDX"), tp.files.root() + "/STATION/USERS/USER.IDX");
    FileHandle f = host->open("A:\\Users\\User.Idx", "r");
    ASSERT_NE(f, kNoFile);
    char buf[3];
    EXPECT_EQ(host->read(f, buf, 3), 3u);
    host->close(f);
    EXPECT_EQ(host->open("B:\\X.TXT", "w"), kNoFile);
    EXPECT_FALSE(host->exists("B:\\"));
}

TEST_F(FilesTest, MakeDirectoryRemoveAndExists) {
    EXPECT_EQ(fs().make_directory("MAIL"), 0);
    EXPECT_EQ(fs().make_directory("mail"), -1);  // already there, whatever the case
    write_all("MAIL\\1.TXT", "w", "x");
    EXPECT_TRUE(fs().exists("mail\\1.txt"));
    EXPECT_EQ(fs().remove("mail\\1.txt"), 0);
    EXPECT_FALSE(fs().exists("MAIL\\1.TXT"));
    EXPECT_EQ(fs().remove("MAIL\\1.TXT"), -1);
    EXPECT_EQ(fs().remove("MAIL"), -1);  // directories are not files
}

// ---------------------------------------------------------------- the list of names
// A name the station asks for that does not exist yet is looked up in a list of the
// directory's names read once; the list must follow every change, the station's own and
// those of other programs.

// The file system stamps a change with the kernel's coarse clock, and the list of a
// directory is kept only once that clock has passed the directory's last change: waits
// (at most a tick, a few milliseconds) until it has.
void wait_for_file_system_tick(const std::string& host_path) {
    struct stat st;
    ASSERT_EQ(::stat(host_path.c_str(), &st), 0) << host_path;
    auto after = [](const timespec& a, const timespec& b) {
        return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
    };
    timespec now{};
    do {
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    } while (!after(now, st.st_mtim) || !after(now, st.st_ctim));
}

TEST_F(FilesTest, NamesOtherProgramsAddOrRemoveAreSeenAfterTheListWasRead) {
    tp.files.write_file("Board/Old.Txt", "o");
    const std::string board = tp.files.root() + "/Board";
    wait_for_file_system_tick(board);
    write_all("BOARD\\NEW1", "w", "1");  // a new name: the list is read
    EXPECT_EQ(read_all("BOARD\\OLD.TXT", "r"), "o");

    wait_for_file_system_tick(board);
    tp.files.write_file("Board/MiXed.Txt", "m");
    EXPECT_EQ(read_all("BOARD\\MIXED.TXT", "r"), "m");
    write_all("board\\mixed.TXT", "a", "+");
    EXPECT_EQ(tp.files.read_file("Board/MiXed.Txt"), "m+");

    wait_for_file_system_tick(board);
    std::filesystem::remove(board + "/MiXed.Txt");
    write_all("BOARD\\MIXED.TXT", "w", "n");
    EXPECT_EQ(tp.files.read_file("Board/MIXED.TXT"), "n");
    EXPECT_FALSE(tp.files.has_file("Board/MiXed.Txt"));
}

// What a name resolved to is kept while its directory stays as it was: each case knows a
// name first (found in another case, or missing), then another program changes the
// directory, and the station's append must reach the one entry of the name's letters the
// directory now holds, never a second one beside it.
TEST_F(FilesTest, KnownNamesFollowChangesOtherProgramsMake) {
    struct Case {
        std::vector<std::string> entries;
        std::string from, to;  // the other program's rename; a create without from, a
                               // removal without to
        std::string asked, reached, holds;
    } cases[] = {
        {{"Gen12"}, "Gen12", "gEN12", "GEN12", "gEN12", "old+"},
        {{"Gen12"}, "Gen12", "gen12", "GEN12", "gen12", "old+"},
        {{"Gen12"}, "Gen12", "GEN12", "GEN12", "GEN12", "old+"},
        {{}, "", "Gen12", "GEN12", "Gen12", "old+"},
        {{"Gen12"}, "", "GEN12", "GEN12", "GEN12", "old+"},  // the exact name wins
        {{"Gen12"}, "Gen12", "", "GEN12", "GEN12", "+"},
        {{"Ja1Abc.Idx"}, "Ja1Abc.Idx", "jA1aBc.iDx", "JA1ABC.IDX", "jA1aBc.iDx", "old+"},
        {{}, "", "Bulletin.Txt", "BULLETIN.TXT", "Bulletin.Txt", "old+"},
        {{"Bulletin.Txt"}, "Bulletin.Txt", "bULLETIn.tXT", "BULLETIN.TXT", "bULLETIn.tXT", "old+"},
    };
    for (const char* dir : {"Small", "Large"}) {
        const std::string host_dir = tp.files.root() + "/" + dir;
        tp.files.make_dir(dir);
        if (std::string(dir) == "Large") grow_past_listing(host_dir);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(dir) + " " + c.asked + " " + c.from + " -> " + c.to);
            for (const std::string& e : c.entries) tp.files.write_file(dir + ("/" + e), "old");
            wait_for_file_system_tick(host_dir);
            const std::string asked = dir + ("\\" + c.asked);
            for (int i = 0; i < 2; ++i) EXPECT_EQ(fs().exists(asked.c_str()), !c.entries.empty());
            if (c.from.empty())
                tp.files.write_file(dir + ("/" + c.to), "old");
            else if (c.to.empty())
                std::filesystem::remove(host_dir + "/" + c.from);
            else
                std::filesystem::rename(host_dir + "/" + c.from, host_dir + "/" + c.to);
            write_all(asked.c_str(), "a", "+");
            EXPECT_EQ(tp.files.read_file(dir + ("/" + c.reached)), c.holds);
            std::vector<std::string> expected = c.entries;
            expected.erase(std::remove(expected.begin(), expected.end(), c.from), expected.end());
            for (const std::string& e : {c.to, c.reached})
                if (!e.empty() && std::find(expected.begin(), expected.end(), e) == expected.end())
                    expected.push_back(e);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(entries_of(host_dir), expected);
            EXPECT_EQ(read_all(asked.c_str(), "r"), c.holds);
            for (const std::string& e : expected) std::filesystem::remove(host_dir + "/" + e);
        }
    }
}

// The station's own creates, removals and renames keep what the layer knows of the names
// true: a name known missing, or known in another case, is found as the change left it.
TEST_F(FilesTest, TheStationsOwnChangesKeepKnownNamesTrue) {
    for (const char* dir : {"Small", "Large"}) {
        SCOPED_TRACE(dir);
        const std::string host_dir = tp.files.root() + "/" + dir;
        const std::string d = dir + std::string("\\");
        auto path = [&](const char* name) { return d + name; };
        tp.files.make_dir(dir);
        if (std::string(dir) == "Large") grow_past_listing(host_dir);
        wait_for_file_system_tick(host_dir);
        for (int i = 0; i < 2; ++i) EXPECT_FALSE(fs().exists(path("GEN12").c_str()));
        write_all(path("Gen12").c_str(), "w", "a");
        write_all(path("GEN12").c_str(), "a", "b");
        EXPECT_EQ(entries_of(host_dir), std::vector<std::string>{"Gen12"});
        EXPECT_EQ(tp.files.read_file(dir + std::string("/Gen12")), "ab");

        wait_for_file_system_tick(host_dir);
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(fs().exists(path("GEN12").c_str()));
        EXPECT_EQ(fs().remove(path("gen12").c_str()), 0);
        EXPECT_FALSE(fs().exists(path("GEN12").c_str()));
        write_all(path("GEN12").c_str(), "w", "c");
        EXPECT_EQ(entries_of(host_dir), std::vector<std::string>{"GEN12"});

        wait_for_file_system_tick(host_dir);
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(fs().exists(path("gen12").c_str()));
        EXPECT_EQ(fs().rename(path("gen12").c_str(), path("Gen12.Dlt").c_str()), 0);
        write_all(path("gen12").c_str(), "a", "d");
        EXPECT_EQ(entries_of(host_dir), (std::vector<std::string>{"Gen12.Dlt", "gen12"}));
        EXPECT_EQ(read_all(path("GEN12.DLT").c_str(), "r"), "c");
        EXPECT_EQ(read_all(path("GEN12").c_str(), "r"), "d");
    }
}

// A directory on the path renamed by another program: its files are found under the new
// name, and a create goes there rather than into a second directory.
TEST_F(FilesTest, AKnownDirectoryRenamedInAnotherCaseIsFoundAgain) {
    tp.files.write_file("Mail/Index/Ja1Abc.Idx", "i");
    wait_for_file_system_tick(tp.files.root() + "/Mail/Index");
    EXPECT_EQ(read_all("MAIL\\INDEX\\JA1ABC.IDX", "r"), "i");
    std::filesystem::rename(tp.files.root() + "/Mail", tp.files.root() + "/mAIL");
    EXPECT_EQ(read_all("MAIL\\INDEX\\JA1ABC.IDX", "r"), "i");
    write_all("MAIL\\INDEX\\JA2XYZ.IDX", "w", "n");
    EXPECT_EQ(tp.files.read_file("mAIL/Index/JA2XYZ.IDX"), "n");
    EXPECT_FALSE(tp.files.has_file("Mail/Index/JA2XYZ.IDX"));
}

// More names than the layer keeps: each is found in its case all the same.
TEST_F(FilesTest, MoreKnownNamesThanAreKeptAreAllFound) {
    for (int i = 0; i < 300; ++i) tp.files.write_file("Many/File" + std::to_string(i), "x");
    wait_for_file_system_tick(tp.files.root() + "/Many");
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 300; ++i) {
            const std::string asked = "MANY\\FILE" + std::to_string(i);
            write_all(asked.c_str(), "a", std::to_string(round));
        }
    for (int i = 0; i < 300; i += 37)
        EXPECT_EQ(tp.files.read_file("Many/File" + std::to_string(i)), "x01");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tp.files.root() + "/Many"),
                            std::filesystem::directory_iterator()),
              300);
}

TEST_F(FilesTest, TheStationsOwnCreatesRenamesAndDeletesKeepTheListCurrent) {
    tp.files.make_dir("Board");
    tp.files.make_dir("Other");
    wait_for_file_system_tick(tp.files.root() + "/Board");
    write_all("BOARD\\Gen7", "w", "g");
    EXPECT_EQ(read_all("board\\GEN7", "r"), "g");

    EXPECT_EQ(fs().rename("BOARD\\gen7", "BOARD\\Gen7.Dlt"), 0);
    EXPECT_EQ(read_all("BOARD\\GEN7.DLT", "r"), "g");
    write_all("BOARD\\GEN7", "w", "new");  // the old name is gone, a new file is made
    EXPECT_EQ(tp.files.read_file("Board/GEN7"), "new");
    EXPECT_FALSE(tp.files.has_file("Board/Gen7"));

    EXPECT_EQ(fs().remove("board\\gen7.dlt"), 0);
    write_all("BOARD\\GEN7.DLT", "w", "d");
    EXPECT_EQ(tp.files.read_file("Board/GEN7.DLT"), "d");

    write_all("BOARD\\Moved.Txt", "w", "m");
    EXPECT_EQ(fs().rename("BOARD\\MOVED.TXT", "OTHER\\Here.Txt"), 0);
    write_all("BOARD\\MOVED.TXT", "w", "again");
    EXPECT_EQ(tp.files.read_file("Board/MOVED.TXT"), "again");
    EXPECT_EQ(read_all("other\\here.txt", "r"), "m");

    EXPECT_EQ(fs().make_directory("BOARD\\Sub"), 0);
    EXPECT_EQ(fs().make_directory("BOARD\\SUB"), -1);  // there, in another case
}

// A version stands for what the file holds: the same while nothing changes it, another
// after a write through the layer (still in its buffer when asked), another program's
// append or a file put in its place; settled once the clock has passed its last change.
TEST_F(FilesTest, AFilesVersionChangesWithItsContentsAndSettlesAfterATick) {
    std::unique_ptr<platform::HostFiles> host = platform::make_host_files();
    host->set_station_directory(tp.files.root());
    tp.files.write_file("IDX/USER.IDX", std::string(512, 'u'));
    const std::string path = tp.files.root() + "/IDX/USER.IDX";
    FileHandle f = host->open("IDX\\USER.IDX", "r+b");
    ASSERT_NE(f, kNoFile);
    wait_for_file_system_tick(path);
    const platform::FileVersion first = host->version(f);
    EXPECT_TRUE(first.known);
    EXPECT_TRUE(first.settled);
    EXPECT_TRUE(platform::same_version(first, host->version(f)));

    ASSERT_EQ(host->seek(f, 0, Whence::set), 0);
    ASSERT_EQ(host->write(f, "w", 1), 1u);
    const platform::FileVersion written = host->version(f);
    EXPECT_FALSE(platform::same_version(first, written));
    EXPECT_EQ(tp.files.read_file("IDX/USER.IDX")[0], 'w');

    wait_for_file_system_tick(path);
    const platform::FileVersion settled = host->version(f);
    EXPECT_TRUE(settled.settled);
    tp.files.write_file("IDX/USER.IDX", std::string(768, 'x'));  // in place, longer
    EXPECT_FALSE(platform::same_version(settled, host->version(f)));
    host->close(f);

    f = host->open("IDX\\USER.IDX", "r+b");
    const platform::FileVersion reopened = host->version(f);
    std::filesystem::rename(path, path + ".OLD");
    tp.files.write_file("IDX/USER.IDX", std::string(768, 'x'));
    const FileHandle g = host->open("IDX\\USER.IDX", "r+b");
    EXPECT_FALSE(platform::same_version(reopened, host->version(g)));
    host->close(g);
    host->close(f);
    EXPECT_FALSE(host->version(f).known);
    EXPECT_FALSE(platform::same_version(platform::FileVersion{}, platform::FileVersion{}));
}

// ---------------------------------------------------------------- rename
TEST_F(FilesTest, RenameMovesAFile) {
    tp.files.write_file("BOARD/0001.TXT", "body");
    EXPECT_EQ(fs().rename("board\\0001.txt", "BOARD\\0001.DLT"), 0);
    EXPECT_FALSE(tp.files.has_file("BOARD/0001.TXT"));
    EXPECT_EQ(tp.files.read_file("BOARD/0001.DLT"), "body");
}

TEST_F(FilesTest, RenameNeverReplacesAnExistingTarget) {
    tp.files.write_file("0001.TXT", "new");
    tp.files.write_file("0001.DLT", "kept");
    EXPECT_EQ(fs().rename("0001.TXT", "0001.DLT"), -1);
    EXPECT_EQ(fs().rename("0001.TXT", "0001.dlt"), -1);  // the same file to DOS
    EXPECT_EQ(tp.files.read_file("0001.DLT"), "kept");
    EXPECT_EQ(tp.files.read_file("0001.TXT"), "new");
    EXPECT_EQ(fs().rename("MISSING.TXT", "OTHER.TXT"), -1);
    EXPECT_EQ(fs().rename("0001.TXT", "..\\0001.TXT"), -1);
    EXPECT_FALSE(tp.files.has_file("OTHER.TXT"));
}

// ---------------------------------------------------------------- fault injection
TEST_F(FilesTest, TheNthOpenSeekOrRenameFails) {
    tp.files.write_file("F.TXT", "x");
    tp.files.fail_open_at(2);
    FileHandle first = fs().open("F.TXT", "r");
    EXPECT_NE(first, kNoFile);
    EXPECT_EQ(fs().open("F.TXT", "r"), kNoFile);
    FileHandle third = fs().open("F.TXT", "r");
    EXPECT_NE(third, kNoFile);

    tp.files.fail_seek_at(1);
    EXPECT_EQ(fs().seek(first, 0, Whence::end), -1);
    EXPECT_EQ(fs().seek(first, 0, Whence::end), 0);
    fs().close_all();

    tp.files.fail_rename_at(1);
    EXPECT_EQ(fs().rename("F.TXT", "G.TXT"), -1);
    EXPECT_TRUE(tp.files.has_file("F.TXT"));
    EXPECT_EQ(fs().rename("F.TXT", "G.TXT"), 0);
}

TEST_F(FilesTest, AFullDiskWritesNothingMore) {
    tp.files.fill_disk_after(5);
    FileHandle f = fs().open("LOG.DAT", "wb");
    EXPECT_EQ(fs().write(f, "abcdefgh", 8), 5u);
    EXPECT_EQ(fs().write(f, "ij", 2), 0u);
    fs().close(f);
    EXPECT_EQ(tp.files.read_file("LOG.DAT"), "abcde");
}

// ---------------------------------------------------------------- flushing
// A sync hands the stream's buffer over at once, flushing on or off; the disk is the
// kernel's to prove, so here the results and what a reader sees before the close count.
TEST_F(FilesTest, SyncHandsTheDataOverAndSyncsTheDirectoryOfAPath) {
    tp.files.make_dir("TEXT");
    for (bool flushing : {true, false}) {
        SCOPED_TRACE(flushing ? "flushing" : "not flushing");
        auto host = platform::make_host_files();
        host->set_station_directory(tp.files.root());
        host->set_flushing(flushing);
        host->map_drive('D', tp.files.root() + "/missing");
        FileHandle f = host->open("TEXT\\NEW1", "w");
        ASSERT_NE(f, kNoFile);
        host->write(f, "line\n", 5);
        EXPECT_EQ(tp.files.read_file("TEXT/NEW1"), "");
        EXPECT_EQ(host->sync(f), 0);
        EXPECT_EQ(tp.files.read_file("TEXT/NEW1"), "line\r\n");
        EXPECT_EQ(host->sync_directory_of("TEXT\\NEW1"), 0);
        EXPECT_EQ(host->close(f), 0);
        EXPECT_EQ(host->sync(f), -1);
        EXPECT_EQ(host->sync_directory_of("E:\\X"), flushing ? -1 : 0);
        EXPECT_EQ(host->sync_directory_of("D:\\X"), flushing ? -1 : 0);
        host->remove("TEXT\\NEW1");
    }
}

// A refused sync leaves the host path and the reason for the sysop, until the next one.
TEST_F(FilesTest, ARefusedSyncKeepsThePathAndTheReason) {
    auto host = platform::make_host_files();
    host->set_station_directory(tp.files.root());
    host->map_drive('D', tp.files.root() + "/missing");
    EXPECT_STREQ(host->refusal(), "");
    EXPECT_EQ(host->sync_directory_of("D:\\X"), -1);
    EXPECT_EQ(std::string(host->refusal()), tp.files.root() + "/missing: " + std::strerror(ENOENT));
    host->map_drive('E', tp.files.root() + "/gone");
    EXPECT_EQ(host->sync_directory_of("E:\\X"), -1);
    EXPECT_EQ(std::string(host->refusal()), tp.files.root() + "/gone: " + std::strerror(ENOENT));
}

// A record taken back: the file ends where it is cut, through a handle still open.
TEST_F(FilesTest, TruncateCutsAnOpenFile) {
    tp.files.write_file("A.IDX", "0123456789");
    FileHandle f = fs().open("A.IDX", "r+b");
    ASSERT_NE(f, kNoFile);
    fs().seek(f, 0, Whence::end);
    fs().write(f, "ab", 2);
    EXPECT_EQ(fs().truncate(f, 4), 0);
    EXPECT_EQ(tp.files.read_file("A.IDX"), "0123");
    EXPECT_EQ(fs().close(f), 0);
    EXPECT_EQ(tp.files.read_file("A.IDX"), "0123");
    EXPECT_EQ(fs().truncate(f, 0), -1);
}

// What a power cut may leave: each change in flight alone or not at all, a directory's
// entries as a prefix of their changes; a sync makes a file's data durable, a directory
// sync its entries.
TEST_F(FilesTest, AJournalGivesTheImagesAPowerCutMayLeave) {
    using Image = test::DiskImage;
    tp.files.write_file("D/OLD", "old");
    test::DiskJournal journal;
    tp.files.keep_journal(&journal);
    FileHandle f = fs().open("D\\NEW", "wb");
    fs().write(f, "ab", 2);
    std::size_t after_write = journal.ops.size();
    EXPECT_EQ(fs().sync(f), 0);
    std::size_t after_sync = journal.ops.size();
    EXPECT_EQ(fs().sync_directory_of("D\\NEW"), 0);
    std::size_t after_directory = journal.ops.size();
    fs().close(f);
    fs().rename("D\\OLD", "D\\OLD.DLT");
    tp.files.keep_journal(nullptr);

    const Image old_only = {{"D/OLD", "old"}};
    const Image both = {{"D/NEW", "ab"}, {"D/OLD", "old"}};
    test::PowerCutReplay replay(journal);
    auto images_at = [&](std::size_t position) {
        while (replay.position() < position) replay.step();
        return replay.images();
    };
    EXPECT_EQ(images_at(after_write),
              (std::vector<Image>{old_only, {{"D/NEW", ""}, {"D/OLD", "old"}}, both}));
    EXPECT_EQ(images_at(after_sync), (std::vector<Image>{old_only, both}));
    EXPECT_EQ(images_at(after_directory), (std::vector<Image>{both}));
    EXPECT_EQ(images_at(journal.ops.size()),
              (std::vector<Image>{both, {{"D/NEW", "ab"}, {"D/OLD.DLT", "old"}}}));
}

}  // namespace
}  // namespace zorvik
