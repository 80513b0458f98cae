#include "commands/memory_access.h"

#include "commands/buffers.h"
#include "shell/helpers.h"
#include "shell/output.h"

bool ParseReadArguments(char** argv, uint32_t width, uint32_t* address, uint32_t* count,
                        uint32_t* bytes) {
    return ParseAddressAndSize(argv + 1, address, count) && TransferBytes(*count, width, bytes);
}

bool ReadUnits(CTargetBase& target, const MemoryPath& path, uint32_t width, uint32_t address,
               uint8_t* buffer, uint32_t count) {
    if (width == 1) {
        return (target.*path.readBytes)(address, buffer, count);
    }
    if (width == 2) {
        std::vector<uint16_t> halves(count);
        if (!(target.*path.readHalfWords)(address, halves.data(), count)) {
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            buffer[2 * i] = static_cast<uint8_t>(halves[i]);
            buffer[2 * i + 1] = static_cast<uint8_t>(halves[i] >> 8);
        }
        return true;
    }
    std::vector<uint32_t> words(count);
    if (!(target.*path.readWords)(address, words.data(), count)) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        for (int b = 0; b < 4; ++b) {
            buffer[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
        }
    }
    return true;
}

bool WriteUnit(CTargetBase& target, const MemoryPath& path, uint32_t width, uint32_t address,
               uint32_t value) {
    if (width == 1) {
        uint8_t unit = static_cast<uint8_t>(value);
        return (target.*path.writeBytes)(address, &unit, 1);
    }
    if (width == 2) {
        uint16_t unit = static_cast<uint16_t>(value);
        return (target.*path.writeHalfWords)(address, &unit, 1);
    }
    return (target.*path.writeWords)(address, &value, 1);
}

bool LoadHostFile(const char* name, std::vector<uint8_t>* data) {
    switch (ReadHostFile(name, data)) {
        case HostFileResult::kOpenFailed:
            OutPrintf("Failed to open \"%s\"\n", name);
            return false;
        case HostFileResult::kReadFailed:
            OutLine("can not read file");
            return false;
        case HostFileResult::kOk:
            break;
    }
    return true;
}
