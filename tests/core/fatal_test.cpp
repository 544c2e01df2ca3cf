#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "config/config.hpp"
#include "core/core.hpp"
#include "platform/platform.hpp"
#include "support/station_fixture.hpp"
#include "support/test_platform.hpp"

namespace zorvik {
namespace {

using test::run_to_end;

// Binary mode keeps the CR LF bytes of the dump as they are. A file that cannot be opened gives an
// empty string and no error, so the caller has to check for that.
std::string golden(const char* name) {
    std::ifstream in(std::string(ZORVIK_SOURCE_DIR) + "/tests/core/golden/" + name,
                     std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FatalReportTest : public ::testing::Test {
  protected:
    test::TestPlatform platform_;

    // The configuration lives outside the fixture, so it is reset before the test against
    // leftovers and after it so that none remain.
    void SetUp() override { reset_config_state(); }
    void TearDown() override { reset_config_state(); }

    // The state of the golden dump: a Japanese buff, one empty setting, one empty name.
    void set_failure_state() {
        traffic.buff = "\033[32m★郵便\033[m ０４２件 index_file_name=BBS\\B\\BBS_B.IDX";
        // Each setting holds its own number, TXT56 to TXT72, so a swapped or shifted line shows in
        // the comparison; 60 keeps its reset value.
        for (int key = 56; key <= 72; ++key) {
            if (key != 60) station_settings.def[key].format("TXT%d", key);
        }
        board.message_dir_name = "C:\\ZORVIK\\BBS\\B";
        board.message_file_name = "BBS_B";
        board.no_buff = "0042";
        board.index_file_name = "C:\\ZORVIK\\BBS\\B\\BBS_B.IDX";
        board.message_index_name = "";
    }

    std::string dump() { return platform_.files.read_file("error.txt"); }
};

TEST_F(FatalReportTest, DumpMatchesTheGoldenFileAndAppendsOnEveryRun) {
    set_failure_state();
    std::string expected = golden("error_dump.txt");
    ASSERT_FALSE(expected.empty());

    test::RunEnded end = run_to_end([] { fatal_report(2); });
    EXPECT_FALSE(end.exited);
    EXPECT_EQ(end.program, "reset.com");
    EXPECT_EQ(dump(), expected);

    // The state is unchanged, so the second report must add the same bytes again; a dump that
    // overwrote the file would leave them there once.
    run_to_end([] { fatal_report(2); });
    EXPECT_EQ(dump(), expected + expected);
    EXPECT_EQ(platform_.chainer.chains, (std::vector<std::string>{"reset.com", "reset.com"}));
    EXPECT_EQ(platform_.files.open_files(), 0);
}

TEST_F(FatalReportTest, LongBuffIsWrittenWhole) {
    std::string long_text(1000, 'x');
    traffic.buff = long_text.c_str();
    run_to_end([] { fatal_report(2); });
    // The match runs on into the DEF_56 line, so a buff cut short or followed by stray bytes
    // fails.
    EXPECT_NE(dump().find("\r\nbuff=" + long_text + "\r\nDEF_56=\r\n"), std::string::npos);
}

TEST_F(FatalReportTest, UnopenableErrorFileWarnsPausesAndRestartsWithoutADump) {
    platform_.files.fail_open_at(1);
    std::int64_t start = platform_.clock.now_ms();
    test::RunEnded end = run_to_end([] { fatal_report(2); });
    EXPECT_EQ(end.program, "reset.com");
    // "\aｿﾝﾅﾊﾞｶﾅ!!!!!!!!!!!!!!!!22-756": half-width katakana in CP932.
    EXPECT_EQ(platform_.console.transcript, "\a\xBF\xDD\xC5\xCA\xDE\xB6\xC5!!!!!!!!!!!!!!!!22-756");
    EXPECT_EQ(platform_.console.bells, 1);
    std::int64_t paused = platform_.clock.now_ms() - start;
    EXPECT_GE(paused, 10'000);
    EXPECT_LE(paused, 11'000);
    EXPECT_FALSE(platform_.files.has_file("error.txt"));
}

TEST_F(FatalReportTest, EachKindChainsOrExits) {
    struct Case {
        std::int16_t kind;
        bool chain_fails;
        bool exited;
        int status;
        std::size_t chains;
        bool dumped;
    };
    // In {2, true, true, 75, 1, true} kind 2 writes the dump, tries the chain once and exits with
    // 75 because it fails; the failed try still counts in chains.
    const Case cases[] = {
        {1, false, false, 0, 1, false},
        {9, false, false, 0, 1, false},
        {2, false, false, 0, 1, true},
        // A restart that cannot chain stops the station for its service manager.
        {1, true, true, 75, 1, false},
        {9, true, true, 75, 1, false},
        {2, true, true, 75, 1, true},
        // Any other kind is an orderly end.
        {0, false, true, 1, 0, false},
        {3, false, true, 1, 0, false},
    };
    for (const Case& c : cases) {
        // One platform serves the whole table: without this, the dump of the first kind 2 row
        // would still be there for the kind 1 row after it, which expects none.
        platform_.files.remove("error.txt");
        platform_.chainer.chains.clear();
        platform_.chainer.chain_fails = c.chain_fails;
        test::RunEnded end = run_to_end([&] { fatal_report(c.kind); });
        EXPECT_EQ(end.exited, c.exited) << "kind " << c.kind;
        EXPECT_EQ(end.status, c.status) << "kind " << c.kind;
        EXPECT_EQ(platform_.chainer.chains.size(), c.chains) << "kind " << c.kind;
        if (c.chains) {
            EXPECT_EQ(platform_.chainer.chains[0], "reset.com");
        }
        EXPECT_EQ(platform_.files.has_file("error.txt"), c.dumped) << "kind " << c.kind;
    }
}

TEST_F(FatalReportTest, RestartEndsWithStatus75WhenTheChainFails) {
    platform_.chainer.chain_fails = true;
    test::RunEnded end = run_to_end([] { restart_station(); });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 75);
    EXPECT_EQ(platform_.chainer.chains, std::vector<std::string>{"reset.com"});
}

TEST_F(FatalReportTest, FileFailureReportsPausesFlushesAndDumps) {
    platform::Files& files = platform::files();
    // Stays open across the failure: the last checks need the text written out and the handle
    // closed by then. The file is in text mode, so \n comes back as CR LF.
    platform::FileHandle data = files.open("DATA.TXT", "w");
    ASSERT_NE(data, platform::kNoFile);
    platform::file_puts(data, "half written\n");

    std::int64_t start = platform_.clock.now_ms();
    test::RunEnded end =
        run_to_end([] { file_failure("\a***02-58", "index_file_name", "USER\\USER.IDX"); });
    EXPECT_EQ(end.program, "reset.com");
    EXPECT_EQ(platform_.console.transcript, "\a***02-58index_file_name=USER\\USER.IDX\n");
    std::int64_t paused = platform_.clock.now_ms() - start;
    EXPECT_GE(paused, 10'000);
    EXPECT_LE(paused, 11'000);
    // The object line is the buff of the dump, its line end included.
    EXPECT_NE(dump().find("\r\nbuff=index_file_name=USER\\USER.IDX\r\n\r\nDEF_56="),
              std::string::npos);
    EXPECT_EQ(platform_.files.read_file("DATA.TXT"), "half written\r\n");
    EXPECT_EQ(platform_.files.open_files(), 0);
}

// The operating system asks the station to stop during the failure's pause: the pause
// ends, the dump is still written, and the station shuts down as F3 does instead of
// restarting.
TEST_F(FatalReportTest, AStopDuringTheFailuresPauseDumpsAndShutsDownInsteadOfRestarting) {
    platform_.idler.hooks.push_back([this] {
        if (platform_.clock.now_ms() == 3000) platform_.stop.raise(platform::kKeyF3);
    });
    test::RunEnded end =
        run_to_end([] { file_failure("\a***02-58", "index_file_name", "USER\\USER.IDX"); });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, platform::kStoppedStatus);
    EXPECT_TRUE(platform_.chainer.chains.empty());
    EXPECT_EQ(platform_.clock.now_ms(), 3000);
    EXPECT_NE(dump().find("buff=index_file_name=USER\\USER.IDX"), std::string::npos);
    EXPECT_NE(platform_.console.transcript.find("FUNCTION <3> KEY INTERRUPT"), std::string::npos);
}

TEST_F(FatalReportTest, FileFailureWithoutPathLineAndALongerPause) {
    std::int64_t start = platform_.clock.now_ms();
    // Without a name and path the console gets the message alone. The last argument is the pause
    // in seconds.
    run_to_end([] { file_failure("\a\a\a***09-63", nullptr, nullptr, 30); });
    EXPECT_EQ(platform_.console.transcript, "\a\a\a***09-63");
    EXPECT_EQ(platform_.console.bells, 3);
    std::int64_t paused = platform_.clock.now_ms() - start;
    EXPECT_GE(paused, 30'000);
    EXPECT_LE(paused, 31'000);
    EXPECT_TRUE(platform_.files.has_file("error.txt"));
}

}  // namespace
}  // namespace zorvik
