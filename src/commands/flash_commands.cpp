// Flash commands: flash_init, flash_filewrite, flash_fileread,
// flash_eraseall, flash_erase, and our flash_info.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/output.h"
#include "commands/buffers.h"
#include "commands/command_handlers.h"
#include "commands/helpers.h"
#include "commands/memory_access.h"
#include "targets/flash_range.h"
#include "targets/target_list.h"

namespace {

// A target without flash is named, not tried.
bool HasFlash(const CTargetBase& target) {
    if (!target.hasFlash) {
        OutPrintf("Target %s has no flash\n", target.name.c_str());
        return false;
    }
    return true;
}

bool InitFlash(CTargetBase* target) {
    if (!HasFlash(*target)) {
        return false;
    }
    if (!target->FlashInit()) {
        OutLine("Failed to check flash memory");
        return false;
    }
    return true;
}

// The sectors the image touches, or the line that says why there are none.
bool ImageSectors(const CTargetBase& target, uint32_t address, uint32_t size, SectorRange* range) {
    switch (SectorsTouched(address, size, target.sectorSize, range)) {
        case SectorRangeResult::kOk:
            return true;
        case SectorRangeResult::kNoSectorSize:
            OutLine("flash sector size is 0: this flash cannot be programmed");
            return false;
        case SectorRangeResult::kBeyond4GiB:
            break;
    }
    OutLine("image does not fit below the 4 GiB address limit");
    return false;
}

// Whole sectors are erased: say which bytes beyond the file's went with
// them (the flash before the file in its first sector, after it in its
// last), since they are lost, and that load keeps them.
void TellErasedBeyondFile(const SectorRange& range, uint32_t address, uint32_t size) {
    const uint64_t end = uint64_t(address) + size;
    const uint64_t sectorsEnd = uint64_t(range.start) + range.bytes;
    std::string parts;
    char part[48];
    if (range.count == 0) {
        return;
    }
    if (address > range.start) {
        std::snprintf(part, sizeof part, "0x%08x-0x%08x", range.start, address - 1);
        parts = part;
    }
    if (end < sectorsEnd) {
        std::snprintf(part, sizeof part, "%s0x%08x-0x%08x", parts.empty() ? "" : " and ",
                      uint32_t(end), uint32_t(sectorsEnd - 1));
        parts += part;
    }
    if (!parts.empty()) {
        OutPrintf("Erased beyond the file, as whole sectors are: %s (load FILE ADDRESS keeps "
                  "what a file does not cover)\n",
                  parts.c_str());
    }
}

// Reads the erased sectors back into buffer (range.bytes long) and checks
// that every word reads 0xFFFFFFFF. The check covers the sectors themselves,
// wherever the image starts inside the first one.
bool CheckErased(CTargetBase& target, const SectorRange& range, uint8_t* buffer) {
    if (!target.FlashRead(range.start, buffer, range.bytes)) {
        return false;
    }
    OutText("Erase verify==>");
    for (uint64_t i = 0; i + 4 <= range.bytes; i += 4) {
        uint32_t word;
        std::memcpy(&word, buffer + i, 4);
        if (word != 0xFFFFFFFFu) {
            OutText(" Error\n");
            return false;
        }
    }
    OutText(" OK\n");
    return true;
}

// FlashWrite between the counter reads, then the time line, and the rate
// line when the pass went all the way (a rate over bytes never written, after
// Ctrl-C or a USB failure, would mislead); otherwise how far it got. The
// read-back verify judges the flash either way.
void ProgramTimed(CTargetBase& target, uint32_t address, const std::vector<uint8_t>& data) {
    const uint32_t size = static_cast<uint32_t>(data.size());
    TimingValues& timing = Timing();
    timing.frequency = CounterFrequency();
    timing.startCount = ReadCounter();
    target.flashBytesWritten = 0;
    const bool ok = target.FlashWrite(address, data.data(), size);
    PrintElapsed();
    if (!ok || target.flashBytesWritten != size) {
        OutPrintf("\tprogramming pass did not complete: it failed after %u of %u bytes\n",
                  target.flashBytesWritten, size);
        return;
    }
    OutPrintf("\t%.1f sec for %dKbyte, %.0f BPS\n", timing.elapsed, static_cast<int>(size / 1024),
              static_cast<double>(size) / timing.elapsed);
}

// Reads the image back into buffer and compares it byte for byte.
bool VerifyImage(CTargetBase& target, uint32_t address, const std::vector<uint8_t>& data,
                 uint8_t* buffer) {
    const uint32_t size = static_cast<uint32_t>(data.size());
    // Fill the buffer with the image's complement first, so a read that
    // delivers nothing can never pass for the image.
    for (uint32_t i = 0; i < size; ++i) {
        buffer[i] = static_cast<uint8_t>(~data[i]);
    }
    bool readOk = target.FlashRead(address, buffer, size);
    OutText("Data verify==>");
    if (!readOk || (size != 0 && std::memcmp(buffer, data.data(), size) != 0)) {
        OutText("Error\n");
        return false;
    }
    OutText("OK\n");
    return true;
}

// "8 MiB", "4 KiB", "256 bytes".
std::string InUnits(uint32_t bytes) {
    char text[32];
    if (bytes >= 0x100000 && bytes % 0x100000 == 0) {
        std::snprintf(text, sizeof text, "%u MiB", bytes >> 20);
    } else if (bytes >= 0x400 && bytes % 0x400 == 0) {
        std::snprintf(text, sizeof text, "%u KiB", bytes >> 10);
    } else {
        std::snprintf(text, sizeof text, "%u bytes", bytes);
    }
    return text;
}

std::string RowOrigin(const FlashPart& part) {
    switch (part.source) {
        case FlashPartSource::kBuiltIn:
            return "the built-in table";
        case FlashPartSource::kPartsFile:
            return "the parts file, " + part.origin;
        case FlashPartSource::kFamilyRule:
            break;
    }
    return part.origin;
}

// What FlashInit identified, one fact a line.
void PrintFlashInfo(const CTargetBase& target) {
    const FlashPart& part = target.flashPart;
    const uint32_t base = target.chip != nullptr ? target.chip->flashWindowBase : 0;
    const std::string origin = RowOrigin(part);
    std::string text = Format("Flash part   : %s\n", part.name.c_str());
    text += Format("Maker        : %s\n", part.maker.empty() ? "not known" : part.maker.c_str());
    text += Format("Flash ID     : %s\n", part.idText.c_str());
    text += Format("Flash size   : %#x (%s)\n", part.size, InUnits(part.size).c_str());
    text += Format("Sector size  : %#x (%s)\n", part.sectorSize, InUnits(part.sectorSize).c_str());
    if (part.blockSize == 0) {
        text += "Block size   : none (sector and chip erase only)\n";
    } else {
        text += Format("Block size   : %#x (%s)\n", part.blockSize, InUnits(part.blockSize).c_str());
    }
    text += Format("Bus window   : 0x%08x-0x%08x\n", base, uint32_t(base + part.size - 1));
    text += Format("Row from     : %s\n", origin.c_str());
    // One event: the lines at the console, the fields in --json.
    Event e("flash_info", text);
    e.textInJson = false;
    e.Add("name", part.name).Add("maker", part.maker).Add("id", part.idText);
    e.Add("size", part.size).Add("sector", part.sectorSize).Add("block", part.blockSize);
    e.Add("window", base).Add("source", origin);
    Report(e);
}

}  // namespace

bool CmdFlashInfo(int argc, char**) {
    if (argc > 1) {
        OutLine("argument is too many");
        return false;
    }
    if (!RequireTarget() || !InitFlash(CurrentTarget())) {
        return false;
    }
    PrintFlashInfo(*CurrentTarget());
    return true;
}

bool CmdFlashInit(int, char**) {
    return RequireTarget() && HasFlash(*CurrentTarget()) && CurrentTarget()->FlashInit();
}

bool CmdFlashEraseAll(int argc, char**) {
    if (argc != 1) {
        ArgumentCountError("this command do not supports any argument");
        return false;
    }
    if (!RequireTarget() || !InitFlash(CurrentTarget())) {
        return false;
    }
    return CurrentTarget()->FlashEraseAll();
}

bool CmdFlashErase(int argc, char** argv) {
    if (argc < 3) {
        ArgumentCountError("argument is too few");
        return false;
    }
    uint32_t first, count;
    if (!RequireTarget() || !InitFlash(CurrentTarget()) ||
        !ParseAddressAndSize(argv + 1, &first, &count)) {
        return false;
    }
    return CurrentTarget()->FlashEraseSectors(first, count);
}

bool CmdFlashFileRead(int argc, char** argv) {
    if (argc != 4) {
        ArgumentCountError("argument is too few");
        return false;
    }
    uint32_t address, size;
    if (!RequireTarget() || !ParseAddressAndSize(argv + 1, &address, &size) ||
        !RangeFits(address, size) || !InitFlash(CurrentTarget())) {
        return false;
    }
    std::unique_ptr<uint8_t[]> buffer = AllocateBuffer(size);
    if (buffer == nullptr || !CurrentTarget()->FlashRead(address, buffer.get(), size)) {
        return false;
    }
    return WriteHostFile(argv[3], buffer.get(), size);
}

bool CmdFlashFileWrite(int argc, char** argv) {
    if (argc != 3) {
        ArgumentCountError("argument is too few");
        return false;
    }
    uint32_t address;
    if (!RequireTarget() || !ParseNumber(argv[1], &address)) {
        return false;
    }
    CTargetBase* target = CurrentTarget();
    if (!InitFlash(target)) {
        return false;
    }
    std::vector<uint8_t> data;
    if (!LoadHostFile(argv[2], &data)) {
        return false;
    }
    const uint32_t size = static_cast<uint32_t>(data.size());
    SectorRange range;
    if (!ImageSectors(*target, address, size, &range)) {
        return false;
    }
    // One buffer for both checks, taken before anything is erased.
    std::unique_ptr<uint8_t[]> check = AllocateBuffer(range.bytes);
    if (check == nullptr) {
        return false;
    }
    if (!target->FlashEraseSectors(range.first, range.count)) {
        return false;
    }
    TellErasedBeyondFile(range, address, size);
    if (!CheckErased(*target, range, check.get())) {
        return false;
    }
    ProgramTimed(*target, address, data);  // the read-back decides
    return VerifyImage(*target, address, data, check.get());
}
