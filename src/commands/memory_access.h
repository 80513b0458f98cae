// What the bus-access and the processor-view memory commands share: reading
// units of 1, 2 or 4 bytes through one of the target's two memory paths into
// a byte buffer (least significant byte first), writing one unit, and loading
// a host file with the commands' messages.
#pragma once

#include <cstdint>
#include <vector>

#include "targets/target_base.h"

// One memory path of a target: bus access, or through the processor.
struct MemoryPath {
    bool (CTargetBase::*readBytes)(uint32_t, uint8_t*, uint32_t);
    bool (CTargetBase::*readHalfWords)(uint32_t, uint16_t*, uint32_t);
    bool (CTargetBase::*readWords)(uint32_t, uint32_t*, uint32_t);
    bool (CTargetBase::*writeBytes)(uint32_t, const uint8_t*, uint32_t);
    bool (CTargetBase::*writeHalfWords)(uint32_t, const uint16_t*, uint32_t);
    bool (CTargetBase::*writeWords)(uint32_t, const uint32_t*, uint32_t);
};

inline constexpr MemoryPath kBusPath = {
    &CTargetBase::ReadBytes,  &CTargetBase::ReadHalfWords,  &CTargetBase::ReadWords,
    &CTargetBase::WriteBytes, &CTargetBase::WriteHalfWords, &CTargetBase::WriteWords,
};
inline constexpr MemoryPath kProcessorPath = {
    &CTargetBase::ProcReadBytes,  &CTargetBase::ProcReadHalfWords,  &CTargetBase::ProcReadWords,
    &CTargetBase::ProcWriteBytes, &CTargetBase::ProcWriteHalfWords, &CTargetBase::ProcWriteWords,
};

// A read command, "CMD ADDRESS COUNT": checks, reads COUNT units and dumps
// them. On the processor path the read is bracketed by EnterDebugMode and
// ExitDebugMode, whose results are not looked at.
bool RunReadCommand(int argc, char** argv, uint32_t width, const MemoryPath& path);
// A write command, "CMD ADDRESS VALUE": checks and writes one unit, bracketed
// like the read on the processor path.
bool RunWriteCommand(int argc, char** argv, uint32_t width, const MemoryPath& path);

// Reads count units of width bytes at address into buffer (count * width bytes).
bool ReadUnits(CTargetBase& target, const MemoryPath& path, uint32_t width, uint32_t address,
               uint8_t* buffer, uint32_t count);
// Writes the low 8, 16 or all 32 bits of value as one unit.
bool WriteUnit(CTargetBase& target, const MemoryPath& path, uint32_t width, uint32_t address,
               uint32_t value);

// Reads a whole host file; on failure prints "Failed to open \"NAME\"" or
// "can not read file".
bool LoadHostFile(const char* name, std::vector<uint8_t>* data);
