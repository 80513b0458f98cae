#include "targets/tovra2.h"

#include "targets/memory_map.h"

namespace {

constexpr uint32_t kTovra2IdCode = 0x32b7e1;
constexpr uint32_t kFlashControllerBase = 0x80000000;
// TCK = 30 MHz / (divisor + 1): 10 MHz while connecting.
constexpr uint32_t kOpenDivisor = 2;

}  // namespace

CTarget_Tovra2::CTarget_Tovra2(ProbeLibrary& library) : CGen2Target(library) {
    name = "tovra2";
    description = "tovra2 SOC";
    targetIdCode = kTovra2IdCode;
    memoryWindows = {kChipRam};
}

bool CTarget_Tovra2::Open() {
    return OpenWithIdCheck(probe(), targetIdCode, kOpenDivisor, IdLine::kAlways);
}

bool CTarget_Tovra2::SystemInit() {
    return ClockUpAndInitFlash();
}

bool CTarget_Tovra2::FlashInit() {
    return InitSpiFlashOnce(kFlashControllerBase, false);
}

bool CTarget_Tovra2::FlashEraseAll() {
    return EraseFlashBlocks(probe(), *this, kFlashControllerBase);
}

bool CTarget_Tovra2::FlashEraseSectors(uint32_t first, uint32_t count) {
    return EraseFlashSectors(probe(), *this, kFlashControllerBase, first, count);
}

std::unique_ptr<CTargetBase> MakeTarget_Tovra2(ProbeLibrary& library) {
    return std::make_unique<CTarget_Tovra2>(library);
}
