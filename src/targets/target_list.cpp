#include "targets/target_list.h"

#include "chips/chip_table.h"
#include "targets/dummy.h"
#include "targets/fesk.h"
#include "targets/kolt.h"
#include "targets/qm512.h"
#include "targets/tovra.h"
#include "targets/tovra2.h"

namespace {

template <class Target>
std::unique_ptr<CTargetBase> Make(ProbeLibrary& library, const ChipDescription& chip) {
    return std::make_unique<Target>(library, chip);
}

// The target class that drives each chip code.
std::unique_ptr<CTargetBase> MakeTarget(ProbeLibrary& library, const ChipDescription& chip) {
    switch (chip.code) {
        case ChipCode::kTovra:
            return Make<CTarget_Tovra>(library, chip);
        case ChipCode::kTovra2:
            return Make<CTarget_Tovra2>(library, chip);
        case ChipCode::kQm512:
            return Make<CTarget_QM512>(library, chip);
        case ChipCode::kFesk:
            return Make<CTarget_fesk>(library, chip);
        case ChipCode::kKolt:
            return Make<CTarget_kolt>(library, chip);
        case ChipCode::kDummy:
            return Make<CTarget_Dummy>(library, chip);
    }
    return nullptr;
}

}  // namespace

// One target per chip row, in the rows' order, which is the detection order
// of `target` without a name: tovra, qm512, (dummy,) kolt, tovra2, fesk.
bool BuildTargetList(ProbeLibrary& library) {
    for (const ChipDescription& chip : kChipTable) {
        if (std::unique_ptr<CTargetBase> target = MakeTarget(library, chip)) {
            CurrentTargetSet().list.push_back(std::move(target));
        }
    }
    return true;
}

void DestroyTargetList() {
    CurrentTargetSet().current = nullptr;
    CurrentTargetSet().list.clear();
}

std::vector<std::unique_ptr<CTargetBase>>& TargetList() {
    return CurrentTargetSet().list;
}

CTargetBase* CurrentTarget() {
    return CurrentTargetSet().current;
}

void SetCurrentTarget(CTargetBase* target) {
    CurrentTargetSet().current = target;
}
