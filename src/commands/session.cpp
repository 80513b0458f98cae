#include "commands/session.h"

#include <cstdlib>

#include "base/output.h"
#include "probe/probe_stack.h"
#include "targets/target_list.h"

namespace {

// One program, one probe: owned here so that `exit` can release it last,
// after the targets that talk through it.
std::unique_ptr<ProbeStack> g_probe;
LineRunner g_lineRunner = nullptr;
bool g_inDebuggerSession = false;
bool g_commandFailed = false;

}  // namespace

void SetProbeOwner(std::unique_ptr<ProbeStack> probe) {
    g_probe = std::move(probe);
}

ProbeLibrary* SessionProbeLibrary() {
    return g_probe != nullptr ? &g_probe->library() : nullptr;
}

void SetLineRunner(LineRunner runner) {
    g_lineRunner = runner;
}

bool RunLine(char* line) {
    return g_lineRunner != nullptr && g_lineRunner(line);
}

void SetInDebuggerSession(bool inside) {
    g_inDebuggerSession = inside;
}

bool InDebuggerSession() {
    return g_inDebuggerSession;
}

bool RefusedInDebuggerSession(const char* word) {
    if (g_inDebuggerSession) {
        OutPrintf("%s: refused inside a debugger session\n", word);
    }
    return g_inDebuggerSession;
}

namespace {
CommandUsage g_runningUsage;
}  // namespace

void SetRunningUsage(CommandUsage usage) {
    g_runningUsage = usage;
}

CommandUsage RunningUsage() {
    return g_runningUsage;
}

void NoteCommandFailed() {
    g_commandFailed = true;
}

bool AnyCommandFailed() {
    return g_commandFailed;
}

namespace {
ExitHook g_exitHook = nullptr;
}  // namespace

void SetExitHook(ExitHook hook) {
    g_exitHook = hook;
}

void ExitProgram(int code) {
    if (g_exitHook != nullptr) {
        g_exitHook(code);
    }
    if (CurrentTarget() != nullptr) {
        CurrentTarget()->Close();
    }
    DestroyTargetList();
    g_probe.reset();
    OutLine("== Bye==");
    std::exit(code);
}
