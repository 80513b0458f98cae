// gdbserver: serves one debugger over TCP.
#include "gdb/gdb_command.h"

#include <string>

#include "base/interrupt.h"
#include "base/output.h"
#include "commands/helpers.h"
#include "commands/session.h"
#include "gdb/gdb_server.h"
#include "targets/target_list.h"

namespace {

bool AllOf(const std::string& text, const char* characters) {
    return !text.empty() && text.find_first_not_of(characters) == std::string::npos;
}

// The ADDRESS of ADDRESS:PORT as the numeric address to listen on: IPv4
// ("0.0.0.0"), IPv6 in brackets ("[::1]"), or a host name ("localhost"),
// resolved here. Prints the reason and returns false otherwise.
bool ListenAddress(const std::string& text, std::string* address) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        *address = text.substr(1, text.size() - 2);  // the listener checks its digits
        if (AllOf(*address, "0123456789abcdefABCDEF:.") &&
            address->find(':') != std::string::npos) {
            return true;
        }
    } else if (AllOf(text, "0123456789.")) {
        // Digits and dots are an IPv4 address or nothing ("1.2.3" is no
        // shorthand here).
        *address = text;
        if (GdbIsIpv4Address(text)) {
            return true;
        }
    } else if (text.find(':') != std::string::npos) {
        OutLine("listen address is not valid: an IPv6 address goes in brackets ([::1]:PORT)");
        return false;
    } else if (AllOf(text, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") &&
               text.front() != '-') {
        std::string why;
        if (GdbResolveListenAddress(text, address, &why)) {
            return true;
        }
        OutPrintf("listen address is not valid: %s: %s\n", text.c_str(), why.c_str());
        return false;
    }
    OutLine("listen address is not valid");
    return false;
}

}  // namespace

bool ParseGdbEndpoint(const char* text, GdbEndpoint* endpoint) {
    std::string arg = text;
    std::string port = arg;
    GdbEndpoint result;
    // The port follows the last colon, or the colon after "]".
    const size_t colon = arg[0] == '[' ? arg.find("]:") + 1 : arg.rfind(':');
    if (colon != std::string::npos && colon != 0) {
        port = arg.substr(colon + 1);
        result.addressGiven = true;
        if (!ListenAddress(arg.substr(0, colon), &result.address)) {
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

// The words after the port: "sh" (gdb's own sh register order),
// "persist" (one debugger after another) and "log[=ADDRESS]" (the firmware's
// log channel while a continue runs). One other word after the port is
// accepted and ignored, as it always was; two or three words must all be these.
bool ParseOptions(int argc, char** argv, GdbSession* session) {
    if (argc > 5) {
        ArgumentCountError("argument is too many");
        return false;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "sh") {
            session->layout = GdbRegisterLayout::kSh;
        } else if (word == "persist") {
            session->persist = true;
        } else if (bool ok = true; GdbLogOption(word, session, &ok)) {
            if (!ok) {
                return false;
            }
        } else if (argc >= 4) {
            ArgumentCountError("argument is too many");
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
        ArgumentCountError("please set port number");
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
