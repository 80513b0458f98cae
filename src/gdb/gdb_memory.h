// Target memory as the debugger sees it: reads and writes through whichever
// of the target's paths serves them, the software breakpoints laid into RAM,
// and gdb's CRC-32 of a range.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gdb/gdb_server.h"

// Below this lies the flash window: "M" and "X" do not write there, and
// software breakpoints there become hardware ones.
constexpr uint32_t kGdbLowestWritable = 0x80000;

// The lowest address "M", "X" and software breakpoints write to: the end of
// the flash window where the flash is larger than 0x80000 (the memory map
// gdb reads says so too). The flash is identified once per connection if no
// command did so before.
uint32_t GdbLowestWritable(GdbSession& session);
constexpr uint16_t kGdbSoftwareBreakpoint = 0xE0C0;

// True when length bytes at address stay inside the 32-bit address space: a
// range that wraps past 0xFFFFFFFF would go on at address 0 (the flash).
inline bool GdbRangeInAddressSpace(uint32_t address, uint32_t length) {
    return uint64_t(address) + length <= 0x100000000ull;
}

// Reads length bytes: the bus-access block reads (16 bytes a scan), or the
// processor-view path (a byte per four scans) where those fail.
bool GdbReadMemory(GdbSession& session, uint32_t address, uint8_t* buffer, uint32_t length);
// Writes length bytes through the processor's view, or through the bus where
// the target has no processor-view writes. Inserted software breakpoints in
// the range stay in: the bytes written under them are what they put back.
// data is changed (the breakpoints' bytes laid in).
bool GdbWriteMemory(GdbSession& session, uint32_t address, uint8_t* data, uint32_t length);

// Refused (false, memory untouched) at an odd address: instructions are
// half-words at even ones, and a breakpoint there would overlap two of them.
bool GdbInsertSoftwareBreakpoint(GdbSession& session, uint32_t address);
// Puts the replaced half-word back; none inserted there: true, nothing done.
bool GdbRemoveSoftwareBreakpoint(GdbSession& session, uint32_t address);
// Takes out every software breakpoint still inserted.
void GdbRestoreSoftwareBreakpoints(GdbSession& session);

// gdb's CRC-32 (qCRC): polynomial 0x04C11DB7, most significant bit first, no
// reflection and no final inversion; start with 0xFFFFFFFF.
uint32_t GdbCrc32(uint32_t crc, const uint8_t* data, size_t length);
// The CRC-32 of a range, read as GdbReadMemory reads it, a transfer buffer
// at a time.
bool GdbMemoryCrc(GdbSession& session, uint32_t address, uint32_t length, uint32_t* crc);
