#include "shell/shell.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/console.h"
#include "base/failure_note.h"
#include "base/interrupt.h"
#include "base/output.h"
#include "commands/banner.h"
#include "commands/session.h"
#include "shell/command_table.h"
#include "shell/line_input.h"
#include "shell/probe_choice.h"
#include "targets/target_list.h"

namespace {

constexpr size_t kCommandLineLimit = 1023;  // characters of one argument command

// Runs one line; when it fails, first says what the probe recorded of the
// failure, if anything, so that the failure line that follows has a reason.
// Script lines run through here too.
bool RunCommand(char* line) {
    ClearFailureNote();
    const bool ok = DispatchCommand(line);
    if (!ok && !InterruptRequested()) {
        const std::string note = FailureNoteLine();
        if (!note.empty()) {
            OutLine(note);
        }
    }
    return ok;
}

// A line typed or given as program arguments. A command that Ctrl-C cut
// short says so once and fails, whatever its handler returned (a script
// stopped in the middle returns true).
bool RunTopCommand(char* line) {
    ClearInterrupt();
    bool ok = RunCommand(line);
    if (InterruptRequested()) {
        OutLine("Interrupted by Ctrl-C");
        ClearInterrupt();
        ok = false;
    }
    return ok;
}

// Each argument starting with '-' begins a new command; the words after it are
// its arguments. Stops at the first command that fails.
void RunCommandLine(int argc, char** argv) {
    // Check every command's length first, so that nothing runs of an argument
    // list whose commands do not fit.
    size_t length = 0;
    for (int i = 1; i < argc; ++i) {
        const bool starts = argv[i][0] == '-';
        if (starts) {
            length = 0;
        }
        // The word goes in without its dash, followed by one blank.
        length += std::strlen(argv[i]) - (starts ? 1 : 0) + 1;
        if (length > kCommandLineLimit) {
            OutPrintf("Program arguments refused: one command is longer than %zu characters\n",
                      kCommandLineLimit);
            return;
        }
    }
    std::string command;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] == '-') {
            if (!command.empty() && !RunTopCommand(command.data())) {
                return;
            }
            command.clear();
            arg += 1;
        }
        command += arg;
        command += ' ';
    }
    if (!command.empty()) {
        RunTopCommand(command.data());
    }
}

}  // namespace

int RunShell(int argc, char** argv) {
    PrepareStandardStreams();
    std::string err;
    std::unique_ptr<ProbeStack> probe = ChooseProbe(&err);
    if (probe == nullptr) {
        ErrLine(err);
        return 2;
    }
    InstallInterruptHandler();
    PrintBanner();
    BuildTargetList(probe->library());
    SetProbeOwner(std::move(probe));
    SetLineRunner(RunCommand);

    if (argc > 1) {
        RunCommandLine(argc, argv);
    }
    std::unique_ptr<LineInput> input = MakeLineInput();
    char line[kLineLimit + 2];
    for (;;) {
        LineRead read = input->Read("Wexel Manager('q' to exit)>", line);
        if (read == LineRead::kInterrupted) {
            continue;  // the line being typed is abandoned
        }
        if (read == LineRead::kEnd) {
            // End of input: leave as `exit` does.
            OutText("\n");
            ExitProgram();
        }
        bool ok;
        if (read == LineRead::kTooLong) {
            OutPrintf("Line refused: longer than %zu characters\n", kLineLimit);
            ok = false;
        } else if (read == LineRead::kHoldsNul) {
            OutLine("Line refused: it holds a NUL byte");
            ok = false;
        } else {
            ok = RunTopCommand(line);
        }
        if (!ok) {
            OutText("~ Error : Command Not completed\n");
        }
    }
}
