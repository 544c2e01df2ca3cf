/*
 * Checks the fixed 256-byte records of the user, mail, sent and board indexes byte by byte against
 * images built by hand, and the search for a caller's call sign. The record functions work on
 * global buffers and one shared file handle, so a test fills a buffer or plants a file, has
 * count_records() create or measure the index, and then reads or writes between open_record_file()
 * and close_record_file(). Record numbers start at 0, and a write at the count appends.
 * find_user_call() instead answers from 1, with 0 for no match. The later tests cover what is kept
 * in memory: blocks of records while the file is open, and call signs from one open to the next.
 */
#include "records/records.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/core.hpp"
#include "support/station_fixture.hpp"
#include "support/test_platform.hpp"

namespace zorvik {
namespace {

using test::run_to_end;

// A record image built by hand: zeros with texts at their offsets.
struct Image {
    std::string bytes = std::string(256, '\0');
    // Overwrites as many bytes as the text has, so the image stays at 256 as long as the text ends
    // inside it. It returns the image itself so that calls can be chained, and adds no terminator:
    // the zeros already there serve as one.
    Image& put(int offset, const std::string& text) {
        bytes.replace(static_cast<std::size_t>(offset), text.size(), text);
        return *this;
    }
};

class RecordsTest : public ::testing::Test {
  protected:
    test::TestPlatform platform_;

    // The buffers and the count are globals, so they are reset before and after each test to keep
    // one test's fields out of the next. The index is named with a DOS backslash, while file() and
    // set_file() reach the same file with a forward slash.
    void SetUp() override {
        reset_records_state();
        platform_.files.make_dir("IDX");
        board.index_file_name = "IDX\\TEST.IDX";
    }
    void TearDown() override { reset_records_state(); }

    std::string file() { return platform_.files.read_file("IDX/TEST.IDX"); }
    void set_file(const std::string& bytes) { platform_.files.write_file("IDX/TEST.IDX", bytes); }

    // The record functions take no file argument: they use the shared handle, so they must run
    // inside f. Leaving it closes the file, and a second call sees it as newly opened.
    template <typename F>
    void with_file_open(F f) {
        open_record_file("\a***99-1");
        f();
        close_record_file();
    }
};

TEST_F(RecordsTest, CountCreatesAMissingIndexEmpty) {
    // A stale count, to show that count_records() replaces it and does not add to it.
    records.record_count = 7;
    count_records();
    EXPECT_EQ(records.record_count, 0);
    EXPECT_TRUE(platform_.files.has_file("IDX/TEST.IDX"));
    EXPECT_EQ(file(), "");
    // The handle used to create the file is closed again, so open_record_file() has to follow
    // before any record is read.
    EXPECT_EQ(platform_.files.open_files(), 0);
}

TEST_F(RecordsTest, CountIgnoresAPartialRecordAtTheEnd) {
    // 600 bytes are two whole records and 88 bytes more, and the remainder is not counted.
    set_file(std::string(600, 'x'));
    count_records();
    EXPECT_EQ(records.record_count, 2);
}

TEST_F(RecordsTest, CountThatCanNeitherOpenNorCreateIsFatalWithThePath) {
    // The directory does not exist, so the attempt to create the index fails as well as the
    // attempt to open it.
    board.index_file_name = "NODIR\\TEST.IDX";
    test::RunEnded end = run_to_end([] { count_records(); });
    EXPECT_EQ(end.program, "reset.com");
    std::string bells(22, '\a');
    EXPECT_NE(platform_.console.transcript.find(bells + "***09-63\nindex_file_name="),
              std::string::npos);
    EXPECT_NE(platform_.console.transcript.find("index_file_name=NODIR\\TEST.IDX"),
              std::string::npos);
}

// The buffers hold UTF-8 and the file Shift-JIS: the four characters of the name take 8 bytes from
// offset 25. Fields that are shorter than their space are followed by zeros, which the whole-image
// comparison checks too.
TEST_F(RecordsTest, UserRecordHasTheDosLayout) {
    UserRecord& u = user_record;
    u.user_flag = "1";
    u.user_number = "12";
    u.entry_date = "96/01/02";
    u.user_call = "JA1AB\n";  // a DOS record of a five-character caller
    u.user_name = "山田太郎";
    u.user_address = "東京都";
    u.last_date = "96/02/03";
    u.last_time = "12:34:56";
    u.access_count = "99999";
    u.macro_flag = "Y";
    u.macro_text = "RN,L5*";
    // Creates the empty index, which the open that follows needs.
    count_records();
    with_file_open([] { write_user_record(0); });

    Image expected;
    expected.put(0, "1")
        .put(1, "12")
        .put(7, "96/01/02")
        .put(15, "JA1AB\n")
        .put(25, "\x8E\x52\x93\x63\x91\xBE\x98\x59")
        .put(55, "\x93\x8C\x8B\x9E\x93\x73")
        .put(105, "96/02/03")
        .put(113, "12:34:56")
        .put(121, "99999")
        .put(126, "Y")
        .put(127, "RN,L5*");
    EXPECT_EQ(file(), expected.bytes);
}

TEST_F(RecordsTest, FullWidthTextsHaveNoTerminatorAndReadBackWhole) {
    // Exactly as long as their fields: the name fills bytes 25 to 54 and the address 55 to 104, so
    // no room is left for a terminator and the width alone ends the text.
    std::string name(30, 'N'), address(50, 'A'), subject(40, 'S');
    user_record = UserRecord{};
    user_record.user_name = name.c_str();
    user_record.user_address = address.c_str();
    user_record.user_flag = "1";
    count_records();
    with_file_open([] { write_user_record(0); });
    std::string bytes = file();
    EXPECT_EQ(bytes.substr(25, 30), name);
    EXPECT_EQ(bytes.substr(55, 50), address);
    EXPECT_EQ(bytes[105], '\0');

    // Emptied so that the values compared below must come from the file.
    user_record = UserRecord{};
    with_file_open([] { read_user_record(0); });
    EXPECT_EQ(std::string(user_record.user_name.c_str()), name);
    EXPECT_EQ(std::string(user_record.user_address.c_str()), address);
}

// The texts with a zero byte inside are built with explicit lengths, since a plain literal would
// lose the part after it, which is the part under test.
TEST_F(RecordsTest, BytesAfterATerminatorAreIgnored) {
    Image image;
    image.put(0, "1")
        .put(1, std::string("3\0XXXX", 6))
        .put(15, std::string("JR2XYZ\0GARB", 10))
        .put(25, std::string("Taro\0garbage after the end", 27))
        .put(127, std::string(50, 'M'));  // a full macro field: taken as 50 bytes
    set_file(image.bytes);
    with_file_open([] { read_user_record(0); });
    EXPECT_EQ(user_record.user_number, "3");
    EXPECT_EQ(user_record.user_call, "JR2XYZ");
    EXPECT_EQ(user_record.user_name, "Taro");
    EXPECT_EQ(std::string(user_record.macro_text.c_str()), std::string(50, 'M'));
}

TEST_F(RecordsTest, UserKeyReadLeavesTheOtherFieldsAlone) {
    // The stored name differs from the one in the buffer, so a key read that also took the name
    // would show.
    set_file(Image().put(0, "0").put(15, "JA1ABC").put(25, "FILE NAME").bytes);
    user_record.user_name = "kept name";
    user_record.access_count = "42";
    with_file_open([] { read_user_key(0); });
    EXPECT_EQ(user_record.user_flag, "0");
    EXPECT_EQ(user_record.user_call, "JA1ABC");
    EXPECT_EQ(user_record.user_name, "kept name");
    EXPECT_EQ(user_record.access_count, "42");
}

TEST_F(RecordsTest, ReadingBeyondTheEndLeavesTheBuffers) {
    set_file(Image().put(0, "1").bytes);
    user_record.user_name = "before";
    mail_record.subject = "mail before";
    sent_record.to_call = "JA1ABC";
    board_record.status = "1";
    board_record.subject = "board before";
    board_record.reserved = "";
    with_file_open([] {
        read_user_record(5);
        read_mail_record(5);
        read_sent_record(5);
        read_board_record(5);
    });
    EXPECT_EQ(user_record.user_name, "before");
    EXPECT_EQ(mail_record.subject, "mail before");
    EXPECT_EQ(sent_record.to_call, "JA1ABC");
    EXPECT_EQ(board_record.status, "1");
    // The board read differs from the other three: past the end it leaves the subject blank and
    // keeps the status. A status of "1" is therefore no proof that a record was read.
    EXPECT_TRUE(board_record.subject.empty());
}

TEST_F(RecordsTest, WritingAtTheCountAppendsOneRecord) {
    // 512 bytes are records 0 and 1, so the count of 2 is also the number of the next record,
    // which starts at byte 512.
    set_file(std::string(512, 'x'));
    count_records();
    ASSERT_EQ(records.record_count, 2);
    board_record = BoardRecord{};
    board_record.status = "1";
    with_file_open([] { write_board_record(records.record_count); });
    EXPECT_EQ(file().size(), 768u);
    EXPECT_EQ(file().substr(512), Image().put(0, "1").bytes);
}

// Records are read in blocks of 256: a walk over an index longer than a block, which
// writes read counts back and appends while the file is open, sees the file as it is.
TEST_F(RecordsTest, BlockReadsFollowTheWritesOnTheOpenFile) {
    std::string bytes;
    for (int n = 0; n < 600; ++n) {
        bytes += Image()
                     .put(0, "1")
                     .put(1, std::to_string(n + 1))
                     .put(29, "Subject " + std::to_string(n))
                     .put(80, "   0")
                     .bytes;
    }
    // The subject starts at offset 29, so a record cut at 40 bytes still has 11 bytes of it, and
    // nothing of the read count at offset 80.
    bytes += Image().put(0, "1").put(29, "Torn subject of a record").bytes.substr(0, 40);
    set_file(bytes);
    BoardRecord& b = board_record;
    with_file_open([&] {
        // Both sides of the block edges at 256 and 512, the last whole record, and then a step
        // back to the first block.
        for (int r : {255, 256, 511, 512, 599, 0}) {
            read_board_record(r);
            EXPECT_EQ(std::string(b.subject.c_str()), "Subject " + std::to_string(r)) << r;
        }
        // The torn record at the end holds the bytes there are.
        read_board_record(600);
        EXPECT_EQ(b.subject, "Torn subjec");
        EXPECT_EQ(b.read_count, "");

        read_board_record(3);
        b.read_count = "   1";
        write_board_record(3);
        // Record 4 overwrites the buffer, so the count seen next comes from a real read of record
        // 3. Its block was first read before the write, so the write must have reached the block
        // or made it be read again.
        read_board_record(4);
        read_board_record(3);
        EXPECT_EQ(b.read_count, "   1");
        // From the file again, once another block was read in between.
        read_board_record(300);
        read_board_record(3);
        EXPECT_EQ(b.read_count, "   1");

        // Loads the other fields for the two writes below, which is why record 600 shows a read
        // count of "   0" that the test never sets on it.
        read_board_record(598);
        b.subject = "Appended";
        // Record 600 is where the torn bytes lie. The write covers them with a whole record, and
        // 601 then follows at a proper record boundary.
        write_board_record(600);
        read_board_record(600);
        EXPECT_EQ(b.subject, "Appended");
        EXPECT_EQ(b.read_count, "   0");
        write_board_record(601);
        read_board_record(601);
        EXPECT_EQ(b.subject, "Appended");
    });
    // Records 0 to 601: the 600 planted, the torn one made whole and one appended.
    EXPECT_EQ(file().size(), 602u * 256);
    EXPECT_EQ(file().substr(3 * 256 + 80, 4), "   1");

    // Another program's change shows at the next open.
    std::string changed = file();
    // "Subject 5" also has 9 characters, so the change keeps the length of the file and the place
    // of each record.
    changed.replace(5 * 256 + 29, 9, "Rewritten");
    set_file(changed);
    with_file_open([&] { read_board_record(5); });
    EXPECT_EQ(b.subject, "Rewritten");
}

TEST_F(RecordsTest, BoardRecordLayoutAndPartialHeadRead) {
    BoardRecord& b = board_record;
    b.status = "1";
    b.number = "000042";
    b.date = "96/03/04";
    b.time = "01:02:03";
    b.from_call = "JA1ABC";
    b.subject = "ＴＩＴＬＥ";
    b.size = "1234";
    b.fixed_one = "1";
    b.read_count = "   7";
    count_records();
    with_file_open([] { write_board_record(0); });
    Image expected;
    expected.put(0, "1")
        .put(1, "000042")
        .put(7, "96/03/04")
        .put(15, "01:02:03")
        .put(23, "JA1ABC")
        .put(29, "\x82\x73\x82\x68\x82\x73\x82\x6B\x82\x64")
        .put(69, "1234")
        .put(75, "1")
        .put(80, "   7");
    EXPECT_EQ(file(), expected.bytes);

    // Blanks the fields but leaves the status, so code that reuses the buffer must set the status
    // itself.
    clear_board_fields();
    EXPECT_TRUE(b.number.empty() && b.read_count.empty() && b.subject.empty());
    EXPECT_EQ(b.status, "1");
    // Values unlike those in the file: the head read must replace the status and must not touch
    // the date.
    b.status = "0";
    b.date = "kept";
    with_file_open([] { read_board_head(0); });
    EXPECT_EQ(b.status, "1");
    EXPECT_EQ(b.subject, "ＴＩＴＬＥ");
    EXPECT_EQ(b.date, "kept");
    with_file_open([] { read_board_record(0); });
    EXPECT_EQ(b.read_count, "   7");
    EXPECT_EQ(b.number, "000042");
}

TEST_F(RecordsTest, MailAndSentRecordLayouts) {
    MailRecord& m = mail_record;
    m.status = "1";
    m.number = "12";
    m.date = "96/05/06";
    m.from_call = "JA1ABC";
    m.subject = "hello";
    m.size = "100";
    m.read_count = "1";
    m.time = "07:08:09";
    m.fixed_one = "1";
    count_records();
    with_file_open([] { write_mail_record(0); });
    EXPECT_EQ(file(), Image()
                          .put(0, "1")
                          .put(1, "12")
                          .put(4, "96/05/06")
                          .put(12, "JA1ABC")
                          .put(18, "hello")
                          .put(58, "100")
                          .put(64, "1")
                          .put(68, "07:08:09")
                          .put(76, "1")
                          .bytes);

    SentRecord& s = sent_record;
    s.status = "1";
    s.date = "96/05/06";
    s.time = "07:08:09";
    s.to_call = "JR2XYZ";
    s.subject = "re";
    s.size = "50";
    s.read_count = "0";
    s.read_date = "96/05/07";
    s.read_time = "10:11:12";
    // Written over the mail record in the same 256 bytes. The whole image is compared, so
    // leftovers would show: the mail time covered offsets 70 to 72, which must now be zero.
    with_file_open([] { write_sent_record(0); });
    EXPECT_EQ(file(), Image()
                          .put(0, "1")
                          .put(1, "96/05/06")
                          .put(9, "07:08:09")
                          .put(17, "JR2XYZ")
                          .put(23, "re")
                          .put(63, "50")
                          .put(69, "0")
                          .put(73, "96/05/07")
                          .put(81, "10:11:12")
                          .bytes);
    sent_record = SentRecord{};
    mail_record = MailRecord{};
    with_file_open([] {
        read_sent_record(0);
        read_mail_record(0);
    });
    EXPECT_EQ(s.read_time, "10:11:12");
    EXPECT_EQ(s.to_call, "JR2XYZ");
    // The same bytes seen as a mail record.
    EXPECT_EQ(m.number, "96/");
}

TEST_F(RecordsTest, AFailingSeekIsFatalWithTheCodeOfTheFirstField) {
    struct Case {
        void (*operation)(std::int32_t);
        const char* code;
    };
    // The code does not always name one operation: reading a board record and writing a user
    // record both give 09-98.
    const Case cases[] = {
        {write_board_record, "\a***09-86"}, {read_board_record, "\a***09-98"},
        {write_user_record, "\a***09-98"},  {read_user_key, "9 !"},
        {write_mail_record, "9 !"},         {read_sent_record, "9 !"},
    };
    set_file(std::string(256, '\0'));
    for (const Case& c : cases) {
        // The transcript grows from case to case, and an earlier code left in it would satisfy the
        // search below.
        platform_.console.transcript.clear();
        open_record_file("\a***99-1");
        // Set after the open, so that the seek that fails is the operation's own.
        platform_.files.fail_seek_at(1);
        test::RunEnded end = run_to_end([&] { c.operation(0); });
        // Stands outside the lambda because the operation ends the program there, and the next
        // case needs the file closed.
        close_record_file();
        EXPECT_EQ(end.program, "reset.com") << c.code;
        EXPECT_NE(platform_.console.transcript.find(c.code), std::string::npos) << c.code;
        // After a failed seek the write operations must not go on, or they would write at whatever
        // position the file had.
        EXPECT_EQ(file(), std::string(256, '\0')) << c.code;
    }
}

// The log-in's search compares the call-sign field where it lies in the block: the same
// call signs match as when each record's field is read and cut by stored_call.
TEST_F(RecordsTest, AUserIsFoundByTheCallSignItsRecordStores) {
    // The call sign JA1AB is stored twice, as records 1 and 4, and the search gives the first.
    // "JH3Q" finds nothing although JH3QQ starts with it: the whole stored call sign has to match.
    std::string index;
    for (const char* call : {"JA1AB\n", "JA1ABCDEF", "JR2XYZ", "JA1AB", "JH3QQ"})
        index += Image().put(0, "1").put(15, call).bytes;
    set_file(index);
    const std::pair<const char*, std::int32_t> cases[] = {
        {"JA1AB", 1},      // the line feed ends the stored call sign
        {"JA1ABC", 2},     // six characters of a longer field
        {"JA1ABCXYZ", 2},  // and of a longer caller's
        {"JR2XYZ", 3},    {"JH3QQ", 5}, {"JH3Q", 0}, {"JA1ABD", 0}, {"", 0},
    };
    for (const auto& [call, expected] : cases) {
        // A value the search never gives in these cases, so a search that did not run cannot pass
        // for "not found".
        std::int32_t found = -1;
        count_records();
        with_file_open([&] { found = find_user_call(call); });
        EXPECT_EQ(found, expected) << call;
    }
}

// Counts the positioned reads of the index; with `frozen` its version never changes, as
// when another program's change falls within the tick of the file system's clock.
class CountingFiles : public test::ForwardingFiles {
  public:
    using ForwardingFiles::ForwardingFiles;
    long read_at(platform::FileHandle f, long offset, void* buf, std::size_t n) override {
        ++reads;
        return inner_.read_at(f, offset, buf, n);
    }
    // Until a test stores a known version in frozen, the real version is passed on. From then on
    // the file looks unchanged, whatever is written to it.
    platform::FileVersion version(platform::FileHandle f) override {
        if (!frozen.known) return inner_.version(f);
        return frozen;
    }
    int reads = 0;
    platform::FileVersion frozen;
};

std::string user_image(const std::string& call) {
    return Image().put(0, "1").put(15, call).bytes;
}

// A log-in over an index it has walked before compares the call signs it remembers and
// reads back only the record it found; the station's own writes keep them, another
// program's change starts them over, and a remembered record the file contradicts sends
// the walk back to the disk.
TEST_F(RecordsTest, ALogInRemembersTheCallSignsOfTheIndexWhileNothingElseChangesIt) {
    std::string index;
    // U10000 to U10599, all six characters long, so a call sign can later be exchanged in place
    // and its record number n is found as n + 1.
    for (int n = 0; n < 600; ++n) index += user_image("U" + std::to_string(10000 + n));
    set_file(index);
    CountingFiles counting(platform_.files);
    platform_.door.files = &counting;
    platform_.install();
    // Counts the reads of one log-in from zero. Each search opens and closes the index anew, so
    // whatever saves reads has to outlive the open file.
    auto find = [&](const char* call) {
        std::int32_t found = -1;
        counting.reads = 0;
        count_records();
        with_file_open([&] { found = find_user_call(call); });
        return found;
    };
    EXPECT_EQ(find("U10599"), 600);
    EXPECT_EQ(counting.reads, 3);  // the whole index, a block at a time
    const std::pair<const char*, std::int32_t> known[] = {
        {"U10599", 600}, {"U10000", 1}, {"U10300", 301}, {"JA1NEW", 0}};
    for (const auto& [call, expected] : known) {
        EXPECT_EQ(find(call), expected) << call;
        // One read confirms a record found in memory. A call sign that is not remembered costs
        // none, so a new caller is turned down without touching the records.
        EXPECT_EQ(counting.reads, expected ? 1 : 0) << call;
    }

    with_file_open([] {
        user_record = UserRecord{};
        user_record.user_flag = "1";
        user_record.user_call = "JA1NEW";
        // 600 is the record count, so this appends; the write to record 5 below changes a record
        // in place. Both must update the remembered call signs, since the searches that follow may
        // read no more than the record found.
        write_user_record(600);  // a registration
        read_user_record(5);
        user_record.user_call = "JA1CHG";
        write_user_record(5);
    });
    for (const auto& [call, expected] :
         {std::pair<const char*, std::int32_t>{"JA1NEW", 601}, {"JA1CHG", 6}, {"U10005", 0}}) {
        EXPECT_EQ(find(call), expected) << call;
        EXPECT_EQ(counting.reads, expected ? 1 : 0) << call;
    }

    std::string changed = file();
    // Changes record 7 past the record functions, as another program would. The version of the
    // file then differs, so the new call sign is found and the old one is gone.
    changed.replace(7 * 256 + 15, 6, "JA1EXT");
    set_file(changed);
    EXPECT_EQ(find("JA1EXT"), 8);
    EXPECT_EQ(find("U10007"), 0);

    // Takes the version as it is now, so the change below cannot be noticed by it.
    with_file_open([&] { counting.frozen = platform::files().version(records.shared_fp); });
    changed.replace(10 * 256 + 15, 6, "JA1MOV");
    changed.replace(20 * 256 + 15, 6, "U10010");
    set_file(changed);
    // Memory still places U10010 in record 10, but the file has JA1MOV there. Reading the record
    // back shows the conflict, and the walk over the disk finds it in record 20, given as 21.
    EXPECT_EQ(find("U10010"), 21);
    EXPECT_EQ(find("JA1MOV"), 11);
}

TEST_F(RecordsTest, StoredCallSignsEndAtALineFeed) {
    EXPECT_EQ(stored_call("JA1AB\n"), "JA1AB");
    EXPECT_EQ(stored_call("JA1ABCDEF"), "JA1ABC");
    EXPECT_EQ(stored_call(""), "");
    // A hyphen is accepted in a file name made from a call sign; an empty text, path characters
    // and a space are not.
    EXPECT_TRUE(call_names_file("JA1-AB"));
    EXPECT_FALSE(call_names_file(""));
    EXPECT_FALSE(call_names_file("..\\X"));
    EXPECT_FALSE(call_names_file("JA1 AB"));
}

}  // namespace
}  // namespace zorvik
