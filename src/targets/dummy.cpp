#include "targets/dummy.h"

namespace {

// TCK = 30 MHz / (divisor + 1): 3 MHz.
constexpr uint32_t kOpenDivisor = 9;

}  // namespace

CTarget_Dummy::CTarget_Dummy(ProbeLibrary& library) : CGen2BusTarget(library) {
    name = "dummy";
    description = "Dummy , supports only Read/Write";
    hasFlash = false;
}

bool CTarget_Dummy::Open() {
    if (!OpenProbe()) {
        return false;
    }
    SetClockDivisor(kOpenDivisor);
    DriveHighPin1(true);  // target attached; a failure only leaves the error text
    if (!AttachToChain(0, true) || !ReadIdCode(&targetIdCode)) {
        CloseProbe();
        return false;
    }
    PrintIdCodeLine(targetIdCode);
    return true;
}

bool CTarget_Dummy::Close() {
    return CloseProbe();
}

std::unique_ptr<CTargetBase> MakeTarget_Dummy(ProbeLibrary& library) {
    return std::make_unique<CTarget_Dummy>(library);
}
