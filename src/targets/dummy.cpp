#include "targets/dummy.h"

CTarget_Dummy::CTarget_Dummy(ProbeLibrary& library, const ChipDescription& chip)
    : CGen2BusTarget(library, chip) {}

bool CTarget_Dummy::Open() {
    if (!OpenProbe()) {
        return false;
    }
    SetClockDivisor(chip->openDivisor);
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
