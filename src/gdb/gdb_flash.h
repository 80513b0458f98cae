// gdb's load into flash. The memory map (qXfer:memory-map:read) tells gdb
// the flash window and its sector size; gdb then erases with vFlashErase,
// writes with vFlashWrite and ends with vFlashDone. Nothing reaches the
// flash before vFlashDone: the ranges and bytes are collected, and then the
// flash engine programs them, changing only the sectors that differ. Bytes
// gdb erased but did not write end erased.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "gdb/gdb_transport.h"
#include "targets/target_base.h"

// What qSupported adds to its reply.
constexpr const char kGdbFlashFeatures[] = ";qXfer:memory-map:read+";

// One session's collected flash work, between the first vFlashErase or
// vFlashWrite and vFlashDone.
struct GdbFlashLoad {
    struct Block {
        uint32_t address;
        std::vector<uint8_t> bytes;  // what it must hold: 0xFF where gdb erased
    };
    std::vector<Block> blocks;  // sorted, disjoint, each what gdb erased or wrote
};

struct GdbSession;
struct GdbAnswer;

// The flash packets' handlers (rows of the packet table, gdb_handlers.cpp),
// each given the text after its name: "qXfer:memory-map:read::" OFFSET,LENGTH,
// "vFlashErase:" ADDRESS,LENGTH, "vFlashWrite:" ADDRESS:DATA, "vFlashDone".
GdbAnswer GdbFlashMemoryMap(GdbSession& s, GdbTransport& t, std::string_view args);
GdbAnswer GdbFlashErase(GdbSession& s, GdbTransport& t, std::string_view args);
GdbAnswer GdbFlashWrite(GdbSession& s, GdbTransport& t, std::string_view args);
GdbAnswer GdbFlashDone(GdbSession& s, GdbTransport& t, std::string_view args);

// The memory-map document: the flash window (sector size as blocksize),
// then the rest of the 32-bit bus as RAM.
std::string GdbMemoryMap(uint32_t flashSize, uint32_t sectorSize);
