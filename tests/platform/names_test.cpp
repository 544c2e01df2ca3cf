// The host file layer's DOS paths and letter case: existing names found whatever their
// case and never made twice, paths kept inside the station directory, drive letters, and
// the names it knows following every change, the station's own and other programs'.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/files_fixture.hpp"

namespace zorvik {
namespace {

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
            EXPECT_EQ(fs().file_size(asked.c_str()), static_cast<long>(c.holds.size()));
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

}  // namespace
}  // namespace zorvik
