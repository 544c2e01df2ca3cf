#include <gtest/gtest.h>

#include <string>

namespace zorvik {
namespace {

// The console's fixed texts are written readable in the sources and compiled to Shift-JIS
// (CP932). A build that lost that conversion, or a converter that mishandles the trail
// byte 5Ch (ソ, 表), would put the wrong bytes on the screen and into the files.
TEST(FixedTexts, AreShiftJisBytes) {
    struct Case {
        const char* name;
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {"F1 key notice", "\033[31m★ FUNCTION <1> KEY INTERRUPT ★\033[m\n",
         "\033[31m\x81\x9A FUNCTION <1> KEY INTERRUPT \x81\x9A\033[m\n"},
        {"F5 key notice", "\033[31m★ FUNCTION <5> KEY INTERRUPT ★\033[m\n",
         "\033[31m\x81\x9A FUNCTION <5> KEY INTERRUPT \x81\x9A\033[m\n"},
        {"exit message",
         "\a\r\n\033[31m                  ★★★ ＺＯＲＶＩＫの運転を終了致しました ★★★\033[m",
         "\a\r\n\033[31m                  \x81\x9A\x81\x9A\x81\x9A "
         "\x82\x79\x82\x6E\x82\x71\x82\x75\x82\x68\x82\x6A\x82\xCC\x89\x5E\x93\x5D\x82\xF0"
         "\x8F\x49\x97\xB9\x92\x76\x82\xB5\x82\xDC\x82\xB5\x82\xBD \x81\x9A\x81\x9A\x81\x9A"
         "\033[m"},
        {"definition-file heading", "                         ★★★ 定義ファイル読込み中 ★★★",
         "                         \x81\x9A\x81\x9A\x81\x9A \x92\xE8\x8B\x60\x83\x74\x83\x40"
         "\x83\x43\x83\x8B\x93\xC7\x8D\x9E\x82\xDD\x92\x86 \x81\x9A\x81\x9A\x81\x9A"},
        {"message-file heading", "                     ★★★ メッセージ・ファイル読込み中 ★★★",
         "                     \x81\x9A\x81\x9A\x81\x9A \x83\x81\x83\x62\x83\x5A\x81\x5B\x83\x57"
         "\x81\x45\x83\x74\x83\x40\x83\x43\x83\x8B\x93\xC7\x8D\x9E\x82\xDD\x92\x86 "
         "\x81\x9A\x81\x9A\x81\x9A"},
        {"TNC-file heading", "                      ★★★ ＴＮＣ定義ファイル読込中 ★★★",
         "                      \x81\x9A\x81\x9A\x81\x9A \x82\x73\x82\x6D\x82\x62\x92\xE8\x8B\x60"
         "\x83\x74\x83\x40\x83\x43\x83\x8B\x93\xC7\x8D\x9E\x92\x86 \x81\x9A\x81\x9A\x81\x9A"},
        {"port-1 heading", "              　　　　    ★★★ 第１ポート設定中 ★★★",
         "              \x81\x40\x81\x40\x81\x40\x81\x40    \x81\x9A\x81\x9A\x81\x9A "
         "\x91\xE6\x82\x50\x83\x7C\x81\x5B\x83\x67\x90\xDD\x92\xE8\x92\x86 "
         "\x81\x9A\x81\x9A\x81\x9A"},
        {"restart warning", "\aｿﾝﾅﾊﾞｶﾅ!!!!!!!!!!!!!!!!22-756",
         "\a\xBF\xDD\xC5\xCA\xDE\xB6\xC5!!!!!!!!!!!!!!!!22-756"},
        {"trail byte 5Ch", "ソ表", "\x83\x5C\x95\x5C"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.bytes) << c.name;
}

}  // namespace
}  // namespace zorvik
