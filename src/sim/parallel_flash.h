// The tovra's parallel NOR flash at bus address 0, with the usual command set:
//
//   unlock        (0x555, AA) (0x2AA, 55), then at 0x555:
//     90          autoselect: reads of 0x100 / 0x001 give the ID's high / low
//                 byte, every other address 0x00, until reset
//     A0          program: the next byte write programs that byte (bits can
//                 only be cleared), busy program_us
//     80          erase setup; then (0x555, AA) (0x2AA, 55) and
//                   (0x555, 10)       chip erase, busy chip_erase_us
//                   (sector, 30)      erase the sector holding that address,
//                                     busy sector_erase_us
//   F0 anywhere   reset to read mode (also ends autoselect)
//
// A cycle out of sequence drops back to read mode. While busy a read shows
// bit 7 clear during an erase (the complement of the programmed bit while
// programming) and every write is dropped. Only byte writes reach the chip;
// reads of any width are put together from byte reads.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/bus.h"

namespace sim {

// Sector size of the chip with this ID (16 KiB for an unknown one).
uint32_t ParallelFlashSectorSize(uint16_t id);
// Size of the chip with this ID (128 KiB for an unknown one).
uint32_t ParallelFlashSize(uint16_t id);

class ParallelFlash {
public:
    ParallelFlash(const SimConfig& cfg, const Ticks* now, std::vector<uint8_t>& data);

    BusResult Read(uint32_t offset, unsigned size, uint32_t* value);
    BusResult Write(uint32_t offset, unsigned size, uint32_t value);

    bool Busy() const { return busyForever_ || *now_ < busyUntil_; }
    bool autoselect() const { return autoselect_; }
    uint32_t eraseCount() const { return erases_; }
    uint32_t programCount() const { return programs_; }
    uint32_t droppedWrites() const { return dropped_; }

private:
    enum class Step { kIdle, kUnlocked1, kUnlocked2, kProgram, kErase0, kErase1, kErase2 };
    uint8_t ReadByte(uint32_t offset) const;
    void Cycle(uint32_t offset, uint8_t value);
    void StartBusy(uint32_t us, bool erase);
    void Erase(uint32_t offset, uint32_t size, uint32_t us);

    const SimConfig& cfg_;
    const Ticks* now_;
    std::vector<uint8_t>& data_;
    uint32_t sectorSize_;
    Step step_ = Step::kIdle;
    bool autoselect_ = false;
    Ticks busyUntil_ = 0;
    bool busyForever_ = false;
    bool erasing_ = false;
    uint8_t lastProgrammed_ = 0;
    uint32_t erases_ = 0;
    uint32_t programs_ = 0;
    uint32_t dropped_ = 0;
};

}  // namespace sim
