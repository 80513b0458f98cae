// What a session of the program owns beyond the target list: the probe stack
// chosen at start-up, the runner that script commands hand their lines to,
// and the orderly end of the program.
#pragma once

#include <memory>

class ProbeLibrary;
class ProbeStack;

void SetProbeOwner(std::unique_ptr<ProbeStack> probe);
// The probe library the targets talk through; null before SetProbeOwner.
ProbeLibrary* SessionProbeLibrary();

// Runs one modifiable, terminated command line; true on success. The shell
// installs its dispatcher here, so that `runscript` can run lines without
// this layer knowing the command table.
using LineRunner = bool (*)(char* line);
void SetLineRunner(LineRunner runner);
bool RunLine(char* line);

// The usage line of the command that runs, and the lines that tell more
// (either may be null): the dispatcher sets them around each handler, so
// that a handler refusing its argument count can show them.
struct CommandUsage {
    const char* usage = nullptr;
    const char* details = nullptr;
};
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

// Run by ExitProgram first, while the target is still open, with the exit
// code (--record writes the unit's line there). Null: none.
using ExitHook = void (*)(int code);
void SetExitHook(ExitHook hook);

// What `exit` does: close the current target, destroy the target list, print
// "== Bye==" and end the process with the code.
[[noreturn]] void ExitProgram(int code);
