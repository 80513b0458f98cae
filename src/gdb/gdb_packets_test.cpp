// Hex encodings and packet fields, against values worked out by hand.
#include "gdb/gdb_packets.h"

#include <gtest/gtest.h>

#include <string>

#include "gdb/gdb_hex.h"

namespace {

TEST(GdbHexTest, Encodings) {
    EXPECT_EQ(WordToHex(0x12345678), "78563412");
    EXPECT_EQ(HexToWord("78563412"), 0x12345678u);
    EXPECT_EQ(HexToWord("00000800"), 0x80000u);
    EXPECT_EQ(HexToWord("7856"), 0xEFEF5678u);  // a missing pair: -1 * 16 + -1
    EXPECT_EQ(ParseHexDigits("18"), 0x18u);
    EXPECT_EQ(ParseHexDigits("1cz"), 0x1cu);
    EXPECT_EQ(ParseHexDigits(""), 0u);
    for (char c : std::string("gG:-")) {
        EXPECT_EQ(HexDigitValue(c), -1) << c;
    }
    EXPECT_EQ(HexDigitValue('F'), 15);
    uint8_t out[8] = {};
    EXPECT_EQ(HexToBytes("6e6f", out), 2u);
    EXPECT_EQ(out[0], 'n');
    EXPECT_EQ(out[1], 'o');
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(HexToBytes("6e6", out), 0u);
    EXPECT_EQ(HexToBytes("", out), 0u);
    std::string text;
    const uint8_t bytes[] = {0x00, 0xab, 0xff};
    AppendHexBytes(&text, bytes, 3);
    EXPECT_EQ(text, "00abff");
}

TEST(GdbHexTest, PacketNumbersReadLikeTheStandardConversion) {
    struct Case {
        const char* text;
        uint32_t value;
        size_t end;
    } cases[] = {
        {"80000,4", 0x80000, 5},
        {"0x80000,", 0x80000, 7},
        {" \t1F", 0x1F, 4},
        {"-1", 0xFFFFFFFF, 2},
        {"+10", 0x10, 3},
        {"123456789", 0xFFFFFFFF, 9},
        {"-123456789", 0xFFFFFFFF, 10},
        {",4", 0, 0},
        {"0x", 0, 1},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        size_t pos = 0;
        EXPECT_EQ(ReadPacketNumber(c.text, &pos), c.value) << c.text;
        EXPECT_EQ(pos, c.end) << c.text;
    }
}

TEST(GdbPacketsTest, MemoryPackets) {
    auto r = ParseMemoryRead("m80000,4");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->address, 0x80000u);
    EXPECT_EQ(r->length, 4u);
    EXPECT_FALSE(ParseMemoryRead("m80000"));
    EXPECT_FALSE(ParseMemoryRead("m80000;4"));

    auto w = ParseMemoryWrite("M80000,2:abcd");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->address, 0x80000u);
    EXPECT_EQ(w->length, 2u);
    EXPECT_EQ(w->data, "abcd");
    EXPECT_FALSE(ParseMemoryWrite("M80000;1:ff"));
    EXPECT_FALSE(ParseMemoryWrite("M80000,1ff"));
    EXPECT_TRUE(ParseMemoryWrite("X80000,0:"));

    uint8_t out[4] = {};
    EXPECT_TRUE(DecodeHexData("abcd", 2, out));
    EXPECT_EQ(out[1], 0xcd);
    EXPECT_FALSE(DecodeHexData("abc", 2, out));
    EXPECT_FALSE(DecodeHexData("abcdef", 2, out));  // more digits than the length
    EXPECT_FALSE(DecodeHexData("abzd", 2, out));
    const struct {
        std::string data;
        uint32_t capacity;
        GdbBinary result;
        uint32_t count;
    } binary[] = {
        {"\x7d\x03", 1, GdbBinary::kOk, 1},
        {"a\x7d", 2, GdbBinary::kDanglingEscape, 1},
        {"\x7d", 4, GdbBinary::kDanglingEscape, 0},
        {"abc", 2, GdbBinary::kTooLong, 2},
        {"ab\x7d\x5d", 2, GdbBinary::kTooLong, 2},
        {"ab\x7d\x5d", 3, GdbBinary::kOk, 3},
        {"", 0, GdbBinary::kOk, 0},
    };
    for (const auto& b : binary) {
        uint32_t count = 99;
        EXPECT_EQ(UnescapeBinary(b.data, b.capacity, out, &count), b.result) << b.data;
        EXPECT_EQ(count, b.count) << b.data;
    }
    uint32_t count = 0;
    UnescapeBinary("\x7d\x03", 1, out, &count);
    EXPECT_EQ(out[0], 0x23);
}

TEST(GdbPacketsTest, BreakpointPacketsAndWatchMasks) {
    struct Case {
        const char* text;
        bool insert;
        int type;
        uint32_t address;
        uint8_t mask;
    } cases[] = {
        {"Z0,80000,2", true, 0, 0x80000, 0xFE}, {"z1,80000,2", false, 1, 0x80000, 0xFE},
        {"Z2,80004,4", true, 2, 0x80004, 0xFC}, {"Z3,80004,1", true, 3, 0x80004, 0xFF},
        {"Z4,80008,8", true, 4, 0x80008, 0xF8}, {"Z2,80000,100", true, 2, 0x80000, 0xFC},
        {"Z5,80000,4", true, 5, 0x80000, 0xFC},
    };
    for (const Case& c : cases) {
        auto b = ParseBreakpoint(c.text);
        ASSERT_TRUE(b) << c.text;
        EXPECT_EQ(b->insert, c.insert) << c.text;
        EXPECT_EQ(b->type, c.type) << c.text;
        EXPECT_EQ(b->address, c.address) << c.text;
        EXPECT_EQ(b->mask, c.mask) << c.text;
    }
    EXPECT_FALSE(ParseBreakpoint("Z1,80000"));
    EXPECT_FALSE(ParseBreakpoint("Z1"));
}

TEST(GdbPacketsTest, RegisterWrite) {
    auto w = ParseRegisterWrite("P18=00000800");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->slot, 0x18u);
    EXPECT_EQ(w->value, 0x80000u);
    EXPECT_TRUE(w->complete);
    EXPECT_FALSE(ParseRegisterWrite("P18"));
    auto shortValue = ParseRegisterWrite("P1=00");
    ASSERT_TRUE(shortValue);
    EXPECT_FALSE(shortValue->complete);
}

}  // namespace
