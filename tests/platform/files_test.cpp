// The host file layer: DOS text mode byte for byte, versions, renames that never
// replace, flushing, and the test doubles' fault injection (DOS paths and letter case are
// in names_test.cpp).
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

#include "platform/files_fixture.hpp"

namespace zorvik {
namespace {

// ---------------------------------------------------------------- text mode
TEST_F(FilesTest, TextModeWritesCrLfAndCountsTheCallersBytes) {
    // The caller hands over 8 bytes, and 3 of them are LF, so 11 are stored while the count stays
    // at 8.
    EXPECT_EQ(write_all("T.TXT", "w", "abc\n\nde\n"), 8u);
    EXPECT_EQ(tp.files.read_file("T.TXT"), "abc\r\n\r\nde\r\n");
    EXPECT_EQ(write_all("T.TXT", "a", "f\n"), 2u);
    EXPECT_EQ(tp.files.read_file("T.TXT"), "abc\r\n\r\nde\r\nf\r\n");
}

TEST_F(FilesTest, TextModeReadsCrLfAsLfAndKeepsALoneCr) {
    // A CR is dropped where an LF follows it directly. In "\r\r\n" the first CR therefore stays
    // and the second goes, and a CR at the very end of the file is kept. The byte 0x1A is plain
    // data, not an end of file.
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
        // A failing case prints its input with CR and LF escaped, as the raw bytes would garble
        // the message.
        EXPECT_EQ(read_all("R.TXT", "r"), c.read) << testing::PrintToString(c.disk);
        EXPECT_EQ(read_all("R.TXT", "rb"), c.disk);
    }
}

// "p": a file for its owner alone, whether it is created or was there, in either mode.
TEST_F(FilesTest, AnOwnersFileIsCreatedAndMadeOwnerOnly) {
    // Asks the host for the permission bits alone; the mask 0777 removes the file type from
    // st_mode.
    auto mode_of = [this](const std::string& name) {
        struct stat st {};
        EXPECT_EQ(::stat((tp.files.root() + "/" + name).c_str(), &st), 0);
        return st.st_mode & 0777;
    };
    // With a umask of 0 the modes asked for at creation are seen unchanged: 0666 for an ordinary
    // file, 0600 with "p". The umask belongs to the whole process, so the old value is put back
    // before the checks.
    const mode_t kept = ::umask(0);
    EXPECT_EQ(write_all("NEW.DEF", "wp", "k\n"), 2u);
    tp.files.write_file("OLD.DEF", "was 0666\r\n");
    EXPECT_EQ(mode_of("OLD.DEF"), 0666u);
    // This file exists with 0666, so a mode given at creation would have no effect on it; the open
    // has to tighten the permissions of what is already there.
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
    // CR and LF both pass unchanged and all 5 bytes count, although the text ends in a CR LF pair.
    EXPECT_EQ(write_all("B.DAT", "wb", "a\nb\r\n"), 5u);
    EXPECT_EQ(tp.files.read_file("B.DAT"), "a\nb\r\n");
}

TEST_F(FilesTest, TextRoundTripIsByteExactOnDisk) {
    // Translation may touch LF and CR alone. The Shift-JIS bytes, among them the 0x5C that would
    // be a backslash on its own, must come back as they were written.
    std::string body = "\x82\xA0\x82\xA2\n\x83\x5C\x95\x5C\n\n";  // 0x5C second bytes
    write_all("RT.TXT", "wt", body);
    EXPECT_EQ(tp.files.read_file("RT.TXT"), "\x82\xA0\x82\xA2\r\n\x83\x5C\x95\x5C\r\n\r\n");
    EXPECT_EQ(read_all("RT.TXT", "rt"), body);
}

TEST_F(FilesTest, SeekAndTellAreRawByteOffsets) {
    // The raw offsets are a 0, b 1, CR 2, LF 3, c 4, d 5, CR 6 and x 7, which the positions below
    // refer to.
    tp.files.write_file("S.TXT", "ab\r\ncd\rx");
    FileHandle f = fs().open("S.TXT", "r");
    char buf[8] = {};
    EXPECT_EQ(fs().read(f, buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "ab\n");
    // Three characters were returned but four raw bytes used up, because CR LF came back as one
    // LF. A position from tell() is thus fit for seek(), but is not a count of characters read.
    EXPECT_EQ(fs().tell(f), 4);
    EXPECT_EQ(fs().read(f, buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "cd\r");
    EXPECT_EQ(fs().tell(f), 7);  // the byte looked at after the CR is not consumed
    // One byte before the end is raw offset 7, the 'x'. The byte seen ahead after the CR must not
    // be handed out a second time after this seek.
    EXPECT_EQ(fs().seek(f, -1, Whence::end), 0);
    EXPECT_EQ(fs().read(f, buf, 8), 1u);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(fs().seek(f, 2, Whence::set), 0);
    // The offset is added to the raw position, 2 + 2 = 4, with no regard to the CR LF pair that
    // lies between.
    EXPECT_EQ(fs().seek(f, 2, Whence::current), 0);
    EXPECT_EQ(fs().tell(f), 4);
    // A target before the start of the file is refused with -1.
    EXPECT_EQ(fs().seek(f, -10, Whence::set), -1);
    fs().close(f);
}

// Standard C streams need a seek or flush between a read and a write on the same update stream.
// Callers of this layer need not provide one, so the switch has to be handled beneath them.
TEST_F(FilesTest, ReadAndWriteMayAlternateWithoutASeek) {
    tp.files.write_file("U.IDX", "abcdef");
    FileHandle f = fs().open("U.IDX", "r+b");
    char buf[2];
    fs().read(f, buf, 2);
    // The read of 2 bytes leaves the position at 2, so "XY" replaces "cd" and the next read starts
    // at offset 4 with 'e'.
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
    // The seek and the read have left the position at 2, but in append mode the write goes behind
    // the "4". The mode has no "b", so the LF is stored as CR LF.
    fs().write(f, "5\n", 2);
    fs().close(f);
    EXPECT_EQ(tp.files.read_file("L.DAT"), "12345\r\n");
}

TEST_F(FilesTest, ModesOpenCreateAndRefuseAsFopenDoes) {
    EXPECT_EQ(fs().open("MISSING.TXT", "r"), kNoFile);
    EXPECT_EQ(fs().open("MISSING.TXT", "r+"), kNoFile);
    // An unknown first letter, an unknown letter after a valid one and an empty mode are each
    // refused, before X.TXT could be created.
    EXPECT_EQ(fs().open("X.TXT", "q"), kNoFile);
    EXPECT_EQ(fs().open("X.TXT", "rz"), kNoFile);
    EXPECT_EQ(fs().open("X.TXT", ""), kNoFile);
    tp.files.make_dir("DIR");
    // On Linux plain fopen() opens a directory for reading without complaint, so this refusal goes
    // beyond what the C library gives.
    EXPECT_EQ(fs().open("DIR", "r"), kNoFile);
    tp.files.write_file("OLD.TXT", "old");
    // Mode "w" empties the file first: the one byte written replaces all three of "old" and leaves
    // no tail.
    write_all("OLD.TXT", "w", "n");
    EXPECT_EQ(tp.files.read_file("OLD.TXT"), "n");
    FileHandle f = fs().open("OLD.TXT", "r");
    EXPECT_EQ(fs().write(f, "z", 1), 0u);  // read-only
    fs().close(f);
    f = fs().open("NEW.TXT", "a+");
    EXPECT_NE(f, kNoFile);
    EXPECT_EQ(fs().close(f), 0);
    // A handle is dead after its close. A second close gives -1 and a read gives 0 bytes, which is
    // why the handle variable itself can stand in as the buffer below.
    EXPECT_EQ(fs().close(f), -1);
    EXPECT_EQ(fs().read(f, &f, 1), 0u);
    EXPECT_EQ(tp.files.open_files(), 0);
}

TEST_F(FilesTest, CloseAllClosesAndFlushesEveryFile) {
    FileHandle a = fs().open("A.TXT", "w"), b = fs().open("B.TXT", "w");
    fs().write(a, "a\n", 2);
    fs().write(b, "b", 1);
    EXPECT_EQ(tp.files.open_files(), 2);
    // The data is read from disk right after this call, so close_all() must write out what the
    // streams still hold and not merely drop the handles.
    fs().close_all();
    EXPECT_EQ(tp.files.open_files(), 0);
    EXPECT_EQ(tp.files.read_file("A.TXT"), "a\r\n");
    EXPECT_EQ(tp.files.read_file("B.TXT"), "b");
}

// A version stands for what the file holds: the same while nothing changes it, another
// after a write through the layer (still in its buffer when asked), another program's
// append or a file put in its place; settled once the clock has passed its last change.
TEST_F(FilesTest, AFilesVersionChangesWithItsContentsAndSettlesAfterATick) {
    // version() is asked of a HostFiles object here, so the test builds its own over the same
    // directory as the fixture.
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
    // Asking is not a change: two questions in a row give the same version.
    EXPECT_TRUE(platform::same_version(first, host->version(f)));

    ASSERT_EQ(host->seek(f, 0, Whence::set), 0);
    // One byte is overwritten and the size stays at 512, so the length alone could not show the
    // change.
    ASSERT_EQ(host->write(f, "w", 1), 1u);
    const platform::FileVersion written = host->version(f);
    EXPECT_FALSE(platform::same_version(first, written));
    // The new byte can be read from disk while the file is still open, with no sync or close
    // before it: the version describes data that has been handed over, not a buffer.
    EXPECT_EQ(tp.files.read_file("IDX/USER.IDX")[0], 'w');

    wait_for_file_system_tick(path);
    const platform::FileVersion settled = host->version(f);
    EXPECT_TRUE(settled.settled);
    // The handle stays open while the same file is rewritten from outside, so its next version has
    // to come from the file's present state and not from what the handle itself wrote.
    tp.files.write_file("IDX/USER.IDX", std::string(768, 'x'));  // in place, longer
    EXPECT_FALSE(platform::same_version(settled, host->version(f)));
    host->close(f);

    f = host->open("IDX\\USER.IDX", "r+b");
    const platform::FileVersion reopened = host->version(f);
    // The open handle f follows the file to its new name. The file then put in its place has the
    // same 768 bytes, so path, length and contents all agree, and the versions must still differ
    // because it is another file.
    std::filesystem::rename(path, path + ".OLD");
    tp.files.write_file("IDX/USER.IDX", std::string(768, 'x'));
    const FileHandle g = host->open("IDX\\USER.IDX", "r+b");
    EXPECT_FALSE(platform::same_version(reopened, host->version(g)));
    host->close(g);
    host->close(f);
    EXPECT_FALSE(host->version(f).known);
    // Two unknown versions do not count as the same, so code that compares versions to decide
    // whether kept data still holds cannot take "not known" for "not changed".
    EXPECT_FALSE(platform::same_version(platform::FileVersion{}, platform::FileVersion{}));
}

// ---------------------------------------------------------------- rename
TEST_F(FilesTest, RenameMovesAFile) {
    tp.files.write_file("BOARD/0001.TXT", "body");
    // The source is found in another case, while the new name, which does not exist yet, is stored
    // as it was given.
    EXPECT_EQ(fs().rename("board\\0001.txt", "BOARD\\0001.DLT"), 0);
    EXPECT_FALSE(tp.files.has_file("BOARD/0001.TXT"));
    EXPECT_EQ(tp.files.read_file("BOARD/0001.DLT"), "body");
}

TEST_F(FilesTest, RenameNeverReplacesAnExistingTarget) {
    tp.files.write_file("0001.TXT", "new");
    tp.files.write_file("0001.DLT", "kept");
    // POSIX rename() replaces an existing target without a word, so the layer has to refuse here.
    // Both files must keep their contents.
    EXPECT_EQ(fs().rename("0001.TXT", "0001.DLT"), -1);
    // No file has exactly this spelling on the host, so a check for the exact name alone would let
    // the rename through and leave two files with one DOS name.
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
    // The count starts at this call and covers a single failure: the next open succeeds, the
    // second fails and the third succeeds again.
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
    // The injected failure happens before anything is moved, so the file is still there under its
    // old name and the second attempt can succeed.
    EXPECT_EQ(fs().rename("F.TXT", "G.TXT"), -1);
    EXPECT_TRUE(tp.files.has_file("F.TXT"));
    EXPECT_EQ(fs().rename("F.TXT", "G.TXT"), 0);
}

TEST_F(FilesTest, AFullDiskWritesNothingMore) {
    // The limit is in bytes. The first write is cut to 5 of its 8 bytes and says so in its count,
    // the next one gets none, and what was already written stays in the file.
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
        // D leads to a directory that does not exist and E is not mapped at all, two ways for a
        // directory sync to have nothing to work on.
        host->map_drive('D', tp.files.root() + "/missing");
        FileHandle f = host->open("TEXT\\NEW1", "w");
        ASSERT_NE(f, kNoFile);
        host->write(f, "line\n", 5);
        // The 5 bytes are still in the stream's buffer, so a reader sees an empty file. This makes
        // the check after sync() prove that the sync moved them.
        EXPECT_EQ(tp.files.read_file("TEXT/NEW1"), "");
        EXPECT_EQ(host->sync(f), 0);
        EXPECT_EQ(tp.files.read_file("TEXT/NEW1"), "line\r\n");
        EXPECT_EQ(host->sync_directory_of("TEXT\\NEW1"), 0);
        EXPECT_EQ(host->close(f), 0);
        EXPECT_EQ(host->sync(f), -1);
        // With flushing on, the directory must be reached and its absence is an error. With it
        // off, the call reports 0 without needing the directory, so a station that does not flush
        // is not stopped by it.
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
