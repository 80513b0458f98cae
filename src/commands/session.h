// A session of the program: one probe and everything the commands keep
// between lines (the target list and the current target, the runner that
// script commands hand their lines to, the counters), on top of what every
// layer shares (base/session_core.h: the event sink, the failure note). The
// free functions below act on the session that runs (SessionScope); a second
// session is a second Session object.
#pragma once

#include <cstdint>
#include <memory>

#include "base/session_core.h"
#include "commands/production_record.h"
#include "targets/target_list.h"

class ProbeLibrary;
class ProbeStack;

using LineRunner = bool (*)(char* line);

// The usage line of the command that runs, and the lines that tell more
// (either may be null): the dispatcher sets them around each handler, so
// that a handler refusing its argument count can show them.
struct CommandUsage {
    const char* usage = nullptr;
    const char* details = nullptr;
};

// Run by ExitProgram first, while the target is still open, with the exit
// code (--record writes the unit's line there). Null: none.
using ExitHook = void (*)(int code);

class Session : public SessionCore {
public:
    Session();
    ~Session() override;  // the targets first, then the probe they talk through

    // One object of every target class (BuildTargetList) and the current one.
    TargetSet targets;
    std::unique_ptr<ProbeStack> probe;
    LineRunner lineRunner = nullptr;
    CommandUsage runningUsage;
    bool inDebuggerSession = false;
    // Commands that failed during the run, script lines included.
    uint32_t failedCommands = 0;
    // runscript's nesting, and the stop of a whole tree of scripts.
    int scriptDepth = 0;
    bool scriptTreeStopped = false;
    ExitHook exitHook = nullptr;
    // What --record writes for this session's unit.
    UnitRecordState unitRecord;
};

// The session that runs on this thread.
Session& CurrentSession();

void SetProbeOwner(std::unique_ptr<ProbeStack> probe);
// The probe library the targets talk through; null before SetProbeOwner.
ProbeLibrary* SessionProbeLibrary();

// Runs one modifiable, terminated command line; true on success. The shell
// installs its dispatcher here, so that `runscript` can run lines without
// this layer knowing the command table.
void SetLineRunner(LineRunner runner);
bool RunLine(char* line);

void SetRunningUsage(CommandUsage usage);
CommandUsage RunningUsage();

// Set while a line from the debugger's "monitor" runs inside its session:
// commands that would end the program or start a second session refuse
// there, and `reset` leaves the processor halted at its reset address.
void SetInDebuggerSession(bool inside);
bool InDebuggerSession();
// Prints "WORD: refused inside a debugger session" and returns true when a
// debugger session runs the command.
bool RefusedInDebuggerSession(const char* word);
// Whether a command failed during this run, a line of a script included
// (the script itself succeeds): however the run ends (`exit`, the end of
// input, --batch), its exit status is 1 then.
void NoteCommandFailed();
bool AnyCommandFailed();
uint32_t FailedCommandCount();

void SetExitHook(ExitHook hook);

// What `exit` does: close the current target, destroy the target list, print
// "== Bye==", report the end of the run (ReportRunEnd) and end the process
// with the code.
[[noreturn]] void ExitProgram(int code);
// The "end" event: whether all went well, the failed commands, the status.
void ReportRunEnd(int status);
