// Test helper: drives an MPSSE engine with command bytes spelled out as the
// FT2232H documentation gives them, and unpacks the answers. Frames are
// passed in as raw bytes (frame bit k = bit k%8 of byte k/8).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/mpsse_engine.h"

namespace sim::testing {

using Bytes = std::vector<uint8_t>;

inline bool BitOf(const Bytes& v, unsigned k) {
    return (v[k / 8] >> (k % 8)) & 1;
}

// Value of bits [start, start+width) most significant first (the frames' order).
inline uint32_t MsbField(const Bytes& v, unsigned start, unsigned width) {
    uint32_t r = 0;
    for (unsigned i = 0; i < width; ++i) {
        r = (r << 1) | BitOf(v, start + i);
    }
    return r;
}

class Jtag {
public:
    explicit Jtag(MpsseEngine& e) : e_(e) {}

    Bytes Run(const Bytes& cmds) {
        e_.Feed(cmds.data(), cmds.size());
        Bytes out(e_.Available());
        e_.Take(out.data(), out.size());
        return out;
    }

    // 60 MHz base, no adaptive / 3-phase clocking, divisor 0, JTAG pins
    // driven (TMS high), loopback off, then Test-Logic-Reset -> Run-Test/Idle.
    void Init() {
        Run({0x8A, 0x97, 0x8D, 0x86, 0x00, 0x00, 0x80, 0x08, 0x0B, 0x85, 0x4B, 0x05, 0x1F, 0x4B,
             0x00, 0x00});
    }

    // An n-bit scan from and to Run-Test/Idle; returns the n TDO bits packed
    // like the input.
    Bytes Scan(bool ir, unsigned bits, const Bytes& tdi) {
        Bytes c = ir ? Bytes{0x4B, 0x03, 0x03} : Bytes{0x4B, 0x02, 0x01};
        unsigned body = bits - 1;
        unsigned whole = body / 8;
        unsigned rest = body % 8;
        if (whole > 0) {
            c.push_back(0x39);
            c.push_back(static_cast<uint8_t>((whole - 1) & 0xFF));
            c.push_back(static_cast<uint8_t>((whole - 1) >> 8));
            c.insert(c.end(), tdi.begin(), tdi.begin() + whole);
        }
        if (rest > 0) {
            c.push_back(0x3B);
            c.push_back(static_cast<uint8_t>(rest - 1));
            c.push_back(tdi[whole]);
        }
        uint8_t last = BitOf(tdi, bits - 1) ? 0x80 : 0x00;
        c.insert(c.end(), {0x6B, 0x00, static_cast<uint8_t>(0x01 | last), 0x4B, 0x01,
                           static_cast<uint8_t>(0x01 | last), 0x87});
        Bytes a = Run(c);
        Bytes out((bits + 7) / 8, 0);
        if (a.size() != whole + (rest > 0) + 1) {
            return {};
        }
        for (unsigned i = 0; i < whole; ++i) {
            out[i] = a[i];
        }
        unsigned k = 8 * whole;
        if (rest > 0) {
            uint8_t r = static_cast<uint8_t>(a[whole] >> (8 - rest));
            for (unsigned i = 0; i < rest; ++i, ++k) {
                out[k / 8] |= static_cast<uint8_t>(((r >> i) & 1) << (k % 8));
            }
        }
        out[k / 8] |= static_cast<uint8_t>(((a.back() >> 7) & 1) << (k % 8));
        return out;
    }
    Bytes Dr(unsigned bits, const Bytes& tdi) { return Scan(false, bits, tdi); }
    Bytes Ir(unsigned bits, uint8_t value) { return Scan(true, bits, {value}); }

private:
    MpsseEngine& e_;
};

}  // namespace sim::testing
