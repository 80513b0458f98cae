// reset, runat and systeminit.
#include "base/output.h"
#include "commands/command_handlers.h"
#include "commands/helpers.h"
#include "commands/session.h"
#include "targets/run_state.h"
#include "targets/target_list.h"

namespace {
constexpr uint32_t kProgramCounter = 22;
}

bool CmdReset(int argc, char**) {
    if (argc != 1) {
        OutLine("argument is too many");
        return false;
    }
    if (!RequireTarget()) {
        return false;
    }
    // From the debugger, the processor stays halted at its reset address, so
    // that the next step starts there.
    return InDebuggerSession() ? ResetAndHalt(*CurrentTarget()) : CurrentTarget()->Reset();
}

bool CmdRunAt(int argc, char** argv) {
    if (argc == 1) {
        OutLine("Address not defined");
        return false;
    }
    if (argc > 2) {
        OutLine("argument is too many");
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
        OutLine("This command do not supports argument");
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
