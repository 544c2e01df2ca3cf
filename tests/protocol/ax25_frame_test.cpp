// AX.25 frames and KISS framing against byte tables worked out by hand from the
// protocols' field layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/protocol.hpp"

namespace zorvik::protocol {
namespace {

using ax25::Address;
using ax25::Frame;
using ax25::Kind;

std::string bytes(std::initializer_list<int> list) {
    std::string out;
    for (int b : list) out += static_cast<char>(b);
    return out;
}

Address addr(const std::string& text, bool bit = false) {
    Address a;
    EXPECT_TRUE(ax25::parse_address(text, a)) << text;
    a.bit = bit;
    return a;
}

// JA1ZRV and JA1XYZ as the six shifted characters of an address.
const std::string kZrv = bytes({0x94, 0x82, 0x62, 0xB4, 0xA4, 0xAC});
const std::string kXyz = bytes({0x94, 0x82, 0x62, 0xB0, 0xB2, 0xB4});

TEST(Ax25Frame, AddressesWithSsidsAndTheCommandResponseBits) {
    Frame sabm;
    sabm.dest = addr("JA1ZRV");
    sabm.src = addr("ja1xyz-1");
    sabm.kind = Kind::SABM;
    sabm.command = true;
    sabm.poll = true;
    // Command: the destination's C bit set (E0), the source's clear (60 | SSID 1 << 1 | last).
    EXPECT_EQ(ax25::encode_frame(sabm), kZrv + bytes({0xE0}) + kXyz + bytes({0x63, 0x3F}));

    Frame ua;
    ua.dest = addr("JA1XYZ-15");
    ua.src = addr("JA1ZRV");
    ua.kind = Kind::UA;
    ua.command = false;
    ua.poll = true;
    EXPECT_EQ(ax25::encode_frame(ua), kXyz + bytes({0x7E}) + kZrv + bytes({0xE1, 0x73}));

    Frame back;
    ASSERT_TRUE(ax25::decode_frame(ax25::encode_frame(ua), back));
    EXPECT_EQ(ax25::address_text(back.dest), "JA1XYZ-15");
    EXPECT_EQ(ax25::address_text(back.src), "JA1ZRV");
    EXPECT_FALSE(back.command);
    EXPECT_EQ(back.kind, Kind::UA);
    EXPECT_TRUE(back.poll);
    ASSERT_TRUE(ax25::decode_frame(ax25::encode_frame(sabm), back));
    EXPECT_TRUE(back.command);
    EXPECT_EQ(back.kind, Kind::SABM);
}

TEST(Ax25Frame, TheLastAddressBitAndTheRepeatedBitsThroughDigipeaters) {
    Frame ui;
    ui.dest = addr("BBS");
    ui.src = addr("JA1ZRV");
    ui.digis = {addr("JR1ABC-2"), addr("JA1DEF")};
    ui.kind = Kind::UI;
    ui.info = "hi\r";
    std::string expected = bytes({0x84, 0x84, 0xA6, 0x40, 0x40, 0x40, 0xE0}) + kZrv +
                           bytes({0x60}) +  // not the last address
                           bytes({0x94, 0xA4, 0x62, 0x82, 0x84, 0x86, 0x64}) +
                           bytes({0x94, 0x82, 0x62, 0x88, 0x8A, 0x8C, 0x61}) +  // last
                           bytes({0x03, 0xF0}) + "hi\r";
    EXPECT_EQ(ax25::encode_frame(ui), expected);

    // As heard after the first digipeater only, then after both (H bits 0x80).
    std::string half = expected, whole = expected;
    half[20] = static_cast<char>(0xE4);
    whole[20] = static_cast<char>(0xE4);
    whole[27] = static_cast<char>(0xE1);
    Frame f;
    ASSERT_TRUE(ax25::decode_frame(half, f));
    ASSERT_EQ(f.digis.size(), 2u);
    EXPECT_TRUE(f.digis[0].bit);
    EXPECT_FALSE(ax25::fully_repeated(f));
    ASSERT_TRUE(ax25::decode_frame(whole, f));
    EXPECT_TRUE(ax25::fully_repeated(f));
    EXPECT_EQ(ax25::address_text(f.digis[0]), "JR1ABC-2");
    EXPECT_EQ(f.kind, Kind::UI);
    EXPECT_EQ(f.pid, 0xF0);
    EXPECT_EQ(f.info, "hi\r");
}

TEST(Ax25Frame, ControlFieldsOfIAndSAndUFrames) {
    struct Case {
        Kind kind;
        bool poll;
        int ns, nr;
        int control;
    };
    const Case cases[] = {
        {Kind::I, false, 3, 5, 0xA6},    {Kind::I, true, 7, 0, 0x1E},
        {Kind::RR, true, 0, 2, 0x51},    {Kind::RR, false, 0, 0, 0x01},
        {Kind::RNR, false, 0, 3, 0x65},  {Kind::REJ, false, 0, 7, 0xE9},
        {Kind::SABM, true, 0, 0, 0x3F},  {Kind::SABME, true, 0, 0, 0x7F},
        {Kind::DISC, true, 0, 0, 0x53},  {Kind::DM, false, 0, 0, 0x0F},
        {Kind::DM, true, 0, 0, 0x1F},    {Kind::UA, true, 0, 0, 0x73},
        {Kind::FRMR, false, 0, 0, 0x87}, {Kind::UI, false, 0, 0, 0x03},
    };
    for (const Case& c : cases) {
        Frame f;
        f.dest = addr("JA1XYZ");
        f.src = addr("JA1ZRV");
        f.kind = c.kind;
        f.poll = c.poll;
        f.ns = c.ns;
        f.nr = c.nr;
        EXPECT_EQ(ax25::control_byte(f), c.control) << static_cast<int>(c.kind);
        Frame back;
        ASSERT_TRUE(ax25::decode_frame(ax25::encode_frame(f), back));
        EXPECT_EQ(back.kind, c.kind);
        EXPECT_EQ(back.poll, c.poll);
        if (c.kind == Kind::I) {
            EXPECT_EQ(back.ns, c.ns);
        }
        if (c.kind == Kind::I || c.kind == Kind::RR || c.kind == Kind::RNR || c.kind == Kind::REJ) {
            EXPECT_EQ(back.nr, c.nr);
        }
    }
    Frame odd;
    ASSERT_TRUE(ax25::decode_frame(kZrv + bytes({0xE0}) + kXyz + bytes({0x61, 0x0D}), odd));
    EXPECT_EQ(odd.kind, Kind::unknown);  // an S frame of no known type
    EXPECT_EQ(odd.control, 0x0D);
    EXPECT_EQ(ax25::frmr_info(0x0D, false, 2, 5, ax25::kFrmrW), bytes({0x0D, 0x4A, 0x01}));
    EXPECT_EQ(ax25::frmr_info(0xA6, true, 7, 1, ax25::kFrmrZ), bytes({0xA6, 0xF2, 0x08}));
}

TEST(Ax25Frame, WhatIsNoFrame) {
    const std::string dest = kZrv + bytes({0xE0});
    const std::string src_last = kXyz + bytes({0x61});
    const std::string digi = kXyz + bytes({0x60});
    std::string nine_digis = dest + kXyz + bytes({0x60});
    for (int i = 0; i < 8; ++i) nine_digis += digi;
    nine_digis += kXyz + bytes({0x61, 0x03, 0xF0});
    const std::vector<std::string> broken = {
        "",
        dest,                                                                  // no source
        kZrv + bytes({0xE1}) + src_last + bytes({0x03, 0xF0}),                 // last bit on dest
        dest + src_last,                                                       // no control
        dest + src_last + bytes({0x00}),                                       // I frame, no PID
        dest + src_last + bytes({0x03}),                                       // UI frame, no PID
        dest + bytes({0x94, 0x82, 0x63, 0xB0, 0xB2, 0xB4, 0x61, 0x03, 0xF0}),  // odd char byte
        dest + bytes({0x94, 0xC2, 0x62, 0xB0, 0xB2, 0xB4, 0x61, 0x03, 0xF0}),  // lower case
        dest + bytes({0x94, 0x40, 0x62, 0xB0, 0xB2, 0xB4, 0x61, 0x03, 0xF0}),  // inner blank
        nine_digis,
    };
    for (const std::string& b : broken) {
        Frame f;
        EXPECT_FALSE(ax25::decode_frame(b, f)) << testing::PrintToString(b);
    }
    Address a;
    for (const char* text : {"", "JA1ZRVX", "JA1-16", "JA1-", "JA/1", "JA1-1A"})
        EXPECT_FALSE(ax25::parse_address(text, a)) << text;
}

TEST(Kiss, EscapesAndThePortNibble) {
    EXPECT_EQ(kiss::encode(0, kiss::data, bytes({0xC0, 0xDB, 0x41})),
              bytes({0xC0, 0x00, 0xDB, 0xDC, 0xDB, 0xDD, 0x41, 0xC0}));
    EXPECT_EQ(kiss::encode(2, kiss::data, "A"), bytes({0xC0, 0x20, 0x41, 0xC0}));
    // A type byte that is FEND (data to port 12) is escaped as any other.
    EXPECT_EQ(kiss::encode(12, kiss::data, "A"), bytes({0xC0, 0xDB, 0xDC, 0x41, 0xC0}));
    kiss::ChannelAccess access;
    access.tx_delay = 25;
    access.persistence = 63;
    access.slot_time = 16;
    access.tx_tail = 3;
    EXPECT_EQ(kiss::encode_access(1, access),
              bytes({0xC0, 0x11, 0x19, 0xC0, 0xC0, 0x12, 0x3F, 0xC0, 0xC0, 0x13,
                     0x10, 0xC0, 0xC0, 0x14, 0x03, 0xC0, 0xC0, 0x15, 0x00, 0xC0}));
    access.tx_delay = 300;  // a byte at most
    EXPECT_EQ(kiss::encode_access(0, access).substr(0, 4), bytes({0xC0, 0x01, 0xFF, 0xC0}));
}

TEST(Kiss, TheDecoderTakesFramesInAnyCutsAndDropsBrokenOnes) {
    std::string stream = bytes({0x41, 0x42}) +  // noise before a FEND
                         kiss::encode(0, kiss::data, bytes({0xC0, 0x01, 0xDB})) +
                         bytes({0xC0, 0xC0}) +                                // empty frames
                         bytes({0xC0, 0x00, 0x41, 0xDB, 0x41, 0x42, 0xC0}) +  // bad escape
                         kiss::encode(3, kiss::tx_delay, bytes({0x1E})) + bytes({0xC0}) +
                         std::string(kiss::kFrameMax + 5, 'x') + bytes({0xC0}) +
                         kiss::encode(0, kiss::data, "end");
    for (std::size_t cut : {std::size_t(1), std::size_t(3), stream.size()}) {
        kiss::Decoder d;
        for (std::size_t at = 0; at < stream.size(); at += cut)
            d.feed(std::string_view(stream).substr(at, cut));
        int port = -1;
        std::uint8_t command = 0xFF;
        std::string payload;
        ASSERT_TRUE(d.next(port, command, payload)) << cut;
        EXPECT_EQ(port, 0);
        EXPECT_EQ(command, kiss::data);
        EXPECT_EQ(payload, bytes({0xC0, 0x01, 0xDB}));
        ASSERT_TRUE(d.next(port, command, payload));
        EXPECT_EQ(port, 3);
        EXPECT_EQ(command, kiss::tx_delay);
        EXPECT_EQ(payload, bytes({0x1E}));
        ASSERT_TRUE(d.next(port, command, payload));
        EXPECT_EQ(payload, "end");
        EXPECT_FALSE(d.next(port, command, payload));
    }
}

}  // namespace
}  // namespace zorvik::protocol
