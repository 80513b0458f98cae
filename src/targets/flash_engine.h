// Programming flash by changing only what differs, for every chip through
// its own FlashRead, FlashEraseSectors and FlashWrite: no chip has code of
// its own for it.
//
// First a plan, as plain data: the sectors the new bytes touch are read, and
// each one's wanted content is the new bytes where there are any and its
// present bytes everywhere else (bytes nobody named are kept). A sector that
// holds its wanted content already is skipped; one whose differing words
// are all erased is programmed without an erase; any other is erased. Only
// the words that are not all ones are programmed after an erase (an erased
// word needs no write), and only the differing words without one. Then one
// executor carries the plan out sector by sector and reads back every
// sector it changed.
#pragma once

#include <cstdint>
#include <vector>

#include "targets/target_base.h"

// Bytes to put at a flash address (inside the flash; pieces do not overlap).
struct FlashPiece {
    uint32_t address;
    const uint8_t* bytes;
    uint32_t size;
};

enum class SectorAction : uint8_t {
    kSkip,     // holds its wanted content already
    kProgram,  // only erased words change: programmed without an erase
    kErase,    // erased, then its words that are not all ones programmed
};

// One FlashWrite: size bytes from address, taken from the wanted content.
struct ProgramRun {
    uint32_t address;
    uint32_t size;
};

struct SectorPlan {
    uint32_t sector;   // index, as FlashEraseSectors counts
    uint32_t address;  // its first byte
    SectorAction action;
    std::vector<ProgramRun> runs;
};

// Two runs closer than this are written as one: the words between them
// (all ones, onto erased flash, so changing nothing) cost less to send than
// a second FlashWrite.
constexpr uint32_t kShortestSkippedGap = 32;

// Decides one sector of `size` bytes (a multiple of 4) at `address` from what
// it holds and what it must hold.
SectorPlan PlanSector(uint32_t sector, uint32_t address, const uint8_t* present,
                      const uint8_t* wanted, uint32_t size);

// Consecutive touched sectors, with the content they must hold.
struct FlashSpan {
    uint32_t address;             // first byte of the first sector
    std::vector<uint8_t> wanted;  // whole sectors
    std::vector<SectorPlan> sectors;
};

struct FlashPlan {
    uint32_t sectorSize = 0;
    std::vector<FlashSpan> spans;
    uint64_t programBytes = 0;  // what the runs write in all

    // The decision for the sector holding address (null when untouched).
    const SectorPlan* SectorAt(uint32_t address) const;
    // Some sector is to be erased or programmed (not all skipped).
    bool ChangesFlash() const;
};

// How the sectors holding bytes address .. address + size - 1 fare.
struct SectorCounts {
    uint32_t sectors = 0, skipped = 0, erased = 0, programmed = 0;
};
SectorCounts CountSectors(const FlashPlan& plan, uint32_t address, uint32_t size);
// The line that tells it, after prefix: "0xA-0xB flash: N sectors, S
// skipped, E erased, P programmed".
void PrintFlashedRange(const char* prefix, const FlashPlan& plan, uint32_t address, uint32_t size);

// Reads the sectors the pieces touch (FlashInit must have succeeded) and
// decides each. False when a read fails; nothing has changed then.
bool PlanFlash(CTargetBase& target, const std::vector<FlashPiece>& pieces, FlashPlan* plan);

// Compares bytes read back at address with those wanted (null: zeros, a
// zero-filled region); at the first difference prints "Verify error at ..."
// with the expected and found byte and returns false. The read-back check of
// the engine and of the load and verify commands.
bool ReadBackMatches(uint32_t address, const uint8_t* wanted, const uint8_t* found, uint32_t size);

// Carries the plan out: per sector the erase and the writes, the chips' own
// lines held back unless an operation fails, one progress line over the
// bytes programmed (at a terminal after every sector, elsewhere at most one
// per percent); then reads back every sector it changed. A failure prints
// the sector it left erased or half-programmed, or the first byte that
// differs. Ctrl-C stops it between sectors.
bool RunFlashPlan(CTargetBase& target, const FlashPlan& plan);
