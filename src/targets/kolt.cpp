#include "targets/kolt.h"

#include "base/output.h"

namespace {

bool InDebugUnitWindow(const ChipDescription& chip, uint32_t address) {
    const MemoryWindow& window = chip.debugUnitWindow;
    return window.size != 0 && address >= window.base && address - window.base < window.size;
}

}  // namespace

CTarget_kolt::CTarget_kolt(ProbeLibrary& library, const ChipDescription& chip)
    : CGen2Target(library, chip) {}

// A failed status read fails at once; a status that stays 0 fails after
// kControllerPollLimit reads.
bool CTarget_kolt::WaitControllerStatus() {
    for (uint32_t poll = 0; poll < kControllerPollLimit; ++poll) {
        uint8_t status = 0;
        if (!FastReadBytes(chip->flashControllerBase + kFlashCtrlStatus, &status, 1)) {
            return false;
        }
        if (status != 0) {
            return true;
        }
    }
    OutLine("Flash controller did not finish the ID byte transfer");
    return false;
}

// The first byte the data port answers after the command is the one clocked
// in while the command went out: read and dropped. Each further read starts
// the next byte's transfer, so the status is awaited before every ID byte.
bool CTarget_kolt::ReadIdBytes() {
    const uint32_t port = chip->flashControllerBase + kFlashCtrlDataPort;
    if (!WriteControllerByte(probe(), port, kSpiReadIdCommand)) {
        return false;
    }
    if (!FastReadBytes(port, &flashId[0], 1) || !WaitControllerStatus()) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && !WaitControllerStatus()) {
            return false;
        }
        if (!FastReadBytes(port, &flashId[i], 1)) {
            return false;
        }
    }
    return true;
}

bool CTarget_kolt::FlashInit() {
    if (flashReady) {
        return true;
    }
    OutText("======== Flash Initialize =======\n");
    flashReady = ResetFlashController(probe(), chip->flashControllerBase) && ReadIdBytes() &&
                 StartFlashController(probe(), chip->flashControllerBase) &&
                 IdentifySpiFlash(*this, flashId);
    return flashReady;
}

// Word frames from any address; the last 1-3 bytes as byte frames. The
// queued exit commands carry this generation's code.
bool CTarget_kolt::FlashWrite(uint32_t address, const uint8_t* data, uint32_t bytes) {
    return WriteFlashQueued(probe(), address, data, bytes, &flashBytesWritten, true);
}

// A failed mode command is reported and the access still runs: its own
// result is what counts.
template <class Access>
bool CTarget_kolt::ThroughDebugUnit(Access access) {
    EnterDebug();
    const bool ok = access();
    ExitDebug();
    return ok;
}

bool CTarget_kolt::ReadBytes(uint32_t address, uint8_t* buffer, uint32_t count) {
    if (!InDebugUnitWindow(*chip, address)) {
        return CGen2Target::ReadBytes(address, buffer, count);
    }
    return ThroughDebugUnit([&] { return DebugBusReadBytes(address, buffer, count); });
}

bool CTarget_kolt::ReadHalfWords(uint32_t address, uint16_t* buffer, uint32_t count) {
    if (!InDebugUnitWindow(*chip, address)) {
        return CGen2Target::ReadHalfWords(address, buffer, count);
    }
    return ThroughDebugUnit([&] { return DebugBusReadHalfWords(address, buffer, count); });
}

bool CTarget_kolt::ReadWords(uint32_t address, uint32_t* buffer, uint32_t count) {
    if (!InDebugUnitWindow(*chip, address)) {
        return CGen2Target::ReadWords(address, buffer, count);
    }
    return ThroughDebugUnit([&] { return DebugBusReadWords(address, buffer, count); });
}

bool CTarget_kolt::WriteBytes(uint32_t address, const uint8_t* data, uint32_t count) {
    if (!InDebugUnitWindow(*chip, address)) {
        return CGen2Target::WriteBytes(address, data, count);
    }
    return ThroughDebugUnit([&] { return DebugBusWriteBytes(address, data, count); });
}

bool CTarget_kolt::WriteHalfWords(uint32_t address, const uint16_t* data, uint32_t count) {
    if (!InDebugUnitWindow(*chip, address)) {
        return CGen2Target::WriteHalfWords(address, data, count);
    }
    return ThroughDebugUnit([&] { return DebugBusWriteHalfWords(address, data, count); });
}

bool CTarget_kolt::WriteWords(uint32_t address, const uint32_t* data, uint32_t count) {
    if (!InDebugUnitWindow(*chip, address)) {
        return CGen2Target::WriteWords(address, data, count);
    }
    return ThroughDebugUnit([&] { return DebugBusWriteWords(address, data, count); });
}

std::unique_ptr<CTargetBase> MakeTarget_kolt(ProbeLibrary& library) {
    return std::make_unique<CTarget_kolt>(library);
}
