#include "targets/spi_flash.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/failure_note.h"
#include "base/output.h"
#include "jtag/chunks.h"
#include "targets/flash_range.h"
#include "targets/target_common.h"

namespace {

constexpr uint32_t kControlStarted = 0x102;
// Bus address polled while an erase runs.
constexpr uint32_t kReadyProbeAddress = 0;

// Elements per queue run, and exit-debug commands queued after each element:
// the idle commands give the controller time to finish the element's write,
// 40 of them, each 13 TCK on the wire (8 bits and 5 TMS clocks).
constexpr uint32_t kWriteBatch = 32;
constexpr uint32_t kExitsPerElement = 40;
constexpr uint32_t kExitClocks = 13;

// On a JTAG chain each exit also shifts the other devices' bypass bits, so
// fewer of them give the controller the same time.
uint32_t ExitsPerElement(const CJtag_v2& probe) {
    const uint32_t clocks =
        kExitClocks + probe.chain.padding.drBefore + probe.chain.padding.drAfter;
    return (kExitsPerElement * kExitClocks + clocks - 1) / clocks;
}

// Queues one frame already built in scanBuffer and its trailing exits.
bool QueueElement(CJtag_v2& probe, uint32_t bits) {
    if (!probe.QueueScanBuffer(bits)) {
        return false;
    }
    const uint32_t exits = ExitsPerElement(probe);
    for (uint32_t i = 0; i < exits; ++i) {
        if (!probe.QueueExitDebug()) {
            ErrPrintf("bus_writeword error\n");
            return false;
        }
    }
    return true;
}

bool QueueByte(CJtag_v2& probe, uint32_t address, uint8_t value) {
    // The builder runs first, as an argument, so scanBuffer already holds this frame when
    // QueueElement queues it. Its return value is the frame length in bits.
    return QueueElement(probe, probe.BuildFastWriteByteFrame(address, value));
}

// Shifts make the result independent of the host's byte order and of p's alignment: bytes 00 01 02
// 03 give 0x03020100.
uint32_t LittleEndianWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PrintProgress(uint32_t done, uint32_t total) {
    OutProgressOf("flash", done, total, "%d%% ( %d/%d) \r", int(uint64_t(done) * 100 / total),
                  int(done), int(total));
}

}  // namespace

namespace {

// On a match, the part's sizes into the target's size fields.
bool TakePart(const SpiIdLookup& found, CTargetBase& target) {
    if (found.verdict != SpiIdVerdict::kKnown) {
        return false;
    }
    target.flashSize = found.part.size;
    target.sectorSize = found.part.sectorSize;
    target.blockSize = found.part.blockSize;
    target.flashPart = found.part;
    return true;
}

}  // namespace

bool LookupFlashId(const uint8_t id[3], CTargetBase& target) {
    return TakePart(LookupSpiFlashId(id), target);
}

bool WriteControllerWord(CJtag_v2& probe, uint32_t address, uint32_t value) {
    return probe.FastWriteWord(address, value);
}

bool WriteControllerByte(CJtag_v2& probe, uint32_t address, uint8_t value) {
    return probe.FastWriteBytes(address, &value, 1);
}

void PrintRegisterLine(uint32_t address, uint32_t value) {
    // With printf rules the # flag adds no prefix to zero and the width counts the prefix, so 0
    // prints as 00000000 and 0x102 as 0x000102.
    OutPrintf("*(unsigned int*)%#08x=%#08x\n", address, value);
}

bool ResetFlashController(CJtag_v2& probe, uint32_t base) {
    if (!WriteControllerWord(probe, base + kFlashCtrlControl, 0)) {
        return false;
    }
    // Printed after the write succeeded, so the log shows no value that failed to go out.
    PrintRegisterLine(base + kFlashCtrlControl, 0);
    return true;
}

bool StartFlashController(CJtag_v2& probe, uint32_t base) {
    if (!probe.FastWriteWord(base + kFlashCtrlControl, kControlStarted)) {
        return false;
    }
    PrintRegisterLine(base + kFlashCtrlControl, kControlStarted);
    // If this second write fails, the function returns false with the control register already set
    // to 0x102.
    if (!probe.FastWriteWord(base + kFlashCtrlSetting, 0)) {
        return false;
    }
    PrintRegisterLine(base + kFlashCtrlSetting, 0);
    return true;
}

namespace {

// The lines of an ID no row or rule takes: one for a part past 16 MiB, else
// "Invalid flash ID" and, where no flash answered at all, what to check.
void SayWhyUnknown(const SpiIdLookup& found, const uint8_t id[3]) {
    if (found.verdict == SpiIdVerdict::kNeeds4ByteAddressing) {
        OutPrintf(
            "Flash ID(%x,%x,%x): a %s %s part larger than 16 MiB; 4-byte addressing is not "
            "supported\n",
            id[0], id[1], id[2], found.family->maker, found.family->name);
        return;
    }
    OutPrintf("Invalid flash ID(%x,%x,%x)\n", id[0], id[1], id[2]);
    if (found.verdict != SpiIdVerdict::kNoAnswer) {
        return;
    }
    // The data line floats high, or is held low: no flash drove it.
    if (id[0] == 0xFF) {
        OutLine("No SPI flash answered the ID command: check its chip select, wiring and power");
    } else {
        OutLine(
            "No SPI flash answered the ID command: check its chip select, wiring and power, and "
            "that it is not held in reset");
    }
}

}  // namespace

bool IdentifySpiFlash(CTargetBase& target, const uint8_t id[3]) {
    const SpiIdLookup found = LookupSpiFlashId(id);
    if (!TakePart(found, target)) {
        SayWhyUnknown(found, id);
        return false;
    }
    OutPrintf("Flash ID(%x,%x,%x)\n", id[0], id[1], id[2]);
    OutPrintf("Sector Size:%#x, Block Size:%#x, Memory Size:%#x \n\n", target.sectorSize,
              target.blockSize, target.flashSize);
    return true;
}

bool InitSpiFlashController(CJtag_v2& probe, CTargetBase& target, uint32_t base, SpiIdRead order,
                            uint8_t flashId[3]) {
    OutText("===== Flash controller init=======\n");
    if (!ResetFlashController(probe, base)) {
        return false;
    }
    const uint32_t port = base + kFlashCtrlDataPort;
    if (!WriteControllerByte(probe, port, kSpiReadIdCommand)) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (!probe.FastReadBytes(port, &flashId[i], 1)) {
            return false;
        }
    }
    if (order == SpiIdRead::kLastTwoSwapped) {
        std::swap(flashId[1], flashId[2]);
    }
    if (!StartFlashController(probe, base)) {
        return false;
    }
    return IdentifySpiFlash(target, flashId);
}

bool WaitFlashReady(CJtag_v2& probe) {
    // Taken once, before the first poll, so each restore below goes back to the state before the
    // wait and not to that of an earlier busy poll.
    const FailureNoteMark before = MarkFailureNote();
    for (uint32_t poll = 0; poll < kFlashReadyPollLimit; ++poll) {
        uint32_t word = 0;
        if (probe.FastReadWords(kReadyProbeAddress, &word, 1)) {
            return true;
        }
        // A failed read with lastStatus still kProbeOk means that the bus did not answer, which is
        // worth another poll. With any other status the failure note is kept, so the caller can
        // still report the reason.
        if (probe.lastStatus != kProbeOk) {
            return false;  // the probe failed (already reported), not the flash
        }
        // A busy flash does not acknowledge: expected, and no reason for a
        // later failure.
        RestoreFailureNote(before);
    }
    OutLine("Flash did not become ready");
    return false;
}

namespace {

bool WaitAfterErase(CJtag_v2& probe, uint32_t readyWaits) {
    for (uint32_t i = 0; i < readyWaits; ++i) {
        if (!WaitFlashReady(probe)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool EraseFlashBlocks(CJtag_v2& probe, const CTargetBase& target, uint32_t base,
                      uint32_t readyWaits) {
    if (target.blockSize == 0) {
        return false;  // flash not identified
    }
    // Example: 0x80000 / 0x10000 gives 8 blocks, erased at 0, 0x10000 and so on up to 0x70000. The
    // first failure ends the loop, and the blocks before it stay erased.
    const uint32_t blocks = target.flashSize / target.blockSize;
    for (uint32_t i = 0; i < blocks; ++i) {
        if (!WriteControllerWord(probe, base + kFlashCtrlBlockErase, target.blockSize * i)) {
            return false;
        }
        OutPrintf("%d block erase..\n", int(i));
        if (!WaitAfterErase(probe, readyWaits)) {
            return false;
        }
    }
    return true;
}

bool EraseFlashSectors(CJtag_v2& probe, const CTargetBase& target, uint32_t base, uint32_t first,
                       uint32_t count, uint32_t readyWaits) {
    if (count == 0) {
        return true;
    }
    if (target.sectorSize == 0) {
        return false;  // flash not identified
    }
    if (!SectorsInFlash(first, count, target.flashSize, target.sectorSize)) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t sector = first + i;
        if (!WriteControllerWord(probe, base + kFlashCtrlSectorErase, sector * target.sectorSize)) {
            return false;
        }
        OutPrintf("%d sector erase..\n", int(sector));
        if (!WaitAfterErase(probe, readyWaits)) {
            return false;
        }
    }
    return true;
}

bool WriteFlashQueued(CJtag_v2& probe, uint32_t address, const uint8_t* data, uint32_t bytes,
                      uint32_t* written, bool wordsWhenUnaligned) {
    OutText("Flash Writting...\n");
    const bool byteMode = address % 4 != 0 && !wordsWhenUnaligned;
    uint32_t done = 0;
    bool clean = true;  // no queue run has failed yet
    *written = 0;
    while (done < bytes) {
        // Zero words selects the byte branch. For 130 bytes from an aligned address, the first
        // pass takes min(32, 32) = 32 words; the second has 2 bytes left, so (130 - 128) / 4 = 0
        // and they go out as byte frames.
        const uint32_t words = byteMode ? 0 : std::min((bytes - done) / 4, kWriteBatch);
        if (words >= 1) {
            for (uint32_t k = 0; k < words; ++k, done += 4) {
                uint32_t bits =
                    probe.BuildFastWriteWordFrame(address + done, LittleEndianWord(data + done));
                if (!QueueElement(probe, bits)) {
                    probe.FlushWrites();  // the earlier runs still go out
                    return false;
                }
            }
        } else {
            // Byte mode, or the last 1-3 bytes of word mode.
            const uint32_t batch = std::min(bytes - done, kWriteBatch);
            for (uint32_t k = 0; k < batch; ++k, ++done) {
                if (!QueueByte(probe, address + done, data[done])) {
                    // As in the word branch, written keeps the count of the last good run,
                    // although done has already moved on within this batch.
                    probe.FlushWrites();
                    return false;
                }
            }
        }
        // A failure is reported and writing goes on; the read-back judges.
        clean = probe.RunQueue() && clean;
        // RunQueue stands left of && so that later batches still run after a failure; the other
        // order would skip them. Once false, clean stays false, which freezes written at the bytes
        // before the first failed run.
        if (clean) {
            *written = done;
        }
        PrintProgress(done, bytes);
    }
    OutProgressEnd();
    // The runs may still wait in the probe library's output buffer.
    return probe.FlushWrites();
}

bool ReadFlash(CJtag_v2& probe, CTargetBase& target, uint32_t address, uint8_t* buffer,
               uint32_t bytes) {
    if (!target.FlashInit()) {
        return false;
    }
    if (address % 4 != 0) {
        return probe.ReadBytesChunked(address, buffer, bytes);
    }
    const uint32_t words = bytes / 4;
    if (!ReadWordsAsBytes(address, buffer, words, [&](uint32_t at, uint32_t* out, uint32_t n) {
            return probe.ReadWordsChunked(at, out, n);
        })) {
        return false;
    }
    return probe.ReadBytesChunked(address + 4 * words, buffer + 4 * words, bytes % 4);
}
