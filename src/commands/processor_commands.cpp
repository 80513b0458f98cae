// Processor debug commands: run control, processor-view memory, registers and
// hardware breakpoints, each bracketed by EnterDebugMode / ExitDebugMode.
#include <string>

#include "base/output.h"
#include "commands/command_handlers.h"
#include "commands/helpers.h"
#include "commands/memory_access.h"
#include "targets/target_list.h"

namespace {

// Labels of registers 0-26 as proc_read_all_regs prints them.
constexpr const char* kRegisterLabels[27] = {
    "R0 ", "R1 ", "R2 ", "R3 ", "R4 ", "R5 ", "R6 ", "R7 ", "R8 ",
    "R9 ", "R10", "R11", "R12", "R13", "R14", "R15", "CR0", "CR1",
    "ML ", "MH ", "ER ", "LR ", "PC ", "SR ", "SSP", "ISP", "USP",
};

bool Breakpoint(int argc, char** argv, bool data) {
    if (argc < 3) {
        OutLine("please set or unset ");
        return false;
    }
    uint32_t address, flag;
    if (!RequireTarget() || !ParseAddressAndSize(argv + 1, &address, &flag)) {
        return false;
    }
    CTargetBase* target = CurrentTarget();
    target->EnterDebugMode();
    bool ok = data ? target->SetDataBreakpoint(address, flag != 0, 0xFC)
                   : target->SetInstructionBreakpoint(address, flag != 0);
    target->ExitDebugMode();
    return ok;
}

enum class RunAction { kHalt, kResume, kStep };

bool RunControl(int argc, RunAction action) {
    if (argc > 1) {
        ArgumentCountError("argument is too many");
        return false;
    }
    if (!RequireTarget()) {
        return false;
    }
    CTargetBase* target = CurrentTarget();
    if (!target->EnterDebugMode()) {
        return false;
    }
    switch (action) {
        case RunAction::kHalt: {
            bool ok = target->Halt();
            return target->ExitDebugMode() && ok;
        }
        case RunAction::kResume: {
            bool ok = target->Resume();
            return target->ExitDebugMode() && ok;
        }
        case RunAction::kStep:
            // A failed step leaves the port in debug mode.
            return target->Step() && target->ExitDebugMode();
    }
    return false;
}

}  // namespace

bool CmdProcReadb(int argc, char** argv) {
    return RunReadCommand(argc, argv, 1, kProcessorPath);
}
bool CmdProcReads(int argc, char** argv) {
    return RunReadCommand(argc, argv, 2, kProcessorPath);
}
bool CmdProcReadw(int argc, char** argv) {
    return RunReadCommand(argc, argv, 4, kProcessorPath);
}
bool CmdProcWriteb(int argc, char** argv) {
    return RunWriteCommand(argc, argv, 1, kProcessorPath);
}
bool CmdProcWrites(int argc, char** argv) {
    return RunWriteCommand(argc, argv, 2, kProcessorPath);
}
bool CmdProcWritew(int argc, char** argv) {
    return RunWriteCommand(argc, argv, 4, kProcessorPath);
}
bool CmdProcIBreak(int argc, char** argv) {
    return Breakpoint(argc, argv, false);
}
bool CmdProcDBreak(int argc, char** argv) {
    return Breakpoint(argc, argv, true);
}
bool CmdProcStop(int argc, char**) {
    return RunControl(argc, RunAction::kHalt);
}
bool CmdProcResume(int argc, char**) {
    return RunControl(argc, RunAction::kResume);
}
bool CmdProcSi(int argc, char**) {
    return RunControl(argc, RunAction::kStep);
}

bool CmdProcReadAllRegs(int argc, char**) {
    if (argc > 1) {
        ArgumentCountError("argument is too many");
        return false;
    }
    if (!RequireTarget()) {
        return false;
    }
    CTargetBase* target = CurrentTarget();
    uint32_t values[27] = {};
    if (!target->EnterDebugMode() || !target->ReadRegister(0, values, 27) ||
        !target->ExitDebugMode()) {
        return false;
    }
    std::string line;
    char entry[32];
    for (int i = 0; i < 27; ++i) {
        std::snprintf(entry, sizeof entry, "%%%s=0x%08x\t", kRegisterLabels[i], values[i]);
        line += entry;
    }
    OutLine(line);
    return true;
}

bool CmdProcReadReg(int argc, char** argv) {
    if (argc > 2) {
        ArgumentCountError("argument is too many");
        return false;
    }
    if (argc < 2) {
        ArgumentCountError("argument is too few");
        return false;
    }
    uint32_t number, value = 0;
    if (!RequireTarget() || !ParseRegister(argv[1], &number)) {
        return false;
    }
    CTargetBase* target = CurrentTarget();
    if (!target->EnterDebugMode() || !target->ReadRegister(number, &value, 1) ||
        !target->ExitDebugMode()) {
        return false;
    }
    OutPrintf("REGISTER(%d),%08x\t\n", static_cast<int>(number), value);
    return true;
}

bool CmdProcWriteReg(int argc, char** argv) {
    if (argc < 3) {
        ArgumentCountError("argument is too few");
        return false;
    }
    if (argc > 3) {
        ArgumentCountError("argument is too many");
        return false;
    }
    uint32_t number, value;
    if (!RequireTarget() || !ParseRegister(argv[1], &number) || !ParseNumber(argv[2], &value)) {
        return false;
    }
    CTargetBase* target = CurrentTarget();
    if (!target->EnterDebugMode() || !target->WriteRegister(number, value)) {
        return false;
    }
    return target->ExitDebugMode();
}
