// gdbserver: serves one debugger over TCP.
#include "gdb/gdb_command.h"

#include <string>

#include "base/interrupt.h"
#include "base/output.h"
#include "commands/helpers.h"
#include "commands/session.h"
#include "gdb/gdb_server.h"
#include "targets/target_list.h"

bool ParseGdbEndpoint(const char* text, GdbEndpoint* endpoint) {
    std::string arg = text;
    std::string port = arg;
    GdbEndpoint result;
    size_t colon = arg.rfind(':');
    if (colon != std::string::npos) {
        result.address = arg.substr(0, colon);
        port = arg.substr(colon + 1);
        if (!GdbIsIpv4Address(result.address)) {
            OutLine("listen address is not valid");
            return false;
        }
    }
    uint32_t number = 0;
    if (!ParseNumber(port.c_str(), &number) || number > 0xFFFF) {
        OutLine("port number is not valid");
        return false;
    }
    result.port = uint16_t(number);
    *endpoint = result;
    return true;
}

namespace {

// The words after the port: "sh" (gdb's own sh register order) and
// "persist" (one debugger after another). One other word after the port is
// accepted and ignored, as it always was; two words must both be these.
bool ParseOptions(int argc, char** argv, GdbSession* session) {
    if (argc > 4) {
        OutLine("argument is too many");
        return false;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "sh") {
            session->layout = GdbRegisterLayout::kSh;
        } else if (word == "persist") {
            session->persist = true;
        } else if (argc == 4) {
            OutLine("argument is too many");
            return false;
        }
    }
    return true;
}

}  // namespace

bool CmdGdbServer(int argc, char** argv) {
    // A monitor line of a running session (or a script it runs) cannot
    // start a second one.
    if (RefusedInDebuggerSession("gdbserver")) {
        return false;
    }
    if (!RequireTarget()) {
        return false;
    }
    if (argc < 2) {
        OutLine("please set port number");
        return false;
    }
    CTargetBase* target = CurrentTarget();
    if (!target->programDebugCapable) {
        OutLine("Target do not support JTAG Program Debug Mode");
        return false;
    }
    GdbSession session(*target);
    if (!ParseOptions(argc, argv, &session) || !ParseGdbEndpoint(argv[1], &session.endpoint)) {
        return false;
    }
    if (!target->EnterDebugMode()) {
        OutLine("failed to change mode processor debug mode");
        return false;
    }
    bool ok = GdbServe(session);
    target->ExitDebugMode();
    if (session.interrupted) {
        RequestInterrupt();  // the prompt says "Interrupted by Ctrl-C"
        return false;
    }
    return ok;
}
