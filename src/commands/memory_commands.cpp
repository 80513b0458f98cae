// Bus-access memory commands: readb/reads/readw, writeb/writes/writew,
// filewrite and fileread.
#include <cstring>
#include <vector>

#include "base/output.h"
#include "commands/buffers.h"
#include "commands/command_handlers.h"
#include "commands/helpers.h"
#include "commands/memory_access.h"
#include "targets/target_list.h"

bool CmdReadb(int argc, char** argv) {
    return RunReadCommand(argc, argv, 1, kBusPath);
}
bool CmdReads(int argc, char** argv) {
    return RunReadCommand(argc, argv, 2, kBusPath);
}
bool CmdReadw(int argc, char** argv) {
    return RunReadCommand(argc, argv, 4, kBusPath);
}
bool CmdWriteb(int argc, char** argv) {
    return RunWriteCommand(argc, argv, 1, kBusPath);
}
bool CmdWrites(int argc, char** argv) {
    return RunWriteCommand(argc, argv, 2, kBusPath);
}
bool CmdWritew(int argc, char** argv) {
    return RunWriteCommand(argc, argv, 4, kBusPath);
}

bool CmdFileWrite(int argc, char** argv) {
    if (argc < 3) {
        ArgumentCountError("argument is too few");
        return false;
    }
    uint32_t address;
    std::vector<uint8_t> data;
    if (!RequireTarget() || !ParseNumber(argv[1], &address) || !LoadHostFile(argv[2], &data)) {
        return false;
    }
    const uint32_t size = static_cast<uint32_t>(data.size());
    if (!RangeFits(address, size)) {
        return false;
    }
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
        ArgumentCountError("argument is too few");
        return false;
    }
    uint32_t address, size;
    if (!RequireTarget() || !ParseAddressAndSize(argv + 1, &address, &size) ||
        !RangeFits(address, size)) {
        return false;
    }
    std::unique_ptr<uint8_t[]> buffer = AllocateBuffer(size);
    if (buffer == nullptr || !CurrentTarget()->ReadBytes(address, buffer.get(), size)) {
        return false;
    }
    return WriteHostFile(argv[3], buffer.get(), size);
}
