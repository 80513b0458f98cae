#include "targets/fesk.h"

#include "targets/memory_map.h"

namespace {

constexpr uint32_t kFeskIdCode = 0x20b7e1;
// TCK = 30 MHz / (divisor + 1): 3 MHz, kept by SystemInit.
constexpr uint32_t kOpenDivisor = 9;

}  // namespace

CTarget_fesk::CTarget_fesk(ProbeLibrary& library) : CSwappedIdTarget(library) {
    name = "fesk";
    description = "Ultra Low Power Sensor Network";
    targetIdCode = kFeskIdCode;
    memoryWindows = {kChipRam};
}

bool CTarget_fesk::Open() {
    return OpenWithIdCheck(probe(), targetIdCode, kOpenDivisor, IdLine::kOnMismatch);
}

bool CTarget_fesk::SystemInit() {
    return InitFlashOnly();
}

std::unique_ptr<CTargetBase> MakeTarget_fesk(ProbeLibrary& library) {
    return std::make_unique<CTarget_fesk>(library);
}
