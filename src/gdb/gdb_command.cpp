// gdbserver: serves one debugger over TCP.
#include "gdb/gdb_command.h"

#include "base/output.h"
#include "commands/helpers.h"
#include "targets/target_list.h"

bool CmdGdbServer(int argc, char** argv) {
    if (!RequireTarget()) {
        return false;
    }
    if (argc < 2) {
        OutLine("please set port number");
        return false;
    }
    if (argc > 3) {
        OutLine("argument is too many");
        return false;
    }
    CTargetBase* target = CurrentTarget();
    if (!target->programDebugCapable) {
        OutLine("Target do not support JTAG Program Debug Mode");
        return false;
    }
    uint32_t port;
    if (!ParseNumber(argv[1], &port)) {
        OutLine("port number is not valid");
        return false;
    }
    if (!target->EnterDebugMode()) {
        OutLine("failed to change mode processor debug mode");
        return false;
    }
    // The debugger connection is not part of this build yet.
    OutLine("GDB server is not available in this version");
    target->ExitDebugMode();
    return false;
}
