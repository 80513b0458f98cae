// Bit packing of debug-port frames.
//
// A frame is a sequence of bits numbered from 0, bit 0 shifted into the chip
// first. Frame bit k lives in bit (k % 8) of byte k / 8, which is the order the
// probe library shifts a buffer. A multi-bit field (index, count, address,
// data) is sent most significant bit first: its highest bit sits at the lowest
// frame bit of the field. TDO replies are numbered the same way.
//
// Because fields go out MSB first, an 8-bit header written as a binary literal
// reads in shifting order: PutField(f, 0, 8, 0b1110'0000) puts 1,1,1,0,0,0,0,0
// into frame bits 0..7.
#pragma once

#include <cstdint>
#include <cstring>

namespace frame {

// Bytes needed for a frame of this many bits.
constexpr uint32_t Bytes(uint32_t bits) {
    return (bits + 7) / 8;
}

inline void Clear(uint8_t* frame, uint32_t bits) {
    std::memset(frame, 0, Bytes(bits));
}

inline bool GetBit(const uint8_t* frame, uint32_t k) {
    return (frame[k / 8] >> (k % 8)) & 1u;
}

inline void SetBit(uint8_t* frame, uint32_t k) {
    frame[k / 8] |= uint8_t(1u << (k % 8));
}

// A byte with its bit order reversed: a byte-aligned 8-bit run of a field.
inline uint8_t Reversed(uint8_t b) {
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Writes the low `width` bits of value into frame bits pos .. pos + width - 1,
// most significant first. Bits already set in the frame stay set.
inline void PutField(uint8_t* frame, uint32_t pos, uint32_t width, uint32_t value) {
    if (pos % 8 == 0 && width % 8 == 0) {
        // Whole bytes: the field's top byte first, each bit-reversed.
        for (uint32_t i = 0; i < width / 8; ++i) {
            frame[pos / 8 + i] |= Reversed(uint8_t(value >> (width - 8 - 8 * i)));
        }
        return;
    }
    for (uint32_t i = 0; i < width; ++i) {
        if ((value >> (width - 1 - i)) & 1u) {
            SetBit(frame, pos + i);
        }
    }
}

// Reads frame bits pos .. pos + width - 1 (width <= 32), most significant first.
inline uint32_t GetField(const uint8_t* frame, uint32_t pos, uint32_t width) {
    uint32_t value = 0;
    if (pos % 8 == 0 && width % 8 == 0) {
        for (uint32_t i = 0; i < width / 8; ++i) {
            value = (value << 8) | Reversed(frame[pos / 8 + i]);
        }
        return value;
    }
    for (uint32_t i = 0; i < width; ++i) {
        value = (value << 1) | uint32_t(GetBit(frame, pos + i));
    }
    return value;
}

}  // namespace frame
