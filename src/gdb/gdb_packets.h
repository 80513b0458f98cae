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

// Undoes the "X" escape (0x7D: the next byte XOR 0x20) into out, at most
// length bytes. Returns the number of bytes decoded.
uint32_t UnescapeBinary(std::string_view data, uint32_t length, uint8_t* out);
// Decodes length bytes from hex digits; false when there are too few digits
// or a character is not a hex digit.
bool DecodeHexData(std::string_view data, uint32_t length, uint8_t* out);
