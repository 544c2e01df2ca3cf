// The AGW interface's frames: the header's layout, frames taken off a stream in any cuts,
// a header that announces too much, and UI text in the modem's text form.
#include <gtest/gtest.h>

#include <string>

#include "protocol/protocol.hpp"
#include "support/fake_agw.hpp"

namespace zorvik::test {
namespace {

TEST(AgwFrames, HeaderLayoutAndTakingFramesOffAStream) {
    protocol::agw::Frame f;
    f.port = 1;
    f.kind = 'D';
    f.pid = 0xF0;
    f.from = "JA1ZRV-15";
    f.to = "JA1XYZ";
    f.data = std::string("a\0\r", 3);
    std::string bytes = protocol::agw::encode(f);
    EXPECT_EQ(bytes,
              agw_header(1, 'D', '\xF0', "JA1ZRV-15", "JA1XYZ", 3) + std::string("a\0\r", 3));

    std::string stream = bytes.substr(0, 20);
    protocol::agw::Frame got;
    bool broken = true;
    EXPECT_FALSE(protocol::agw::take_frame(stream, got, broken));
    EXPECT_FALSE(broken);
    stream += bytes.substr(20) + bytes.substr(0, 36);
    ASSERT_TRUE(protocol::agw::take_frame(stream, got, broken));
    EXPECT_EQ(got.port, 1);
    EXPECT_EQ(got.kind, 'D');
    EXPECT_EQ(got.pid, 0xF0);
    EXPECT_EQ(got.from, "JA1ZRV-15");
    EXPECT_EQ(got.to, "JA1XYZ");
    EXPECT_EQ(got.data, std::string("a\0\r", 3));
    EXPECT_EQ(stream.size(), 36u);  // the next header, its data still missing
    EXPECT_FALSE(protocol::agw::take_frame(stream, got, broken));

    std::string huge = agw_header(0, 'D', 0, "A", "B", 0);
    huge[30] = 0x10;  // 1 MiB of data announced
    EXPECT_FALSE(protocol::agw::take_frame(huge, got, broken));
    EXPECT_TRUE(broken);
}

TEST(AgwFrames, UiTextSpellsNulAndLessThan) {
    EXPECT_EQ(protocol::agw::ui_text(std::string("a<b\0\x1b[m\r", 8)), "a<0x3c>b<0x00>\x1b[m\r");
}

}  // namespace
}  // namespace zorvik::test
