// Parsing of the packets the server understands into their fields. Each
// parser takes the packet text (first character included) and returns
// nothing when a separator is missing; the handlers pick the reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// "m addr,length"
struct GdbMemoryRead {
    uint32_t address;
    uint32_t length;
};
std::optional<GdbMemoryRead> ParseMemoryRead(std::string_view packet);

// "M addr,length:hex" and "X addr,length:binary"; data is the text after ":".
struct GdbMemoryWrite {
    uint32_t address;
    uint32_t length;
    std::string_view data;
};
std::optional<GdbMemoryWrite> ParseMemoryWrite(std::string_view packet);

// "Z type,addr,kind" / "z type,addr,kind". type is the second character
// minus "0" (any value; 0-4 are known). mask is the address mask of a watch
// of kind bytes: 0xFF, 0xFE, 0xFC, 0xF8 for 1, 2, 4, 8 (0xFC when the low
// byte of kind is 0).
struct GdbBreakpoint {
    bool insert;
    int type;
    uint32_t address;
    uint32_t kind;
    uint8_t mask;
};
std::optional<GdbBreakpoint> ParseBreakpoint(std::string_view packet);

// "P n=v": slot number and the value (eight digits, least significant byte
// first). Nothing when "=" is missing.
struct GdbRegisterWrite {
    uint32_t slot;
    uint32_t value;
    bool complete;  // eight digits followed the "="
};
std::optional<GdbRegisterWrite> ParseRegisterWrite(std::string_view packet);

// The binary data of "X" and "vFlashWrite", escaped alike: 0x7D means the
// next byte XOR 0x20.
enum class GdbBinary {
    kOk,              // all of it decoded
    kDanglingEscape,  // it ends in 0x7D with nothing after it
    kTooLong,         // more bytes than capacity
};
// Decodes the whole of data into out (capacity bytes), the count in *count.
GdbBinary UnescapeBinary(std::string_view data, uint32_t capacity, uint8_t* out, uint32_t* count);
// The console line for binary data a packet carried wrong: a dangling
// escape, more bytes than its length, or fewer (short).
void GdbTellRefusedData(const char* packet, GdbBinary data, bool short_);
// Decodes exactly length bytes from 2 * length hex digits; false when there
// are fewer or more digits, or a character is not a hex digit.
bool DecodeHexData(std::string_view data, uint32_t length, uint8_t* out);
