// Golden transcript: the access log. L shows the last 20 visits, L n the last n (all of
// them when n is larger), each visit's duration coloured by its minutes, and the visit
// itself is appended with the next serial number. See golden_transcript.hpp for the
// transcript form and for the command that regenerates the transcripts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "session/golden_transcript.hpp"

namespace zorvik::golden {
namespace {

// 22 visits of 25/03/20 as the DOS station logged them, 80 bytes a line.
std::string old_log() {
    static const char* const kReasons[] = {"NORMAL END  ", "DISCONNECTED", "HLD TIME OVR",
                                           "ACS TIME OVR"};
    static const char* const kCalls[] = {"JA2DEF", "JR3XY", "JA4JKL"};
    static const char* const kPorts[] = {"144M", "430M", "1200"};
    static const int kMinutes[] = {3, 12, 15, 16, 20, 25, 26, 29};
    std::string log;
    for (int n = 1; n <= 22; ++n) {
        int minutes = kMinutes[n % 8], seconds = (n * 7) % 60;
        char line[96];
        std::snprintf(
            line, sizeof line,
            " %08d 25/03/20  %02d:00:00 → %02d:%02d:%02d  %2d:%2d:%2d  %-6s  %-4s  %s\r\n", n,
            n % 24, n % 24, minutes, seconds, 0, minutes, seconds, kCalls[n % 3], kPorts[n % 3],
            kReasons[n % 4]);
        log += line;
    }
    return log;
}

TEST(GoldenAccessLog, LastVisitsWithColouredDurations) {
    GoldenVisit v;
    seed_users(v.h, {{.call = "JA1ABC", .name = "山田太郎", .address = "東京都千代田区"}});
    v.h.tp.files.write_file("BBS/LOG/LOG.DAT", old_log());
    v.wait_standing_by().connect(1, "JA1ABC").wait_for(1, "> ").type(1, "3").type(1, "D");
    for (const char* line : {"L", "L 3", "L 50", "l2"}) v.type(1, line);
    v.quit(1);
    v.run_and_compare("access_log");
}

}  // namespace
}  // namespace zorvik::golden
