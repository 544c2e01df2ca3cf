// The door's dispatch over the test platform: channels, clock, idle, console, files.
#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "support/test_platform.hpp"

namespace zorvik {
namespace {

using platform::Door;

TEST(Door, ChannelsNeverInitialisedAnswerNothing) {
    test::TestPlatform tp;
    // The byte and the carrier are put in place before the door knows the channel, so the empty
    // answers below come from its missing initialisation and not from an empty queue.
    tp.channel[0].feed("x");
    tp.channel[0].set_carrier(true);
    EXPECT_FALSE(platform::serial_receive_available(0));
    EXPECT_FALSE(platform::serial_carrier(0));
    EXPECT_FALSE(platform::serial_transmit_busy(0));
    EXPECT_EQ(platform::serial_read(0), 0);
    platform::serial_send(0, 'a');
    EXPECT_EQ(tp.channel[0].sent(), "");
    EXPECT_EQ(tp.idler.idle_calls, 0) << "a read on a dead channel must not wait";

    platform::serial_initialise(0, 0x004D);
    EXPECT_TRUE(tp.channel[0].initialised);
    EXPECT_EQ(tp.channel[0].mode_word, 0x004D);
    // The 'x' fed before initialisation is still queued: serial_initialise passes on the mode word
    // but drops neither waiting bytes nor the carrier.
    EXPECT_TRUE(platform::serial_receive_available(0));
    EXPECT_TRUE(platform::serial_carrier(0));
    EXPECT_EQ(platform::serial_read(0), 'x');
    platform::serial_send(0, 'a');
    EXPECT_EQ(tp.channel[0].take_sent(), "a");
}

TEST(Door, ChannelWithNothingAttachedOrOutOfRangeAnswersNothing) {
    test::TestPlatform tp;
    tp.door.channels[1] = nullptr;
    // The test platform is already usable once constructed, as the test above shows, so a later
    // change to tp.door is put in force by installing it again.
    tp.install();
    platform::serial_initialise(1, 0x004D);
    platform::serial_initialise(5, 0x004D);
    platform::serial_initialise(-1, 0x004D);
    EXPECT_FALSE(platform::serial_receive_available(1));
    EXPECT_FALSE(platform::serial_carrier(1));
    EXPECT_FALSE(platform::serial_receive_available(5));
    EXPECT_FALSE(platform::serial_carrier(-1));
    // Channel 3 was not initialised in this test, so the read gives 0, the same answer as for a
    // number out of range.
    EXPECT_EQ(platform::serial_read(3), 0);
}

// A channel that turns busy once it holds a given number of bytes, and counts how often
// it was asked.
class FillingChannel : public test::QueueChannel {
  public:
    // The room is measured against all that sent() still holds. This test does not empty it, so
    // the limit runs on from one call to the next.
    explicit FillingChannel(std::size_t room) : room_(room) {}
    bool transmit_busy() override {
        ++asked;
        return sent().size() >= room_;
    }
    int asked = 0;

  private:
    std::size_t room_;
};

// A run goes out as byte after byte would: its first byte at once (the station waited for
// the channel), each further byte only while the channel is not busy before it.
TEST(Door, ARunOfBytesStopsWhereTheChannelTurnsBusy) {
    test::TestPlatform tp;
    FillingChannel filling(3);
    tp.door.channels[0] = &filling;
    tp.install();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>("abcdef");
    // The channel is attached but not yet initialised, so the run counts as wholly taken and
    // nothing is sent. A caller that loops until all its bytes are gone therefore ends.
    EXPECT_EQ(platform::serial_send_run(0, bytes, 6), 6u) << "an absent channel takes all";
    EXPECT_EQ(filling.sent(), "");
    platform::serial_initialise(0, 0x004D);
    // 'a' goes unasked; 'b' and 'c' follow after answers at sizes 1 and 2; before 'd' the size is
    // 3, the channel is busy and the run ends with 3 sent after 3 questions.
    EXPECT_EQ(platform::serial_send_run(0, bytes, 6), 3u);
    EXPECT_EQ(filling.sent(), "abc");
    EXPECT_EQ(filling.asked, 3) << "asked before each byte after the first";
    // The channel already holds 3 bytes and would say busy, yet 'd' goes out because the first
    // byte is not asked about. 'e' is then refused, so the count is 1.
    EXPECT_EQ(platform::serial_send_run(0, bytes + 3, 3), 1u) << "the first byte goes at once";
    EXPECT_EQ(filling.sent(), "abcd");
    EXPECT_EQ(platform::serial_send_run(0, bytes, 0), 0u);
}

TEST(Door, InstallClearsTheInitialisedState) {
    test::TestPlatform tp;
    tp.channel[2].set_carrier(true);
    platform::serial_initialise(2, 0x004D);
    EXPECT_TRUE(platform::serial_carrier(2));
    // The queue's carrier is still set. What is lost is the door's record of the initialisation,
    // so channel 2 must be initialised again before it answers.
    tp.install();
    EXPECT_FALSE(platform::serial_carrier(2));
}

TEST(Door, ReadOnAnEmptyQueueWaitsForTheNextByte) {
    test::TestPlatform tp;
    platform::serial_initialise(0, 0x004D);
    // The hook runs from the idle calls that serial_read makes while the queue is empty. The test
    // for exactly 2000 works because both the 10 ms steps and the whole-second jumps land on that
    // value.
    tp.idler.hooks.push_back([&] {
        if (tp.clock.now_ms() == 2000) tp.channel[0].feed("\n");
    });
    std::int64_t start = platform::monotonic_seconds();
    EXPECT_EQ(platform::serial_read(0), '\n');
    EXPECT_EQ(platform::monotonic_seconds() - start, 2);
}

TEST(Door, ReadOnASilentChannelGivesUpAfterTheBound) {
    test::TestPlatform tp;
    platform::serial_initialise(0, 0x004D);
    std::int64_t start = platform::monotonic_seconds();
    // Nothing feeds this channel, so the wait must end by itself. The 0 it returns is also what an
    // uninitialised channel gives, so the result alone does not tell a caller which of the two
    // happened.
    EXPECT_EQ(platform::serial_read(0), 0);
    EXPECT_EQ(platform::monotonic_seconds() - start, platform::kReadWaitSeconds);
}

TEST(Door, NothingInstalledBehavesLikeAbsentHardware) {
    // The installed door is state shared by the whole process. A default one has no parts
    // attached, so each call below has to find a harmless answer of its own: time 0, no key, no
    // file.
    platform::install(Door{});
    platform::idle();
    EXPECT_EQ(platform::monotonic_seconds(), 0);
    EXPECT_FALSE(platform::console().key_waiting());
    platform::console().write("x", 1);
    EXPECT_EQ(platform::files().open("A.TXT", "r"), platform::kNoFile);
    platform::chain("reset.com");  // returns: the chain failed
}

TEST(Door, ChainAndExitGoThroughTheChainer) {
    test::TestPlatform tp;
    // A chain that succeeds does not come back to its caller. The test chainer models this by
    // throwing RunEnded, which carries the program name for a chain and the status for an exit.
    try {
        platform::chain("reset.com");
        FAIL() << "a successful chain does not return";
    } catch (const test::RunEnded& e) {
        EXPECT_FALSE(e.exited);
        EXPECT_EQ(e.program, "reset.com");
    }
    // A failed chain returns to the caller instead of throwing, but the attempt is still recorded,
    // so both names appear in the list.
    tp.chainer.chain_fails = true;
    platform::chain("TRM_MODE.EXE");
    EXPECT_EQ(tp.chainer.chains, (std::vector<std::string>{"reset.com", "TRM_MODE.EXE"}));
    try {
        platform::exit_program(1);
    } catch (const test::RunEnded& e) {
        EXPECT_TRUE(e.exited);
        EXPECT_EQ(e.status, 1);
    }
}

// A stop the operating system asked for ends the run instead of a chain, with the status
// of ESC and F3, and ends a read's wait for a byte.
TEST(Door, AStopRequestEndsTheRunInsteadOfAChainAndEndsARead) {
    test::TestPlatform tp;
    platform::serial_initialise(0, 0x004D);
    EXPECT_EQ(platform::stop_requested(), 0);
    tp.idler.hooks.push_back([&] {
        if (tp.clock.now_ms() == 3000) tp.stop.raise(platform::kKeyF3);
    });
    std::int64_t start = platform::monotonic_seconds();
    EXPECT_EQ(platform::serial_read(0), 0);
    EXPECT_EQ(platform::monotonic_seconds() - start, 3);
    EXPECT_EQ(platform::stop_requested(), platform::kKeyF3);
    for (const char* program : {"reset.com", "TRM_MODE.EXE"}) {
        try {
            platform::chain(program);
            FAIL() << program << ": the chain returned";
        } catch (const test::RunEnded& e) {
            EXPECT_TRUE(e.exited) << program;
            EXPECT_EQ(e.status, platform::kStoppedStatus) << program;
        }
    }
    EXPECT_TRUE(tp.chainer.chains.empty());
}

TEST(Door, FileGetsReadsLinesAndFilePutsWritesText) {
    test::TestPlatform tp;
    tp.files.write_file("T.TXT", "ab\r\ncdef\r\ng");
    platform::FileHandle f = platform::files().open("t.txt", "r");
    ASSERT_NE(f, platform::kNoFile);
    // Four bytes leave room for three characters and the terminating zero. "ab\r\n" just fits,
    // since CR LF is read as one LF, while "cdef" has to be split over two calls.
    char buf[4];
    ASSERT_TRUE(platform::file_gets(f, buf, sizeof buf));
    EXPECT_STREQ(buf, "ab\n");
    ASSERT_TRUE(platform::file_gets(f, buf, sizeof buf));
    EXPECT_STREQ(buf, "cde");  // cut at n-1 bytes, the rest comes next
    ASSERT_TRUE(platform::file_gets(f, buf, sizeof buf));
    EXPECT_STREQ(buf, "f\n");
    // The last line has no line end and still counts as a line; false comes with the next call,
    // when there is nothing left to read.
    ASSERT_TRUE(platform::file_gets(f, buf, sizeof buf));
    EXPECT_STREQ(buf, "g");
    EXPECT_FALSE(platform::file_gets(f, buf, sizeof buf));
    platform::files().close(f);

    f = platform::files().open("OUT.TXT", "w");
    // The count is that of the caller's 4 bytes, although 6 reach the disk once each LF has become
    // CR LF.
    EXPECT_EQ(platform::file_puts(f, "x\ny\n"), 4u);
    platform::files().close(f);
    EXPECT_EQ(tp.files.read_file("OUT.TXT"), "x\r\ny\r\n");
    EXPECT_EQ(tp.files.open_files(), 0);
}

// With nothing due the clock jumps to the next whole second, as the host's idle call
// waits; hooks see every quantum of 10 ms unless the test says they need not.
TEST(TestIdler, AdvancesTheClockAndEndsAHangingRun) {
    struct Case {
        bool hook, keep_pace;
        std::int64_t seconds;  // after 100 idle calls
    };
    // Without a hook 100 calls jump one second each and make 100 s. A hook that keeps pace gets
    // 100 steps of 10 ms, which is 1 s. With hooks_keep_pace off the jumps are back, and the hook
    // is still called 100 times.
    for (const Case& c : {Case{false, true, 100}, Case{true, true, 1}, Case{true, false, 100}}) {
        test::TestPlatform tp;
        tp.idler.max_idle_calls = 100;
        tp.idler.hooks_keep_pace = c.keep_pace;
        int hook_calls = 0;
        if (c.hook) tp.idler.hooks.push_back([&hook_calls] { ++hook_calls; });
        std::int64_t start = platform::monotonic_seconds();
        // The loop has no end of its own; max_idle_calls turns a run that would hang into a
        // RunEnded exception.
        EXPECT_THROW(
            {
                for (;;) platform::idle();
            },
            test::RunEnded);
        EXPECT_EQ(platform::monotonic_seconds() - start, c.seconds);
        EXPECT_EQ(hook_calls, c.hook ? 100 : 0);
    }
}

// A channel's due time stops the jump there, in whole quanta.
TEST(TestIdler, JumpsNoFurtherThanTheNextDueTime) {
    class Due : public test::QueueChannel {
      public:
        // The due time is a point on the clock in milliseconds, not a distance from now, and -1
        // says that nothing is due.
        std::int64_t next_due_ms() const override { return due; }
        std::int64_t due = 255;
    } channel;
    test::TestPlatform tp;
    tp.door.channels[1] = &channel;
    tp.install();
    platform::idle();
    // The due time of 255 is not a multiple of 10, so the clock goes on to the next whole quantum,
    // 260, and does not stop short of the event.
    EXPECT_EQ(tp.clock.now_ms(), 260);
    platform::idle();  // overdue: one quantum
    EXPECT_EQ(tp.clock.now_ms(), 270);
    channel.due = -1;
    platform::idle();
    // With nothing due the jump goes from 270 to the next whole second at 1000, not a full second
    // onwards to 1270.
    EXPECT_EQ(tp.clock.now_ms(), 1000);
}

TEST(VirtualClock, CalendarAndLocalTimeFollowTheSetDate) {
    test::TestPlatform tp;
    tp.clock.set(1999, 12, 31, 23, 59, 59);
    // One second past the last second of 1999 has to carry through every field, from the seconds
    // up to the year.
    tp.clock.advance(1);
    platform::CalendarTime t = platform::local_time();
    EXPECT_EQ(t.year, 2000);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.second, 0);
    // This is midnight of 1 January 2000 in Unix seconds, the same moment as the local time above,
    // so the virtual clock puts no zone offset between the two.
    EXPECT_EQ(platform::calendar_seconds(), 946684800);
}

TEST(Texts, SjisAndUtf8RoundTrip) {
    EXPECT_EQ(test::sjis(u8"★まだ未"), "\x81\x9A\x82\xDC\x82\xBE\x96\xA2");
    // Both characters have 0x5C as their second byte, which is the backslash in ASCII, so they
    // catch code that looks at bytes without regard to lead bytes.
    EXPECT_EQ(test::sjis(u8"ソ表"), "\x83\x5C\x95\x5C");
    EXPECT_EQ(test::utf8("\x83\x5C"), std::string(reinterpret_cast<const char*>(u8"ソ")));
    // This holds where the compiler turns narrow literals into Shift-JIS. It is why UTF-8 text is
    // written with u8 literals in the tests above and converted by sjis().
    EXPECT_EQ(std::string("★まだ未"), "\x81\x9A\x82\xDC\x82\xBE\x96\xA2");
}

}  // namespace
}  // namespace zorvik
