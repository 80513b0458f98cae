#include "targets/fesk.h"

CTarget_fesk::CTarget_fesk(ProbeLibrary& library, const ChipDescription& chip)
    : CGen2Target(library, chip) {}

std::unique_ptr<CTargetBase> MakeTarget_fesk(ProbeLibrary& library) {
    return std::make_unique<CTarget_fesk>(library);
}
