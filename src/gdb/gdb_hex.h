// Hexadecimal encodings of the GDB remote protocol: bytes as two lower-case
// digits, 32-bit values least significant byte first ("78563412" is
// 0x12345678), and the numbers that packets carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// 0-15 for "0"-"9", "a"-"f", "A"-"F"; -1 for anything else.
int HexDigitValue(char c);
// Eight characters, least significant byte first.
std::string WordToHex(uint32_t value);
// The first eight characters, first pair the least significant byte; a
// missing or bad digit counts as -1 (8-bit arithmetic). Reads at most 8.
uint32_t HexToWord(std::string_view text);
// Leading run of hex digits, earlier digits more significant (32 bits).
uint32_t ParseHexDigits(std::string_view text);
// Pairs of digits into out (room for text.size() / 2 + 1); a zero byte after
// the last. 0 when the text is empty or has an odd length.
size_t HexToBytes(std::string_view text, uint8_t* out);
// Appends each byte as two lower-case digits.
void AppendHexBytes(std::string* out, const uint8_t* bytes, size_t count);

// A packet number: the standard unsigned base-16 conversion (leading blanks,
// a sign, an optional "0x", digits in either case; beyond 32 bits
// 0xFFFFFFFF; a minus sign negates modulo 2^32), read from text[*pos].
// *pos moves to the first character after the number, or stays when there is
// no digit.
uint32_t ReadPacketNumber(std::string_view text, size_t* pos);
// True when text[pos] exists and is c.
inline bool CharAt(std::string_view text, size_t pos, char c) {
    return pos < text.size() && text[pos] == c;
}
