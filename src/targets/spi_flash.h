// SPI NOR flash behind the on-chip flash controller of the second- and
// third-generation chips (tovra2 at 0x80000000, qm512 and fesk at 0x30000000,
// kolt at 0xF0000800): the flash-ID table, the controller set-up steps, block
// and sector erase, the queued flash writer and the flash reader. Each body
// works on the target's protocol part and its CTargetBase fields, so every
// SPI-flash target reuses them with its own controller base.
#pragma once

#include <cstdint>

#include "chips/chip_table.h"
#include "chips/flash_parts.h"
#include "jtag/jtag_v2.h"
#include "targets/target_base.h"

// Looks the ID up (the built-in table, the parts file, the family rules);
// on a match sets flashSize, sectorSize, blockSize and flashPart and returns
// true; else leaves them alone.
bool LookupFlashId(const uint8_t id[3], CTargetBase& target);

// A controller register write: the frame built in scanBuffer, sent as one
// write scan. Library failures are reported.
bool WriteControllerWord(CJtag_v2& probe, uint32_t address, uint32_t value);
bool WriteControllerByte(CJtag_v2& probe, uint32_t address, uint8_t value);
// "*(unsigned int*)%#08x=%#08x\n"
void PrintRegisterLine(uint32_t address, uint32_t value);

// Pieces of the controller init, for targets whose ID read differs (kolt).
// Control <- 0 with its register line.
bool ResetFlashController(CJtag_v2& probe, uint32_t base);
// Control <- 0x102, setting <- 0, each with its register line.
bool StartFlashController(CJtag_v2& probe, uint32_t base);
// Lookup and the "Flash ID"/size lines. Otherwise the "Invalid flash ID"
// line (and, for an ID no flash would give, a line saying what to check), or
// for a part past 16 MiB one line saying 4-byte addressing is not supported.
bool IdentifySpiFlash(CTargetBase& target, const uint8_t id[3]);

// The whole controller init of a chip whose port hands out the ID in three
// reads (kInOrder, or kLastTwoSwapped: the second and third byte change
// places): header line, reset, JEDEC ID (command 0x9F, then three one-byte
// reads of the data port into flashId), start, lookup. The caller keeps
// flashReady.
bool InitSpiFlashController(CJtag_v2& probe, CTargetBase& target, uint32_t base, SpiIdRead order,
                            uint8_t flashId[3]);

// Polls one word at bus address 0 until the bus answers (the controller
// refuses accesses while the flash is busy). Gives up after
// kFlashReadyPollLimit reads with "Flash did not become ready", or at once
// when the probe itself fails.
constexpr uint32_t kFlashReadyPollLimit = 20000;
bool WaitFlashReady(CJtag_v2& probe);

// Erase every block / `count` sectors from `first`, each followed by
// `readyWaits` WaitFlashReady calls. Need the sizes FlashInit set.
bool EraseFlashBlocks(CJtag_v2& probe, const CTargetBase& target, uint32_t base,
                      uint32_t readyWaits = 1);
bool EraseFlashSectors(CJtag_v2& probe, const CTargetBase& target, uint32_t base, uint32_t first,
                       uint32_t count, uint32_t readyWaits = 1);

// Programs the flash through queued bus writes, 32 elements per queue run,
// each element followed by 40 queued exit-debug commands (on a JTAG chain
// as many fewer as leave the same idle time, each command being longer by
// the other devices' bypass bits). Word frames from an
// aligned address (the last 1-3 bytes as byte frames); byte frames throughout
// from an unaligned one unless wordsWhenUnaligned. A failed queue run is
// reported and writing goes on (the caller verifies by reading back);
// written gets the bytes done before the first failure (flashBytesWritten).
bool WriteFlashQueued(CJtag_v2& probe, uint32_t address, const uint8_t* data, uint32_t bytes,
                      uint32_t* written, bool wordsWhenUnaligned = false);

// target.FlashInit(), then the bytes at address: word block reads from an
// aligned address (the last 1-3 bytes by byte reads), byte reads otherwise.
bool ReadFlash(CJtag_v2& probe, CTargetBase& target, uint32_t address, uint8_t* buffer,
               uint32_t bytes);
