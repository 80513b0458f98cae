// The target list (one object of every target class, built once at start-up)
// and the current target (the one the commands act on).
#pragma once

#include <memory>
#include <vector>

#include "targets/target_base.h"

class ProbeLibrary;

// A session's targets: one object of every target class, and the current one.
struct TargetSet {
    std::vector<std::unique_ptr<CTargetBase>> list;
    CTargetBase* current = nullptr;
};
// The targets of the session that runs (commands/session.h owns them).
TargetSet& CurrentTargetSet();

// Creates one object of each target class in creation order, each talking to
// the probe through the given library, and appends them to the list.
bool BuildTargetList(ProbeLibrary& library);
// Releases every target object and empties the list.
void DestroyTargetList();

std::vector<std::unique_ptr<CTargetBase>>& TargetList();

CTargetBase* CurrentTarget();
void SetCurrentTarget(CTargetBase* target);
