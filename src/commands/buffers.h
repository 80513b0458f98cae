// Transfer buffers of the memory and flash commands: sized in 64 bits so that
// a count times a unit width can never wrap, and allocated without throwing.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "base/output.h"

// Byte count of count units of the given width, or false with a message when
// it does not fit 32 bits.
inline bool TransferBytes(uint32_t count, uint32_t width, uint32_t* bytes) {
    uint64_t total = uint64_t(count) * width;
    if (total > 0xFFFFFFFFull) {
        OutPrintf("size is too large: %llu bytes do not fit a 32-bit byte count\n",
                  static_cast<unsigned long long>(total));
        return false;
    }
    *bytes = static_cast<uint32_t>(total);
    return true;
}

// True when bytes at address stay inside the 32-bit address space; else a
// message naming the range. Checked before anything is allocated or sent, so
// that a SIZE typed as a negative number does not become a 4 GiB transfer.
inline bool RangeFits(uint32_t address, uint32_t bytes) {
    uint64_t end = uint64_t(address) + bytes;
    if (end > 0x100000000ull) {
        OutPrintf("range 0x%08x to 0x%llx runs past the end of the 32-bit address space\n", address,
                  static_cast<unsigned long long>(end - 1));
        return false;
    }
    return true;
}

// What a command says when the host cannot give it a buffer.
inline void SayCannotAllocate(uint64_t bytes) {
    OutPrintf("cannot allocate %llu bytes\n", static_cast<unsigned long long>(bytes));
}

// A zeroed buffer of at least one byte, or null with a message.
inline std::unique_ptr<uint8_t[]> AllocateBuffer(uint32_t bytes) {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bytes ? bytes : 1]());
    if (buffer == nullptr) {
        SayCannotAllocate(bytes);
    }
    return buffer;
}
