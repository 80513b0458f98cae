#include "commands/memory_access.h"

#include <memory>
#include <new>

#include "base/output.h"
#include "commands/buffers.h"
#include "commands/helpers.h"
#include "targets/target_list.h"

namespace {

bool IsProcessorPath(const MemoryPath& path) {
    return path.readBytes == kProcessorPath.readBytes;
}

}  // namespace

bool RunReadCommand(int argc, char** argv, uint32_t width, const MemoryPath& path) {
    if (argc < 3) {
        ArgumentCountError("argument is too few");
        return false;
    }
    uint32_t address, count, bytes;
    if (!RequireTarget() || !ParseAddressAndSize(argv + 1, &address, &count) ||
        !TransferBytes(count, width, &bytes) || !RangeFits(address, bytes)) {
        return false;
    }
    std::unique_ptr<uint8_t[]> buffer = AllocateBuffer(bytes);
    if (buffer == nullptr) {
        return false;
    }
    CTargetBase& target = *CurrentTarget();
    const bool bracket = IsProcessorPath(path);
    if (bracket) {
        target.EnterDebugMode();  // the read is tried either way
    }
    bool ok = ReadUnits(target, path, width, address, buffer.get(), count);
    if (bracket) {
        target.ExitDebugMode();
    }
    if (!ok) {
        return false;
    }
    HexDump(address, buffer.get(), bytes);
    return true;
}

bool RunWriteCommand(int argc, char** argv, uint32_t width, const MemoryPath& path) {
    if (argc < 3) {
        ArgumentCountError("argument is too few");
        return false;
    }
    uint32_t address, value;
    if (!RequireTarget() || !ParseAddressAndSize(argv + 1, &address, &value) ||
        !RangeFits(address, width)) {
        return false;
    }
    CTargetBase& target = *CurrentTarget();
    const bool bracket = IsProcessorPath(path);
    if (bracket) {
        target.EnterDebugMode();
    }
    bool ok = WriteUnit(target, path, width, address, value);
    if (bracket) {
        target.ExitDebugMode();
    }
    return ok;
}

bool ReadUnits(CTargetBase& target, const MemoryPath& path, uint32_t width, uint32_t address,
               uint8_t* buffer, uint32_t count) {
    if (width == 1) {
        return (target.*path.readBytes)(address, buffer, count);
    }
    if (width == 2) {
        std::unique_ptr<uint16_t[]> halves(new (std::nothrow) uint16_t[count ? count : 1]);
        if (halves == nullptr) {
            SayCannotAllocate(uint64_t(count) * 2);
            return false;
        }
        if (!(target.*path.readHalfWords)(address, halves.get(), count)) {
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            buffer[2 * i] = static_cast<uint8_t>(halves[i]);
            buffer[2 * i + 1] = static_cast<uint8_t>(halves[i] >> 8);
        }
        return true;
    }
    std::unique_ptr<uint32_t[]> words(new (std::nothrow) uint32_t[count ? count : 1]);
    if (words == nullptr) {
        SayCannotAllocate(uint64_t(count) * 4);
        return false;
    }
    if (!(target.*path.readWords)(address, words.get(), count)) {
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
    HostFileError why;
    const std::string quoted = "\"" + std::string(name) + "\"";
    switch (ReadHostFile(name, data, &why)) {
        case HostFileResult::kOpenFailed:
            ReportHostFileFailure("Failed to open " + quoted + Reason(why.text) + "\n", name,
                                  "open", why);
            return false;
        case HostFileResult::kReadFailed:
            ReportHostFileFailure("can not read file " + quoted + Reason(why.text) + "\n", name,
                                  "read", why);
            return false;
        case HostFileResult::kOk:
            break;
    }
    return true;
}
