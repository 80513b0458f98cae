// Bus-access memory commands: readb/reads/readw, writeb/writes/writew,
// filewrite and fileread.
#include <cstring>
#include <vector>

#include "commands/buffers.h"
#include "shell/command_handlers.h"
#include "shell/helpers.h"
#include "shell/output.h"
#include "targets/target_list.h"

namespace {

enum class Width { kByte = 1, kHalf = 2, kWord = 4 };

bool ReadCommand(int argc, char** argv, Width width) {
    if (argc < 3) {
        OutLine("argument is too few");
        return false;
    }
    uint32_t address, count, bytes;
    if (!RequireTarget() || !ParseAddressAndSize(argv + 1, &address, &count) ||
        !TransferBytes(count, static_cast<uint32_t>(width), &bytes)) {
        return false;
    }
    std::unique_ptr<uint8_t[]> buffer = AllocateBuffer(bytes);
    if (buffer == nullptr) {
        return false;
    }
    CTargetBase* target = CurrentTarget();
    bool ok = false;
    switch (width) {
        case Width::kByte:
            ok = target->ReadBytes(address, buffer.get(), count);
            break;
        case Width::kHalf: {
            std::vector<uint16_t> halves(count);
            ok = target->ReadHalfWords(address, halves.data(), count);
            for (uint32_t i = 0; ok && i < count; ++i) {
                buffer[2 * i] = static_cast<uint8_t>(halves[i]);
                buffer[2 * i + 1] = static_cast<uint8_t>(halves[i] >> 8);
            }
            break;
        }
        case Width::kWord: {
            std::vector<uint32_t> words(count);
            ok = target->ReadWords(address, words.data(), count);
            for (uint32_t i = 0; ok && i < count; ++i) {
                for (int b = 0; b < 4; ++b) {
                    buffer[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
                }
            }
            break;
        }
    }
    if (!ok) {
        return false;
    }
    HexDump(address, buffer.get(), bytes);
    return true;
}

bool WriteCommand(int argc, char** argv, Width width) {
    if (argc < 3) {
        OutLine("argument is too few");
        return false;
    }
    uint32_t address, value;
    if (!RequireTarget() || !ParseAddressAndSize(argv + 1, &address, &value)) {
        return false;
    }
    CTargetBase* target = CurrentTarget();
    switch (width) {
        case Width::kByte: {
            uint8_t unit = static_cast<uint8_t>(value);
            return target->WriteBytes(address, &unit, 1);
        }
        case Width::kHalf: {
            uint16_t unit = static_cast<uint16_t>(value);
            return target->WriteHalfWords(address, &unit, 1);
        }
        case Width::kWord:
            return target->WriteWords(address, &value, 1);
    }
    return false;
}

}  // namespace

bool CmdReadb(int argc, char** argv) {
    return ReadCommand(argc, argv, Width::kByte);
}
bool CmdReads(int argc, char** argv) {
    return ReadCommand(argc, argv, Width::kHalf);
}
bool CmdReadw(int argc, char** argv) {
    return ReadCommand(argc, argv, Width::kWord);
}
bool CmdWriteb(int argc, char** argv) {
    return WriteCommand(argc, argv, Width::kByte);
}
bool CmdWrites(int argc, char** argv) {
    return WriteCommand(argc, argv, Width::kHalf);
}
bool CmdWritew(int argc, char** argv) {
    return WriteCommand(argc, argv, Width::kWord);
}

bool CmdFileWrite(int argc, char** argv) {
    if (argc < 3) {
        OutLine("argument is too few");
        return false;
    }
    uint32_t address;
    if (!RequireTarget() || !ParseNumber(argv[1], &address)) {
        return false;
    }
    std::vector<uint8_t> data;
    switch (ReadHostFile(argv[2], &data)) {
        case HostFileResult::kOpenFailed:
            OutPrintf("Failed to open \"%s\"\n", argv[2]);
            return false;
        case HostFileResult::kReadFailed:
            OutLine("can not read file");
            return false;
        case HostFileResult::kOk:
            break;
    }
    const uint32_t size = static_cast<uint32_t>(data.size());
    std::unique_ptr<uint8_t[]> copy = AllocateBuffer(size);
    if (copy == nullptr) {
        return false;
    }
    OutLine("file write...");
    CTargetBase* target = CurrentTarget();
    if (!target->WriteBytes(address, data.data(), size) ||
        !target->ReadBytes(address, copy.get(), size)) {
        return false;
    }
    if (size != 0 && std::memcmp(data.data(), copy.get(), size) != 0) {
        OutLine("Verify Errror");
        return false;
    }
    OutLine("verify OK");
    return true;
}

bool CmdFileRead(int argc, char** argv) {
    if (argc != 4) {
        OutLine("argument is too few");
        return false;
    }
    uint32_t address, size;
    if (!RequireTarget() || !ParseAddressAndSize(argv + 1, &address, &size)) {
        return false;
    }
    std::unique_ptr<uint8_t[]> buffer = AllocateBuffer(size);
    if (buffer == nullptr || !CurrentTarget()->ReadBytes(address, buffer.get(), size)) {
        return false;
    }
    return WriteHostFile(argv[3], buffer.get(), size);
}
