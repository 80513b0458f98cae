#include "commands/chain_access.h"

#include "base/output.h"
#include "commands/session.h"
#include "targets/target_list.h"

namespace {

// TCK of a connection of the command's own: 30 MHz / (9 + 1), as the
// targets connect.
constexpr uint32_t kOwnDivisor = 9;

}  // namespace

ChainAccess::~ChainAccess() {
    if (own_ != nullptr) {
        own_->CloseProbe();
    }
}

bool ChainAccess::Open(const char* word) {
    if (RefusedInDebuggerSession(word)) {
        return false;  // it would reset the chip the debugger works with
    }
    target_ = CurrentTarget();
    probe_ = target_ != nullptr ? target_->ProbeConnection() : nullptr;
    if (probe_ != nullptr) {
        return true;
    }
    if (target_ != nullptr) {
        OutPrintf("%s: target %s has no JTAG connection of its own\n", word,
                  target_->name.c_str());
        return false;
    }
    ProbeLibrary* library = SessionProbeLibrary();
    if (library == nullptr) {
        OutLine("No probe library in this session");
        return false;
    }
    own_ = std::make_unique<CWexelDriver>(*library);
    if (!own_->OpenProbe()) {
        own_.reset();  // nothing to close
        return false;
    }
    if (!own_->SetClockDivisorQuietly(kOwnDivisor)) {
        return false;
    }
    probe_ = own_.get();
    return true;
}

bool ChainAccess::Restore() {
    return target_ == nullptr || target_->InitDebugPort();
}
