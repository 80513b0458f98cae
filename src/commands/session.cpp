#include "commands/session.h"

#include <cstdio>
#include <cstdlib>

#include "base/output.h"
#include "probe/probe_stack.h"
#include "targets/target_list.h"

Session::Session() = default;

Session::~Session() {
    targets.current = nullptr;
    targets.list.clear();
    probe.reset();
}

SessionCore& DefaultSessionCore() {
    // The program's own session, made on first use and never destroyed (an
    // exit from anywhere may still report into it).
    static Session* session = new Session;
    return *session;
}

Session& CurrentSession() {
    return static_cast<Session&>(CurrentSessionCore());
}

TargetSet& CurrentTargetSet() {
    return CurrentSession().targets;
}

void SetProbeOwner(std::unique_ptr<ProbeStack> probe) {
    CurrentSession().probe = std::move(probe);
}

ProbeLibrary* SessionProbeLibrary() {
    Session& s = CurrentSession();
    return s.probe != nullptr ? &s.probe->library() : nullptr;
}

void SetLineRunner(LineRunner runner) {
    CurrentSession().lineRunner = runner;
}

bool RunLine(char* line) {
    const LineRunner runner = CurrentSession().lineRunner;
    return runner != nullptr && runner(line);
}

void SetInDebuggerSession(bool inside) {
    CurrentSession().inDebuggerSession = inside;
}

bool InDebuggerSession() {
    return CurrentSession().inDebuggerSession;
}

bool RefusedInDebuggerSession(const char* word) {
    const bool inside = InDebuggerSession();
    if (inside) {
        OutPrintf("%s: refused inside a debugger session\n", word);
    }
    return inside;
}

void SetRunningUsage(CommandUsage usage) {
    CurrentSession().runningUsage = usage;
}

CommandUsage RunningUsage() {
    return CurrentSession().runningUsage;
}

void NoteCommandFailed() {
    ++CurrentSession().failedCommands;
}

bool AnyCommandFailed() {
    return CurrentSession().failedCommands != 0;
}

uint32_t FailedCommandCount() {
    return CurrentSession().failedCommands;
}

void ReportRunEnd(int status) {
    Event e(event::kEnd);
    e.Add("ok", status == 0).Add("failed", FailedCommandCount()).Add("status", status);
    Report(e);
}

void SetExitHook(ExitHook hook) {
    CurrentSession().exitHook = hook;
}

void ExitProgram(int code) {
    Session& s = CurrentSession();
    if (s.exitHook != nullptr) {
        s.exitHook(code);
    }
    if (CurrentTarget() != nullptr) {
        CurrentTarget()->Close();
    }
    DestroyTargetList();
    s.probe.reset();
    OutLine("== Bye==");
    ReportRunEnd(code);
    std::fflush(stdout);
    std::exit(code);
}
