#include "targets/target_list.h"

#include "targets/dummy.h"
#include "targets/fesk.h"
#include "targets/kolt.h"
#include "targets/qm512.h"
#include "targets/tovra.h"
#include "targets/tovra2.h"

namespace {

std::vector<std::unique_ptr<CTargetBase>> g_targets;
CTargetBase* g_current = nullptr;

using TargetFactory = std::unique_ptr<CTargetBase> (*)(ProbeLibrary&);

// Creation order decides the detection order of `target` without a name:
//   tovra, qm512, dummy, kolt, tovra2, fesk
constexpr TargetFactory kFactories[] = {
    MakeTarget_Tovra, MakeTarget_QM512,  MakeTarget_Dummy,
    MakeTarget_kolt,  MakeTarget_Tovra2, MakeTarget_fesk,
};

}  // namespace

bool BuildTargetList(ProbeLibrary& library) {
    for (TargetFactory make : kFactories) {
        if (make != nullptr) {
            g_targets.push_back(make(library));
        }
    }
    return true;
}

void DestroyTargetList() {
    g_current = nullptr;
    g_targets.clear();
}

std::vector<std::unique_ptr<CTargetBase>>& TargetList() {
    return g_targets;
}

CTargetBase* CurrentTarget() {
    return g_current;
}

void SetCurrentTarget(CTargetBase* target) {
    g_current = target;
}
