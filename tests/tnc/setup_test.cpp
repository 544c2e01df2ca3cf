// zortnc.def and the set-up of the enabled TNCs.
#include <memory>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "core/core.hpp"
#include "support/scripted_caller.hpp"
#include "tnc/tnc.hpp"
#include "tnc/tnc_test_support.hpp"

namespace zorvik::tnc_test {
namespace {

using namespace std::string_literals;

// One two-byte Shift-JIS star, so each use adds two bytes to a stream or heading.
const std::string kStar = "\x81\x9a";
// The framing of a decorated text, byte for byte.
std::string decorated(const std::string& value) {
    // The stars run red, yellow, green before the value and in mirrored order after it. The value
    // blinks in cyan until the bare ESC[m, which has to come before the closing stars or they
    // would blink too. An empty value still yields the whole frame.
    return "\x1b[31m" + kStar + "\x1b[33m" + kStar + "\x1b[32m" + kStar + "\x1b[5m\x1b[36m" +
           value + "\x1b[m\x1b[32m" + kStar + "\x1b[33m" + kStar + "\x1b[31m" + kStar + "\x1b[m";
}

// What a TNC is sent after the reset, for the values of one port's block.
std::vector<std::string> parameter_commands(const std::string& my, const std::string& ct,
                                            const std::string& bt, const std::string& dt,
                                            const std::string& cr, const std::string& echo,
                                            const std::string& unproto) {
    // Names with nothing behind the blank belong to items that kTncFile leaves unset: they are
    // sent all the same, blank included. The order counts, because setup_stream joins the list
    // into one string that is compared as a whole. Items 4 and 6 have no command here, so their
    // values must not show up in the stream.
    return {"CONOK OFF",
            "MY " + my,
            "CT " + decorated(ct),
            "BT " + decorated(bt),
            "DT " + decorated(dt),
            "CR " + cr,
            "ECHO " + echo,
            "DIGI ",
            "HID ",
            "CMSG ",
            "STREAMSW ",
            "TXUIFRAM ",
            "BEACON EVERY ",
            "CHECK ",
            "MAXFRAME ",
            "PACLEN ",
            "TXDELAY ",
            "DWAIT ",
            "UNPROTO " + unproto,
            "RESPTIME ",
            "PACTIME AFTER ",
            "CPACTIME ",
            "FRACK ",
            "SENDPAC ",
            "BBSMSG ",
            "XFLOW ",
            "RETRY "};
}

// The whole byte stream of one port's set-up.
std::string setup_stream(const std::vector<std::string>& commands) {
    // The literal is broken after \x03 because D is a hex digit: "\x03D" would be read as the
    // single byte 0x3D. The s suffix is needed too, since a plain literal would end at the first
    // NUL and lose the CR behind it.
    std::string s =
        "\x03\x11\r\x03"
        "D\0\rRESET\0\r"s;
    for (const std::string& c : commands) s += c + "\0\r"s;
    return s;
}

// Keys count on across the ports in blocks of 40, so PRM_41 is item 1 of port 2 and PRM_81 item 1
// of port 3. PRM_121 is one past the last block (3 * 40 = 120), PRM_042 would be item 2 of port 2
// if leading zeros counted, and PRM_47 would be its item 7.
const std::string kTncFile =
    "notes before the first key are ignored\r\n"
    "PRM_1\r\n"
    "JA1ZZZ-1\r\n"
    "PRM_2 connect text\r\n"
    "\x82\xe6\x82\xa4\x82\xb1\x82\xbb\r\n"  // ようこそ
    "PRM_3 beacon: two value lines, the second wins\r\n"
    "first beacon\r\n"
    "second beacon\r\n"
    "PRM_4\r\n"
    "farewell beacon\r\n"
    "PRM_5\r\n"
    "DT\r\n"
    "PRM_6\r\n"
    "farewell DT\r\n"
    "PRM_7\r\n"
    "OFF\r\n"
    "PRM_19\r\n"
    "CQ via RELAY\r\n"
    "PRM_28\r\n"
    "ON\r\n"
    "PRM_41\r\n"
    "JA1YYY\r\n"
    "PRM_81\r\n"
    "JA1XXX\r\n"
    "PRM_042\r\n"
    "leading zero\r\n"
    "PRM_121\r\n"
    "out of range\r\n"
    "PRM_47\r\n"
    "last line without a line end";

class SetupTest : public TncTest {
  protected:
    void write_tnc_file(const std::string& bytes) {
        platform.files.write_file("zortnc.def", bytes);
    }
};

// ---------------------------------------------------------------- zortnc.def

TEST_F(SetupTest, TheFileFillsEachPortsBlock) {
    write_tnc_file(kTncFile);
    read_tnc_file();
    // The first index is the port from 0, the second the item from 1: PRM_41 = 40 * 1 + 1 lands in
    // item[1][1].
    EXPECT_STREQ(tnc_params.item[0][1].c_str(), "JA1ZZZ-1");
    EXPECT_STREQ(tnc_params.item[0][2].c_str(), "\x82\xe6\x82\xa4\x82\xb1\x82\xbb");
    EXPECT_STREQ(tnc_params.item[0][3].c_str(), "second beacon");
    EXPECT_STREQ(tnc_params.item[0][19].c_str(), "CQ via RELAY");
    EXPECT_STREQ(tnc_params.item[1][1].c_str(), "JA1YYY");
    EXPECT_STREQ(tnc_params.item[2][1].c_str(), "JA1XXX");
    EXPECT_STREQ(tnc_params.item[1][2].c_str(), "");  // PRM_042 sets nothing
    EXPECT_STREQ(tnc_params.item[1][7].c_str(), "");  // the last line had no line end
}

TEST_F(SetupTest, TheFileHeadingIsShownInShiftJis) {
    write_tnc_file("PRM_1\r\nJA1ZZZ\r\n");
    read_tnc_file();
    // The whole transcript is compared, so this also shows that the values read are not echoed.
    // The stars here carry no colour sequences, unlike those of decorated().
    EXPECT_EQ(platform.console.transcript,
              "\n" + std::string(22, ' ') + kStar + kStar + kStar +
                  " \x82\x73\x82\x6d\x82\x62\x92\xe8\x8b\x60\x83\x74\x83\x40\x83\x43\x83\x8b"
                  "\x93\xc7\x8d\x9e\x92\x86 " +
                  kStar + kStar + kStar + "\n\n");
}

TEST_F(SetupTest, AMissingFileLeavesEveryValueEmptyAndShowsNothing) {
    // The reset is what empties the stale value; the read that follows must then neither fill it
    // nor show the heading when there is no file.
    tnc_params.item[0][1] = "STALE";
    reset_tnc_state();
    read_tnc_file();
    EXPECT_STREQ(tnc_params.item[0][1].c_str(), "");
    EXPECT_EQ(platform.console.transcript, "");
}

TEST_F(SetupTest, LongValuesAreCutAtTheirCapacity) {
    const std::string kanji = "\x8a\xbf";  // 漢
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // Each value is longer than its item holds: 20 bytes for 15, 130 for 127, 1 + 140 for 127 and
    // 16 for 15. The "x" shifts the kanji to odd offsets so that 63 of them end exactly on byte
    // 127. In PRM_48 the eighth kanji would need bytes 15 and 16, so it is dropped whole and 14
    // bytes remain.
    write_tnc_file("PRM_1\r\n" + std::string(20, 'C') + "\r\nPRM_2\r\n" + std::string(130, 'T') +
                   "\r\nPRM_43\r\nx" + repeat(kanji, 70) + "\r\nPRM_48\r\n" + repeat(kanji, 8) +
                   "\r\n");
    read_tnc_file();
    EXPECT_EQ(std::string(tnc_params.item[0][1].c_str()), std::string(15, 'C'));
    EXPECT_EQ(std::string(tnc_params.item[0][2].c_str()), std::string(127, 'T'));
    // A two-byte character is never split: "x" and 63 characters fill the 127 bytes.
    EXPECT_EQ(std::string(tnc_params.item[1][3].c_str()), "x" + repeat(kanji, 63));
    // Item 8 holds 15 bytes: seven whole characters.
    EXPECT_EQ(std::string(tnc_params.item[1][8].c_str()), repeat(kanji, 7));
}

TEST_F(SetupTest, TheDecoratedTextFramesTheValue) {
    // Port index 2 is port 3. The second check uses an item that was never set and expects the
    // frame with nothing inside.
    tnc_params.item[2][4] = "QRT";
    EXPECT_EQ(std::string(decorated_param(2, 4)), decorated("QRT"));
    EXPECT_EQ(std::string(decorated_param(0, 6)), decorated(""));
}

// ---------------------------------------------------------------- set-up

TEST_F(SetupTest, TwoPortsAreSetUpInOrderWithExactlyTheseBytes) {
    set_port_count("2");
    write_tnc_file(kTncFile);
    read_tnc_file();
    std::vector<std::string> journal;
    // The constructors hook the channels, so they must run before setup_tncs or its commands would
    // go unanswered. The third TNC is attached only to show that a port beyond the count of 2
    // receives nothing.
    ScriptedTnc tnc1(platform, 0), tnc2(platform, 1), tnc3(platform, 2);
    // One shared journal keeps the lines of all ports in the order they came, which the separate
    // per-channel records cannot show.
    tnc1.journal = tnc2.journal = tnc3.journal = &journal;
    platform.console.transcript.clear();

    setup_tncs();

    EXPECT_EQ(platform.channel[0].sent(),
              setup_stream(parameter_commands("JA1ZZZ-1", "\x82\xe6\x82\xa4\x82\xb1\x82\xbb",
                                              "second beacon", "DT", "ON", "OFF", "CQ via RELAY")));
    // Port 2's block sets only item 1, so the other arguments are empty, while CT, BT and DT still
    // carry their frames.
    EXPECT_EQ(platform.channel[1].sent(),
              setup_stream(parameter_commands("JA1YYY", "", "", "", "", "", "")));
    EXPECT_EQ(platform.channel[2].sent(), "");  // PRM_81.. are read but not sent
    // Port 1 is done before port 2 hears anything.
    std::string ports;
    // Runs of entries from one port shrink to its digit, taken from the "port:line" prefix. Port 1
    // followed by port 2 gives "12"; interleaved ports would give something like "1212".
    for (const std::string& entry : journal) {
        if (ports.empty() || ports.back() != entry[0]) ports += entry[0];
    }
    EXPECT_EQ(ports, "12");
    // The current port is counted from 0 and stays on the last port set up.
    EXPECT_EQ(traffic.current_port, 1);
    EXPECT_TRUE(platform.chainer.chains.empty());
}

TEST_F(SetupTest, SetItemsFrom29To40FollowTheRetryCommandAsTheyStand) {
    set_port_count("2");
    std::string file = kTncFile;
    // The new keys go in front of PRM_41, right after the value of PRM_28, so no existing key is
    // parted from its value line.
    file.insert(file.find("PRM_41\r\n"),
                "PRM_29\r\n8BITCONV ON\r\nPRM_30\r\nAWLEN 8\r\n"
                "PRM_40 the last item\r\nMONITOR OFF\r\nPRM_71\r\nAWLEN 8\r\n");
    write_tnc_file(file);
    read_tnc_file();
    ScriptedTnc tnc1(platform, 0), tnc2(platform, 1);
    // A TNC that does not know a command answers with its prompt all the same.
    tnc1.replies["MONITOR OFF"] = "\r\n?EH\r\ncmd:";
    platform.console.transcript.clear();

    setup_tncs();

    std::vector<std::string> port1 =
        parameter_commands("JA1ZZZ-1", "\x82\xe6\x82\xa4\x82\xb1\x82\xbb", "second beacon", "DT",
                           "ON", "OFF", "CQ via RELAY");
    // These items hold complete commands and get no name put in front. Unlike the fixed commands,
    // empty items in this range send nothing: port 1 adds three lines for its twelve items.
    port1.insert(port1.end(), {"8BITCONV ON", "AWLEN 8", "MONITOR OFF"});
    EXPECT_EQ(platform.channel[0].sent(), setup_stream(port1));
    std::vector<std::string> port2 = parameter_commands("JA1YYY", "", "", "", "", "", "");
    port2.push_back("AWLEN 8");  // PRM_71 is item 31 of port 2
    EXPECT_EQ(platform.channel[1].sent(), setup_stream(port2));
    EXPECT_NE(platform.console.transcript.find("RETRY \n8BITCONV ON\nAWLEN 8\nMONITOR OFF\n"),
              std::string::npos);
    // The same ?EH answer that restarts the station after MY is let pass after MONITOR OFF, so
    // set-up went on to port 2.
    EXPECT_TRUE(platform.chainer.chains.empty());
}

TEST_F(SetupTest, TheSampleStationGivesSimulatedTncsEightBitText) {
    std::unique_ptr<emulator::SimTnc> tnc[platform::kChannels];
    for (int p = 0; p < platform::kChannels; ++p) {
        tnc[p] = test::make_scripted_tnc(p + 1);
        platform.door.channels[p] = tnc[p].get();
    }
    platform.install();
    // Asserted because the steps below have nothing to read if the station was not created. The
    // port count comes from its definition file this time, not from set_port_count.
    ASSERT_EQ(init_station(platform.files.root().c_str()), 0);
    reset_config_state();
    read_definition_file();
    // TncTest initialised the ports before the simulated TNCs were put in place, so it is done
    // again for the new channels.
    for (int p = 0; p < platform::kChannels; ++p) platform::serial_initialise(p, 0x004D);
    read_tnc_file();

    setup_tncs();

    EXPECT_TRUE(platform.chainer.chains.empty());
    EXPECT_EQ(traffic.current_port, 2);  // all three ports were set up
    for (const auto& t : tnc) {
        // 8BITCONV and AWLEN are not among the fixed commands, so set-up can send them only from
        // items 29 to 40 of each port's block.
        EXPECT_EQ(t->parameter("8BITCONV"), "ON");
        EXPECT_EQ(t->parameter("AWLEN"), "8");
        EXPECT_EQ(t->parameter("CONOK"), "OFF");
        EXPECT_TRUE(t->command_mode());
    }
}

TEST_F(SetupTest, EachPortsHeadingAndCommandsAreShownBeforeItIsSent) {
    set_port_count("2");
    ScriptedTnc tnc1(platform, 0), tnc2(platform, 1);
    std::size_t shown_before_port2 = std::string::npos;
    // Taken after tnc2 is constructed, since the constructor installs the handler. The wrapper
    // holds its own copy and passes each byte on, so port 2 is still answered.
    auto answer = platform.channel[1].on_send;
    platform.channel[1].on_send = [&, answer](test::QueueChannel& ch, std::uint8_t b) {
        // Only the first byte to port 2 records the size; later ones find it already set.
        if (shown_before_port2 == std::string::npos) {
            shown_before_port2 = platform.console.transcript.size();
        }
        answer(ch, b);
    };

    setup_tncs();

    const std::string heading_prefix = "\n" + std::string(14, ' ') +
                                       "\x81\x40\x81\x40\x81\x40\x81\x40    " + kStar + kStar +
                                       kStar + " ";
    const std::string heading1 =
        heading_prefix + "\x91\xe6\x82\x50\x83\x7c\x81\x5b\x83\x67\x90\xdd\x92\xe8\x92\x86 " +
        kStar + kStar + kStar + "\n\n";
    // This differs from heading1 in one byte, \x51 against \x50, so the search for it below cannot
    // stop at port 1's heading.
    const std::string heading2 =
        heading_prefix + "\x91\xe6\x82\x51\x83\x7c\x81\x5b\x83\x67\x90\xdd\x92\xe8\x92\x86 " +
        kStar + kStar + kStar + "\n\n";
    const std::string& shown = platform.console.transcript;
    // rfind from position 0 is a test for a prefix: nothing may be shown before port 1's heading.
    EXPECT_EQ(shown.rfind(heading1, 0), 0u);
    const std::size_t at2 = shown.find(heading2);
    ASSERT_NE(at2, std::string::npos);
    // The transcript ended exactly with heading2 when the first byte went out, so the heading was
    // complete and no command had been shown yet.
    EXPECT_EQ(at2 + heading2.size(), shown_before_port2);
    // The reset and every command are shown as they are sent.
    EXPECT_NE(shown.find("RESET\nCONOK OFF\nMY \nCT "), std::string::npos);
    EXPECT_NE(shown.find("UNPROTO \nRESPTIME \n"), std::string::npos);
}

TEST_F(SetupTest, SetUpTakesTheRestOfTheLastAnswerLine) {
    set_port_count("1");
    ScriptedTnc tnc(platform, 0);
    // A TNC that answers UNPROTO with its prompt only: every answer is taken in step.
    tnc.replies["UNPROTO "] = "\r\ncmd:";
    setup_tncs();
    // RETRY, the last command, is answered with "\r\nRETRY was OLD\r\ncmd:". The part up to "was"
    // is already taken, the final line read yields " OLD" and its line end, and the closing prompt
    // stays unread in the channel.
    EXPECT_STREQ(traffic.line_buffer.c_str(), " OLD\n");
    std::string rest(platform.channel[0].incoming.begin(), platform.channel[0].incoming.end());
    EXPECT_EQ(rest, "cmd:");
}

TEST_F(SetupTest, ATncThatRejectsAValueRestartsTheStation) {
    set_port_count("1");
    ScriptedTnc tnc(platform, 0);
    // No file is read here, so the value is empty and the key needs the trailing blank to match
    // the command.
    tnc.replies["MY "] = "\r\n?EH\r\ncmd:";
    // The restart does not return to setup_tncs: here it surfaces as an exception, with the
    // program's name left in chains. MY being the last command proves that nothing was sent after
    // the rejection.
    EXPECT_THROW(setup_tncs(), test::RunEnded);
    EXPECT_EQ(platform.chainer.chains, std::vector<std::string>{"reset.com"});
    EXPECT_EQ(tnc.commands().back(), "MY ");
}

TEST_F(SetupTest, NoPortCountSetsUpNothing) {
    ScriptedTnc tnc(platform, 0);
    // The fixture's reset leaves the count empty, which has to mean no ports: no bytes and no
    // heading either.
    setup_tncs();
    EXPECT_EQ(platform.channel[0].sent(), "");
    EXPECT_EQ(platform.console.transcript, "");
}

}  // namespace
}  // namespace zorvik::tnc_test
