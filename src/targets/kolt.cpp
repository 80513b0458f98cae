#include "targets/kolt.h"

#include "base/output.h"
#include "targets/memory_map.h"

namespace {

constexpr uint32_t kKoltIdCode = 0x2cb7e1;
// TCK = 30 MHz / (divisor + 1): 3 MHz, kept by SystemInit.
constexpr uint32_t kOpenDivisor = 9;

constexpr uint32_t kFlashControllerBase = 0xF0000800;
// Non-zero once the controller has clocked a byte through its data port.
constexpr uint32_t kControllerStatus = kFlashControllerBase + 0x28;
constexpr uint8_t kJedecReadId = 0x9F;
// The controller needs the flash ready twice after an erase command.
constexpr uint32_t kEraseReadyWaits = 2;

// Accesses starting here go through the debug unit (the bus frames do not
// reach this window).
constexpr uint32_t kDebugUnitWindow = 0xFFFF0000;

bool InDebugUnitWindow(uint32_t address) {
    return address >= kDebugUnitWindow;
}

}  // namespace

CTarget_kolt::CTarget_kolt(ProbeLibrary& library) : CGen2Target(library) {
    name = "kolt";
    description = "KOLT ,VARN";
    targetIdCode = kKoltIdCode;
    memoryWindows = {kChipRam, kKoltDebugUnitWindow};
}

bool CTarget_kolt::Open() {
    return OpenWithIdCheck(probe(), targetIdCode, kOpenDivisor, IdLine::kOnMismatch);
}

bool CTarget_kolt::SystemInit() {
    return InitFlashOnly();
}

// A failed status read fails at once; a status that stays 0 fails after
// kControllerPollLimit reads.
bool CTarget_kolt::WaitControllerStatus() {
    for (uint32_t poll = 0; poll < kControllerPollLimit; ++poll) {
        uint8_t status = 0;
        if (!FastReadBytes(kControllerStatus, &status, 1)) {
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
    const uint32_t port = kFlashControllerBase + kFlashCtrlDataPort;
    if (!WriteControllerByte(probe(), port, kJedecReadId)) {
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
    flashReady = ResetFlashController(probe(), kFlashControllerBase) && ReadIdBytes() &&
                 StartFlashController(probe(), kFlashControllerBase) &&
                 IdentifySpiFlash(*this, flashId);
    return flashReady;
}

bool CTarget_kolt::FlashEraseAll() {
    return EraseFlashBlocks(probe(), *this, kFlashControllerBase, kEraseReadyWaits);
}

bool CTarget_kolt::FlashEraseSectors(uint32_t first, uint32_t count) {
    return EraseFlashSectors(probe(), *this, kFlashControllerBase, first, count, kEraseReadyWaits);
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
    if (!InDebugUnitWindow(address)) {
        return CGen2Target::ReadBytes(address, buffer, count);
    }
    return ThroughDebugUnit([&] { return DebugBusReadBytes(address, buffer, count); });
}

bool CTarget_kolt::ReadHalfWords(uint32_t address, uint16_t* buffer, uint32_t count) {
    if (!InDebugUnitWindow(address)) {
        return CGen2Target::ReadHalfWords(address, buffer, count);
    }
    return ThroughDebugUnit([&] { return DebugBusReadHalfWords(address, buffer, count); });
}

bool CTarget_kolt::ReadWords(uint32_t address, uint32_t* buffer, uint32_t count) {
    if (!InDebugUnitWindow(address)) {
        return CGen2Target::ReadWords(address, buffer, count);
    }
    return ThroughDebugUnit([&] { return DebugBusReadWords(address, buffer, count); });
}

bool CTarget_kolt::WriteBytes(uint32_t address, const uint8_t* data, uint32_t count) {
    if (!InDebugUnitWindow(address)) {
        return CGen2Target::WriteBytes(address, data, count);
    }
    return ThroughDebugUnit([&] { return DebugBusWriteBytes(address, data, count); });
}

bool CTarget_kolt::WriteHalfWords(uint32_t address, const uint16_t* data, uint32_t count) {
    if (!InDebugUnitWindow(address)) {
        return CGen2Target::WriteHalfWords(address, data, count);
    }
    return ThroughDebugUnit([&] { return DebugBusWriteHalfWords(address, data, count); });
}

bool CTarget_kolt::WriteWords(uint32_t address, const uint32_t* data, uint32_t count) {
    if (!InDebugUnitWindow(address)) {
        return CGen2Target::WriteWords(address, data, count);
    }
    return ThroughDebugUnit([&] { return DebugBusWriteWords(address, data, count); });
}

std::unique_ptr<CTargetBase> MakeTarget_kolt(ProbeLibrary& library) {
    return std::make_unique<CTarget_kolt>(library);
}
