// Flash commands: flash_init, flash_filewrite, flash_fileread,
// flash_eraseall, flash_erase.
#include <cstring>
#include <vector>

#include "base/output.h"
#include "commands/buffers.h"
#include "commands/command_handlers.h"
#include "commands/helpers.h"
#include "commands/memory_access.h"
#include "targets/target_list.h"

namespace {

bool InitFlash(CTargetBase* target) {
    if (!target->FlashInit()) {
        OutLine("Failed to check flash memory");
        return false;
    }
    return true;
}

}  // namespace

bool CmdFlashInit(int, char**) {
    return RequireTarget() && CurrentTarget()->FlashInit();
}

bool CmdFlashEraseAll(int argc, char**) {
    if (argc != 1) {
        OutLine("this command do not supports any argument");
        return false;
    }
    if (!RequireTarget() || !InitFlash(CurrentTarget())) {
        return false;
    }
    return CurrentTarget()->FlashEraseAll();
}

bool CmdFlashErase(int argc, char** argv) {
    if (argc < 3) {
        OutLine("argument is too few");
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
        OutLine("argument is too few");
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
        OutLine("argument is too few");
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
    const uint32_t sector = target->sectorSize;
    if (sector == 0) {
        OutLine("flash sector size is 0: this flash cannot be programmed");
        return false;
    }
    // Erase exactly the sectors that hold a byte of the image.
    const uint32_t first = address / sector;
    const uint64_t start = uint64_t(first) * sector;
    const uint64_t end = uint64_t(address) + size;  // one past the last byte
    const uint64_t count = size == 0 ? 0 : (end - start + sector - 1) / sector;
    const uint64_t eraseBytes = count * sector;
    if (eraseBytes > 0xFFFFFFFFull || start + eraseBytes > 0x100000000ull) {
        OutLine("image does not fit below the 4 GiB address limit");
        return false;
    }
    std::unique_ptr<uint8_t[]> check = AllocateBuffer(static_cast<uint32_t>(eraseBytes));
    if (check == nullptr) {
        return false;
    }
    if (!target->FlashEraseSectors(first, static_cast<uint32_t>(count))) {
        return false;
    }
    // The check covers the erased sectors themselves, wherever the image
    // starts inside the first one.
    if (!target->FlashRead(static_cast<uint32_t>(start), check.get(),
                           static_cast<uint32_t>(eraseBytes))) {
        return false;
    }
    OutText("Erase verify==>");
    for (uint64_t i = 0; i + 4 <= eraseBytes; i += 4) {
        uint32_t word;
        std::memcpy(&word, check.get() + i, 4);
        if (word != 0xFFFFFFFFu) {
            OutText(" Error\n");
            return false;
        }
    }
    OutText(" OK\n");

    TimingValues& timing = Timing();
    timing.frequency = CounterFrequency();
    timing.startCount = ReadCounter();
    target->FlashWrite(address, data.data(), size);  // the read-back decides
    PrintElapsed();
    OutPrintf("\t%.1f sec for %dKbyte, %.0f BPS\n", timing.elapsed, static_cast<int>(size / 1024),
              static_cast<double>(size) / timing.elapsed);

    // Fill the buffer with the image's complement first, so a read that
    // delivers nothing can never pass for the image.
    for (uint32_t i = 0; i < size; ++i) {
        check[i] = static_cast<uint8_t>(~data[i]);
    }
    bool readOk = target->FlashRead(address, check.get(), size);
    OutText("Data verify==>");
    if (!readOk || (size != 0 && std::memcmp(check.get(), data.data(), size) != 0)) {
        OutText("Error\n");
        return false;
    }
    OutText("OK\n");
    return true;
}
