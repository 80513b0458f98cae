#include "shell/shell.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/output.h"
#include "commands/banner.h"
#include "commands/session.h"
#include "shell/command_table.h"
#include "shell/probe_choice.h"
#include "targets/target_list.h"

namespace {

constexpr size_t kLineLimit = 255;          // characters of one typed line
constexpr size_t kCommandLineLimit = 1023;  // characters of one argument command

enum class LineRead { kLine, kTooLong, kEnd };

// Reads one line of standard input without its line end ("\n" or "\r\n").
// The buffer has room for the limit, a CR of the line end and the terminator.
LineRead ReadLine(char (&buffer)[kLineLimit + 2]) {
    size_t length = 0;
    bool tooLong = false;
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') {
        if (length < kLineLimit + 1) {
            buffer[length++] = static_cast<char>(c);
        } else {
            tooLong = true;  // keep reading to the line end, store nothing more
        }
    }
    if (c == EOF && length == 0 && !tooLong) {
        return LineRead::kEnd;
    }
    if (length > 0 && buffer[length - 1] == '\r') {
        --length;
    }
    if (length > kLineLimit) {
        tooLong = true;
    }
    buffer[length] = '\0';
    return tooLong ? LineRead::kTooLong : LineRead::kLine;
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
            if (!command.empty() && !DispatchCommand(command.data())) {
                return;
            }
            command.clear();
            arg += 1;
        }
        command += arg;
        command += ' ';
    }
    if (!command.empty()) {
        DispatchCommand(command.data());
    }
}

}  // namespace

int RunShell(int argc, char** argv) {
    std::string err;
    std::unique_ptr<ProbeStack> probe = ChooseProbe(&err);
    if (probe == nullptr) {
        ErrLine(err);
        return 2;
    }
    PrintBanner();
    BuildTargetList(probe->library());
    SetProbeOwner(std::move(probe));
    SetLineRunner(DispatchCommand);

    if (argc > 1) {
        RunCommandLine(argc, argv);
    }
    char line[kLineLimit + 2];
    for (;;) {
        OutText("Wexel Manager('q' to exit)>");
        LineRead read = ReadLine(line);
        if (read == LineRead::kEnd) {
            // End of input: leave as `exit` does.
            OutText("\n");
            ExitProgram();
        }
        bool ok;
        if (read == LineRead::kTooLong) {
            OutPrintf("Line refused: longer than %zu characters\n", kLineLimit);
            ok = false;
        } else {
            ok = DispatchCommand(line);
        }
        if (!ok) {
            OutText("~ Error : Command Not completed\n");
        }
    }
}
