// The commit points: what each one asks the disk for, what a refusal comes to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.hpp"
#include "records/records.hpp"
#include "support/test_platform.hpp"

namespace zorvik {
namespace {

using namespace std::string_literals;

// Notes each flush the station asks for: "data" for a file's, "directory <path>" for the
// directory of a path.
class FlushLog : public test::ForwardingFiles {
  public:
    using ForwardingFiles::ForwardingFiles;
    int sync(platform::FileHandle f) override {
        flushes.push_back("data");
        return inner_.sync(f);
    }
    int sync_directory_of(const char* dos_path) override {
        flushes.push_back(std::string("directory ") + dos_path);
        return inner_.sync_directory_of(dos_path);
    }
    std::vector<std::string> flushes;
};

using Flushes = std::vector<std::string>;

constexpr const char* kRefusedFile = "\aFILE SYNC ERROR !\nIDX/TEST.IDX: Input/output error\n";

class CommitTest : public ::testing::Test {
  protected:
    test::TestPlatform platform_;
    FlushLog log_{platform_.files};

    void SetUp() override {
        reset_records_state();
        platform_.files.make_dir("IDX");
        platform_.door.files = &log_;
        platform_.install();
        board.index_file_name = "IDX\\TEST.IDX";
    }
    void TearDown() override { reset_records_state(); }

    std::string index() { return platform_.files.read_file("IDX/TEST.IDX"); }
    // The index holding `records` records, counted, open; the flushes so far forgotten.
    void open_index(int records_before) {
        platform_.files.write_file("IDX/TEST.IDX", std::string(256 * records_before, '1'));
        count_records();
        open_record_file("\a***99-1");
        log_.flushes.clear();
    }
    const std::string& console() { return platform_.console.transcript; }
};

// A directory is flushed only where a name in it may be new: the first record of an index
// (count_records created the file), never a later one or a rewrite.
TEST_F(CommitTest, ARecordFlushesItsDataAndTheDirectoryOnlyWithTheFirstRecordOfItsIndex) {
    struct Case {
        int records_before;
        std::int32_t r;
        Placement placement;
        Flushes expected;
    };
    const Case cases[] = {
        {0, 0, Placement::append, {"data", "directory IDX\\TEST.IDX"}},
        {1, 1, Placement::append, {"data"}},
        {2, 0, Placement::rewrite, {"data"}},
        {2, 1, Placement::rewrite, {"data"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records_before);
        open_index(c.records_before);
        user_record = UserRecord{};
        user_record.user_call = "JA1ABC";
        EXPECT_TRUE(store_record(RecordKind::user, c.r, c.placement));
        close_record_file();
        EXPECT_EQ(log_.flushes, c.expected);
        EXPECT_EQ(index().substr(256 * static_cast<std::size_t>(c.r) + 15, 7), "JA1ABC\0"s);
    }
    EXPECT_EQ(console(), "");
}

TEST_F(CommitTest, ARefusedRecordFlushIsReportedAndAnsweredFalse) {
    open_index(1);
    platform_.files.fail_sync_at(1);
    EXPECT_FALSE(store_record(RecordKind::board, 0, Placement::rewrite));
    close_record_file();
    EXPECT_EQ(console(), kRefusedFile);
}

// A new entry's record is stored, or the index is as before (a full disk may leave bytes
// after the last whole record, which no count includes).
TEST_F(CommitTest, ANewRecordIsStoredOrTakenBackAndTheIndexIsClosedAndCounted) {
    struct Case {
        const char* name;
        int sync_fails_at;
        long disk_room;
        bool stored;
        std::size_t size_after;
        const char* console;
    };
    const Case cases[] = {
        {"stored", 0, -1, true, 512, ""},
        {"refused", 1, -1, false, 256, kRefusedFile},
        {"no room", 0, 100, false, 356, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform_.console.transcript.clear();
        open_index(1);
        platform_.files.fail_sync_at(c.sync_fails_at);
        platform_.files.fill_disk_after(c.disk_room);
        mail_record = MailRecord{};
        mail_record.status = "1";
        EXPECT_EQ(add_record(RecordKind::mail, 2), c.stored);
        platform_.files.fill_disk_after(-1);
        EXPECT_EQ(records.shared_fp, platform::kNoFile);
        EXPECT_EQ(platform_.files.open_files(), 0);
        EXPECT_EQ(records.record_count, c.stored ? 2 : 1);
        EXPECT_EQ(index().size(), c.size_after);
        EXPECT_EQ(console(), c.console);
    }
}

TEST_F(CommitTest, ATextFlushesItsDirectoryOnlyWhenItsNameIsItsOwnAndIsClosed) {
    struct Case {
        TextName name;
        int sync_fails_at;
        bool stored;
        Flushes expected;
    };
    const Case cases[] = {
        {TextName::created, 0, true, {"data", "directory IDX\\TEXT1"}},
        {TextName::renamed_later, 0, true, {"data"}},
        {TextName::created, 1, false, {"data"}},
    };
    for (const Case& c : cases) {
        platform_.console.transcript.clear();
        log_.flushes.clear();
        platform::FileHandle f = platform::files().open("IDX\\TEXT1", "w");
        ASSERT_NE(f, platform::kNoFile);
        platform::file_puts(f, "body\n");
        platform_.files.fail_sync_at(c.sync_fails_at);
        EXPECT_EQ(store_text(f, "IDX\\TEXT1", c.name), c.stored);
        EXPECT_EQ(platform_.files.open_files(), 0);
        EXPECT_EQ(log_.flushes, c.expected);
        EXPECT_EQ(platform_.files.read_file("IDX/TEXT1"), "body\r\n");
        EXPECT_EQ(console(),
                  c.stored ? "" : "\aFILE SYNC ERROR !\nIDX/TEXT1: Input/output error\n");
    }
}

TEST_F(CommitTest, ANameChangeFlushesTheDirectoryOnceItIsMade) {
    platform_.files.write_file("IDX/A", "a");
    platform_.files.write_file("IDX/TAKEN", "t");
    EXPECT_EQ(commit_rename("IDX\\A", "IDX\\TAKEN"), NameChange::not_made);
    EXPECT_EQ(commit_removal("IDX\\NONE"), NameChange::not_made);
    EXPECT_EQ(log_.flushes, Flushes{});

    EXPECT_EQ(commit_rename("IDX\\A", "IDX\\A.DLT"), NameChange::stored);
    EXPECT_EQ(commit_removal("IDX\\TAKEN"), NameChange::stored);
    EXPECT_EQ(log_.flushes, (Flushes{"directory IDX\\A.DLT", "directory IDX\\TAKEN"}));
    EXPECT_TRUE(platform_.files.has_file("IDX/A.DLT"));
    EXPECT_FALSE(platform_.files.has_file("IDX/TAKEN"));
    EXPECT_EQ(console(), "");

    platform_.files.fail_sync_directory_at(1);
    EXPECT_EQ(commit_rename("IDX\\A.DLT", "IDX\\A"), NameChange::refused);
    EXPECT_TRUE(platform_.files.has_file("IDX/A"));
    EXPECT_EQ(console(), "\aFILE SYNC ERROR !\nIDX: Input/output error\n");
}

}  // namespace
}  // namespace zorvik
