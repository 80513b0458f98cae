#include "gdb/gdb_memory.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/output.h"

namespace {

struct SavedHalfWord {
    uint32_t address;
    uint16_t original;
};

// The bytes of inserted software breakpoints that a write covers become
// part of what those breakpoints put back (returned, to be kept once the
// write succeeded); the instruction's bytes are laid into the data instead.
std::vector<SavedHalfWord> KeepBreakpointsUnderWrite(GdbSession& s, uint32_t address, uint8_t* data,
                                                     uint32_t length) {
    std::vector<SavedHalfWord> saved;
    const uint64_t end = uint64_t(address) + length;
    for (auto it = s.replaced.lower_bound(address > 0 ? address - 1 : 0);
         it != s.replaced.end() && it->first < end; ++it) {
        SavedHalfWord h{it->first, it->second};
        for (uint32_t k = 0; k < 2; ++k) {
            const uint64_t at = uint64_t(h.address) + k;
            if (at < address || at >= end) {
                continue;
            }
            const unsigned shift = 8 * k;
            uint8_t& byte = data[at - address];
            h.original = uint16_t((h.original & ~(0xFFu << shift)) | unsigned(byte) << shift);
            byte = uint8_t(kGdbSoftwareBreakpoint >> shift);
        }
        saved.push_back(h);
    }
    return saved;
}

bool WriteBytes(GdbSession& s, uint32_t address, const uint8_t* data, uint32_t length) {
    if (s.processorWrites) {
        return s.target.ProcWriteBytes(address, data, length);
    }
    const bool ok = s.target.WriteBytes(address, data, length);
    s.target.EnterDebugMode();  // see GdbReadMemory
    return ok;
}

// A breakpoint's half-word: one processor-view half-word write, or its two
// bytes through the bus.
bool WriteHalfWord(GdbSession& s, uint32_t address, uint16_t value) {
    if (s.processorWrites) {
        return s.target.ProcWriteHalfWords(address, &value, 1);
    }
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    return WriteBytes(s, address, bytes, 2);
}

std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        }
        table[i] = c;
    }
    return table;
}

}  // namespace

uint32_t GdbLowestWritable(GdbSession& s) {
    if (!s.flashLearnt) {
        s.flashLearnt = true;
        if (s.target.flashSize == 0) {
            HeldEvents lines;  // the chip's identification lines, whatever it finds
            s.target.FlashInit();
            s.target.EnterDebugMode();  // see GdbReadMemory
        }
    }
    return std::max(kGdbLowestWritable, s.target.flashSize);
}

bool GdbReadMemory(GdbSession& s, uint32_t address, uint8_t* buffer, uint32_t length) {
    const bool bus = s.target.ReadBytes(address, buffer, length);
    // A bus access may leave debug mode (kolt reaches its top 64 KiB through
    // the debug unit, entering and leaving the mode around it): the session
    // needs it for everything else.
    s.target.EnterDebugMode();
    return bus || s.target.ProcReadBytes(address, buffer, length);
}

bool GdbWriteMemory(GdbSession& s, uint32_t address, uint8_t* data, uint32_t length) {
    std::vector<SavedHalfWord> saved = KeepBreakpointsUnderWrite(s, address, data, length);
    if (!WriteBytes(s, address, data, length)) {
        return false;
    }
    for (const SavedHalfWord& h : saved) {
        s.replaced[h.address] = h.original;
    }
    return true;
}

bool GdbInsertSoftwareBreakpoint(GdbSession& s, uint32_t address) {
    if (address % 2 != 0) {
        return false;
    }
    const bool known = s.replaced.count(address) != 0;
    if (!known) {
        uint16_t original = 0;
        if (!s.target.ProcReadHalfWords(address, &original, 1)) {
            return false;
        }
        s.replaced[address] = original;
    }
    if (!WriteHalfWord(s, address, kGdbSoftwareBreakpoint)) {
        if (!known) {
            s.replaced.erase(address);
        }
        return false;
    }
    return true;
}

bool GdbRemoveSoftwareBreakpoint(GdbSession& s, uint32_t address) {
    auto it = s.replaced.find(address);
    if (it == s.replaced.end()) {
        return true;
    }
    if (!WriteHalfWord(s, address, it->second)) {
        return false;
    }
    s.replaced.erase(it);
    return true;
}

void GdbRestoreSoftwareBreakpoints(GdbSession& s) {
    for (const auto& [address, halfWord] : s.replaced) {
        WriteHalfWord(s, address, halfWord);
    }
    s.replaced.clear();
}

uint32_t GdbCrc32(uint32_t crc, const uint8_t* data, size_t length) {
    static const std::array<uint32_t, 256> table = MakeCrcTable();
    for (size_t i = 0; i < length; ++i) {
        crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    }
    return crc;
}

bool GdbMemoryCrc(GdbSession& s, uint32_t address, uint32_t length, uint32_t* crc) {
    uint32_t value = 0xFFFFFFFFu;
    uint8_t* buffer = s.transfer.data();
    // The flash window is read as the flash reader reads it (words, a
    // quarter of the scans of the generic byte reads): compare-sections of
    // an image in flash then costs what its read-back does.
    GdbLowestWritable(s);  // the flash's size, learnt once per connection
    const uint64_t flashEnd = s.target.hasFlash ? s.target.flashSize : 0;
    while (length > 0) {
        uint32_t piece = length < kGdbTransferBuffer ? length : kGdbTransferBuffer;
        bool read = false;
        if (address < flashEnd) {
            piece = uint32_t(std::min<uint64_t>(piece, flashEnd - address));
            HeldEvents chip;  // what the chip says, only if it fails
            read = s.target.FlashRead(address, buffer, piece);
            s.target.EnterDebugMode();  // see GdbReadMemory
        }
        if (!read && !GdbReadMemory(s, address, buffer, piece)) {
            return false;
        }
        value = GdbCrc32(value, buffer, piece);
        address += piece;
        length -= piece;
    }
    *crc = value;
    return true;
}
