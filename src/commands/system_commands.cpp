// reset, runat and systeminit.
#include <cstring>

#include "base/output.h"
#include "commands/command_handlers.h"
#include "commands/helpers.h"
#include "commands/session.h"
#include "targets/run_state.h"
#include "targets/target_list.h"

namespace {
constexpr uint32_t kProgramCounter = 22;
}

// reset: the chip resets and runs from its reset address. reset halt: it is
// held there (as from the debugger, so that the next step starts there).
bool CmdReset(int argc, char** argv) {
    // Any other word is refused as it always was.
    const bool hold = argc == 2 && std::strcmp(argv[1], "halt") == 0;
    if (argc > 1 && !hold) {
        ArgumentCountError("argument is too many");
        return false;
    }
    if (!RequireTarget()) {
        return false;
    }
    CTargetBase& target = *CurrentTarget();
    if (InDebuggerSession()) {
        return ResetAndHalt(target);  // the session is in debug mode
    }
    if (!hold) {
        return target.Reset();
    }
    // The breakpoint that holds it needs debug mode, as the processor
    // commands do.
    if (!target.EnterDebugMode()) {
        return false;
    }
    const bool ok = ResetAndHalt(target);
    target.ExitDebugMode();
    return ok;
}

bool CmdRunAt(int argc, char** argv) {
    if (argc == 1) {
        ArgumentCountError("Address not defined");
        return false;
    }
    if (argc > 2) {
        ArgumentCountError("argument is too many");
        return false;
    }
    uint32_t address;
    if (!RequireTarget() || !ParseNumber(argv[1], &address)) {
        return false;
    }
    CTargetBase* target = CurrentTarget();
    if (!target->EnterDebugMode() || !target->WriteRegister(kProgramCounter, address) ||
        !target->Resume()) {
        return false;
    }
    target->ExitDebugMode();
    return true;
}

bool CmdSystemInit(int argc, char**) {
    if (argc != 1) {
        ArgumentCountError("This command do not supports argument");
        return false;
    }
    if (!RequireTarget()) {
        return false;
    }
    if (!CurrentTarget()->SystemInit()) {
        OutLine("Failed to Target initialize");
        return false;
    }
    return true;
}
