#include "commands/helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct NumberCase {
    const char* text;
    bool ok;
    uint32_t value;
};

TEST(ParseNumberTest, DecimalFirstThenHexadecimal) {
    const NumberCase cases[] = {
        {"100", true, 100},
        {"0x100", true, 0x100},
        {"ff", true, 0xff},
        {"1f", false, 0},  // decimal 1, then "f": not the whole text
        {"0100", true, 100},
        {"0ff", true, 0xff},
        {"abc", true, 0xabc},
        {"ABC", true, 0xabc},
        {"10g", false, 0},
        // Characters after the number: refused, whichever reading took it.
        {"8000h", false, 0},
        {"4k", false, 0},
        {"0x1000junk", false, 0},
        {"12 ", false, 0},
        {"0x10,", false, 0},
        {"-1x", false, 0},
        {" 12", true, 12},  // leading white space, as the standard conversion skips it
        {"-1", true, 0xFFFFFFFF},
        // Beyond 32 bits: refused, not clamped.
        {"4294967296", false, 0},
        {"-4294967296", false, 0},
        {"99999999999", false, 0},
        {"fffffffff", false, 0},
        {"0x100000000", false, 0},
        {"4294967295", true, 0xFFFFFFFF},
        {"0", true, 0},
        {"0x0", true, 0},
        {"0xffffffff", true, 0xFFFFFFFF},
        {"-4294967295", true, 1},
        {"00", false, 0},
        {"0X0", false, 0},
        {"0x", false, 0},
        {"x", false, 0},
        {"g", false, 0},
        {"", false, 0},
    };
    for (const NumberCase& c : cases) {
        uint32_t value = 0x5A5A5A5A;
        testing::internal::CaptureStdout();
        bool ok = ParseNumber(c.text, &value);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(out, "") << c.text;
        } else {
            EXPECT_EQ(value, 0x5A5A5A5Au) << "value must stay untouched: " << c.text;
            EXPECT_EQ(out, "argument is not valid\n") << c.text;
        }
    }
}

TEST(ParseAddressAndSizeTest, SizeDefaultsToOneAndMayBeZero) {
    char address[] = "0x80000";
    char zero[] = "0";
    char* onlyAddress[] = {address, nullptr};
    char* withZero[] = {address, zero, nullptr};
    uint32_t a = 0, s = 0;
    ASSERT_TRUE(ParseAddressAndSize(onlyAddress, &a, &s));
    EXPECT_EQ(a, 0x80000u);
    EXPECT_EQ(s, 1u);
    ASSERT_TRUE(ParseAddressAndSize(withZero, &a, &s));
    EXPECT_EQ(s, 0u);
}

std::string Dump(uint32_t address, const std::vector<uint8_t>& bytes) {
    testing::internal::CaptureStdout();
    HexDump(address, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return testing::internal::GetCapturedStdout();
}

const char* kHeader = "          0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F \n";

TEST(HexDumpTest, RowsStartOnSixteenByteBoundaries) {
    struct Case {
        uint32_t address;
        std::vector<uint8_t> bytes;
        std::string rows;
    } cases[] = {
        {0x1003,
         {0x01, 0x02, 0x03, 0x04, 0xAB},
         "00001000:" + std::string(3 * 3, ' ') + "01 02 03 04 AB \n"},
        {0x1008,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         "00001000:" + std::string(8 * 3, ' ') +
             "00 01 02 03 04 05 06 07 \n"
             "00001010:08 09 0A 0B 0C 0D 0E 0F \n"},
        {0x2000, {}, ""},
        // The row address wraps with 32-bit arithmetic.
        {0xFFFFFFFE,
         {0x11, 0x22, 0x33},
         "FFFFFFF0:" + std::string(14 * 3, ' ') + "11 22 \n00000000:33 \n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Dump(c.address, c.bytes), std::string(kHeader) + c.rows) << c.address;
    }
}

}  // namespace
