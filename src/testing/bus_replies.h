// TDO for block-read frames in unit tests: an acknowledging bus whose byte at
// address a is byteAt(a). Frames other than block reads are left at zero.
#pragma once

#include <cstdint>
#include <functional>

#include "jtag/frame_bits.h"
#include "testing/recording_library.h"

inline void AnswerBlockRead(const RecordedCall& call, uint8_t* tdo,
                            const std::function<uint8_t(uint32_t)>& byteAt) {
    const uint8_t header = call.tdi.empty() ? 0 : call.tdi[0];
    const bool exchange = call.op == "writeread" || call.op == "queue-writeread";
    if (!exchange || (header != 0x15 && header != 0x11)) {
        return;
    }
    const bool words = header == 0x11;
    const uint32_t stride = words ? 40 : 16;
    const uint32_t n = (call.bits - 88) / stride;
    const uint32_t address = frame::GetField(call.tdi.data(), 16, 32);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t at = address + (words ? 4 : 1) * k;
        uint32_t value = byteAt(at);
        if (words) {
            value |= uint32_t(byteAt(at + 1)) << 8 | uint32_t(byteAt(at + 2)) << 16 |
                     uint32_t(byteAt(at + 3)) << 24;
        }
        frame::PutField(tdo, 96 + stride * k, words ? 32 : 8, value);
    }
    frame::SetBit(tdo, 95 + stride * (n - 1));
}
