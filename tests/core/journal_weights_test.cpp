// A file failure stands out in the journal: its code and path line are errors among the
// traffic, and the restart it ends in is told to the service manager.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.hpp"
#include "core/core.hpp"
#include "platform/host.hpp"
#include "support/test_platform.hpp"

namespace zorvik::test {
namespace {

std::string contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
    return s;
}

TEST(JournalWeights, AFileFailureIsAnErrorAndTheTrafficAroundItIsInfo) {
    TestPlatform tp;
    tp.clock.set(2026, 1, 2, 3, 4, 5);
    std::FILE* out = std::tmpfile();
    struct stat st {};
    ASSERT_EQ(::fstat(::fileno(out), &st), 0);
    ::setenv("JOURNAL_STREAM",
             (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
    {
        std::unique_ptr<platform::Console> log = platform::make_log_console(out);
        tp.door.console = log.get();
        tp.install();
        console_print("ENTER COMMAND >\n");
        try {
            file_failure("\a***02-58", "index_file_name", "USER\\USER.IDX", 0);
        } catch (const RunEnded& end) {
            EXPECT_EQ(end.program, "reset.com");
        }
        tp.clock.set(2026, 1, 2, 3, 4, 5);
        console_print("after\n");
        tp.door.console = &tp.console;
        tp.install();
    }
    ::unsetenv("JOURNAL_STREAM");
    EXPECT_EQ(contents(out),
              "<6>2026-01-02 03:04:05 ENTER COMMAND >\n"
              "<3>2026-01-02 03:04:05 <BEL>***02-58index_file_name=USER\\USER.IDX\n"
              "<6>2026-01-02 03:04:05 after\n");
    std::fclose(out);
    EXPECT_EQ(tp.notifier.messages, std::vector<std::string>{"RELOADING=1\nSTATUS=restarting"});
}

}  // namespace
}  // namespace zorvik::test
