#include "targets/tovra2.h"

CTarget_Tovra2::CTarget_Tovra2(ProbeLibrary& library, const ChipDescription& chip)
    : CGen2Target(library, chip) {}

std::unique_ptr<CTargetBase> MakeTarget_Tovra2(ProbeLibrary& library) {
    return std::make_unique<CTarget_Tovra2>(library);
}
