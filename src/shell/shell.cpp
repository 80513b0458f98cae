#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/failure_note.h"
#include "base/interrupt.h"
#include "base/output.h"
#include "base/session_core.h"
#include "commands/banner.h"
#include "commands/production_record.h"
#include "commands/session.h"
#include "log/log_input.h"
#include "shell/command_table.h"
#include "shell/flash_parts_setting.h"
#include "shell/gang.h"
#include "shell/json_printer.h"
#include "shell/line_input.h"
#include "shell/probe_choice.h"
#include "shell/program_options.h"
#include "targets/target_list.h"

namespace {

constexpr size_t kCommandLineLimit = 1023;  // characters of one argument command

// Runs one line; when it fails, first says what the probe recorded of the
// failure, if anything, so that the failure line that follows has a reason.
// Script lines run through here too, and each failure counts for the exit
// status.
// Each line that is not empty is one "command" event at its end (after
// "command_start" with its words).
bool RunCommand(char* line) {
    ClearFailureNote();
    if (line[0] == '\0') {
        return true;
    }
    std::vector<std::string> words;
    const std::string text = line;
    const bool ok = DispatchCommand(line, &words);
    if (words.empty()) {
        // Refused before it had words (an open quote): named by its first.
        words.push_back(text.substr(0, text.find_first_of(" \t,")));
        Event start(event::kCommandStart);
        start.Add("name", words.front());
        start.Add("args", std::vector<std::string>());
        Report(start);
    }
    std::string note;
    if (!ok && !InterruptRequested()) {
        note = FailureNoteLine();
        if (!note.empty()) {
            OutLine(note);
        }
    }
    if (!ok) {
        NoteCommandFailed();
        NoteUnitFailure(text, note);
    }
    // Ctrl-C fails the command that it cut short (RunTopCommand says so).
    const bool interrupted = InterruptRequested();
    Event end(event::kCommand);
    end.Add("name", words.front());
    end.Add("args", std::vector<std::string>(words.begin() + 1, words.end()));
    end.Add("ok", ok && !interrupted);
    if (!note.empty()) {
        end.Add("note", note);
        // The note's fields (a bus refusal's address and answer, the USB
        // cause): the JSON printer merges them with the failure's own.
        EventFields noted = FailureNoteFields();
        if (!noted.empty()) {
            end.Add(event::kNoteFields, std::vector<EventFields>{std::move(noted)});
        }
    }
    if (interrupted) {
        end.Add("cause", "Interrupted by Ctrl-C");
    }
    Report(end);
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
        NoteUnitInterrupted();
        ClearInterrupt();
        if (ok) {
            NoteCommandFailed();  // a failed handler has counted already
        }
        ok = false;
    }
    return ok;
}

// A program argument as a word of its command's line: one that holds a
// blank (a file name with blanks, quoted for the shell) goes in double
// quotes, so that it stays one argument; commas go on separating words, as
// they always did. False when it cannot be written so (it holds a double
// quote too).
bool AppendWord(const char* word, std::string* command) {
    if (std::strpbrk(word, " \t\n") == nullptr) {
        *command += word;
    } else if (std::strchr(word, '"') != nullptr) {
        OutPrintf("Program arguments refused: \"%s\" holds both a blank and a double quote\n",
                  word);
        return false;
    } else {
        *command += '"';
        *command += word;
        *command += '"';
    }
    *command += ' ';
    return true;
}

// The commands of the program arguments from argv[first] on: each argument
// starting with '-' begins a new command (without its dash); the words after
// it are its arguments. The word that begins a command goes in as it is, so
// that "-readw 0x80000 4" as one argument still runs. Every command is
// checked before any runs.
bool ArgumentCommands(int argc, char** argv, int first, std::vector<std::string>* commands) {
    for (int i = first; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] == '-' || commands->empty()) {
            commands->emplace_back(arg + (arg[0] == '-' ? 1 : 0));
            commands->back() += ' ';
        } else if (!AppendWord(arg, &commands->back())) {
            return false;
        }
        if (commands->back().size() > kCommandLineLimit) {
            OutPrintf("Program arguments refused: one command is longer than %zu characters\n",
                      kCommandLineLimit);
            return false;
        }
    }
    return true;
}

// Runs the argument commands in order; stops at the first that fails.
void RunCommandLine(int argc, char** argv, int first) {
    std::vector<std::string> commands;
    if (!ArgumentCommands(argc, argv, first, &commands)) {
        NoteCommandFailed();
        return;
    }
    for (std::string& command : commands) {
        if (!RunTopCommand(command.data())) {
            return;
        }
    }
}

// The status the program ends with once its commands ran: 1 when one failed.
int RunStatus() {
    return AnyCommandFailed() ? 1 : 0;
}

#ifndef WEXEL_VERSION
#define WEXEL_VERSION "0.0.0"
#endif

// The probe choice as given: --probe's value, else WEXEL_PROBE's (null:
// neither).
const char* ProbeValue(const ProgramOptions& options) {
    return options.probeGiven ? options.probe.c_str() : std::getenv("WEXEL_PROBE");
}

// The first event: the schema and its version, the program's, the probe.
void ReportRunStart(const ProgramOptions& options) {
    const char* probe = ProbeValue(options);
    Event e(event::kStart);
    e.Add("schema", kJsonSchema).Add("version", WEXEL_VERSION);
    e.Add("probe", probe != nullptr && probe[0] != '\0' ? probe : kDefaultProbe);
    Report(e);
}

// A run that ends before its commands (a bad option or variable): the line
// that says why, and with --json the end event.
int Refuse(const std::string& why, int status) {
    ErrLine(why);
    ReportRunEnd(status);
    return status;
}

}  // namespace

int RunShell(int argc, char** argv) {
    PrepareStandardStreams();
    ProgramOptions options;
    std::string err;
    // The printer lives as long as the program: `exit` ends it from inside.
    static JsonPrinter json;
    const bool asJson = AsksForJson(argc, argv);
    if (asJson) {
        CurrentSessionCore().SetPrinter(&json);
    }
    const bool parsed = ParseProgramOptions(argc, argv, &options, &err);
    if (asJson) {
        ReportRunStart(options);
    }
    if (!parsed) {
        // Its one line on standard error, with --json too.
        CurrentSessionCore().SetPrinter(nullptr);
        ErrLine(err);
        CurrentSessionCore().SetPrinter(asJson ? &json : nullptr);
        ReportRunEnd(2);
        return 2;
    }
    if (options.help || options.version) {
        if (options.help) {
            OutText(UsageText());
        } else {
            PrintBanner();
        }
        ReportRunEnd(0);
        return 0;
    }
    SetQuietProgress(options.quiet);
    // Before the probe: a simulated board takes its flash's geometry from
    // the same parts the targets look up.
    std::vector<std::string> notes;
    const bool partsRead = LoadFlashPartsFile(std::getenv("WEXEL_FLASH_PARTS"), &notes, &err);
    for (const std::string& note : notes) {
        ErrLine(note);
    }
    if (!partsRead) {
        return Refuse(err, 2);
    }
    if (options.gang) {
        const int status = RunGang(options, argc, argv, asJson ? &json : nullptr);
        ReportRunEnd(status);
        return status;
    }
    std::unique_ptr<ProbeStack> probe =
        ChooseProbe(options.probeGiven ? options.probe.c_str() : nullptr, &err);
    // The record file is checked before anything runs, as a bad option is.
    if (probe != nullptr && !options.record.empty() &&
        !StartRecord(options.record, ProbeValue(options), &err)) {
        return Refuse(err, 2);
    }
    if (probe == nullptr) {
        return Refuse(err, 2);
    }
    InstallInterruptHandler();
    if (!options.json) {
        PrintBanner();  // --json: the start event names the version
    }
    BuildTargetList(probe->library());
    SetProbeOwner(std::move(probe));
    SetLineRunner(RunCommand);
    SetLogConsoleInput(!options.batch);

    if (options.firstCommand < argc) {
        RunCommandLine(argc, argv, options.firstCommand);
    }
    if (options.batch) {
        ExitProgram(RunStatus());
    }
    // --json: no prompt and no line editor, nothing but the events.
    std::unique_ptr<LineInput> input = options.json ? MakePlainLineInput() : MakeLineInput();
    const char* prompt = options.json ? "" : "Wexel Manager('q' to exit)>";
    char line[kLineLimit + 2];
    for (;;) {
        LineRead read = input->Read(prompt, line);
        if (read == LineRead::kInterrupted) {
            continue;  // the line being typed is abandoned
        }
        if (read == LineRead::kEnd) {
            // End of input: leave as `exit` does, saying whether all went well.
            if (!options.json) {
                OutText("\n");
            }
            ExitProgram(RunStatus());
        }
        bool ok;
        if (read == LineRead::kTooLong) {
            OutPrintf("Line refused: longer than %zu characters\n", kLineLimit);
            NoteCommandFailed();
            ok = false;
        } else if (read == LineRead::kHoldsNul) {
            OutLine("Line refused: it holds a NUL byte");
            NoteCommandFailed();
            ok = false;
        } else {
            ok = RunTopCommand(line);
        }
        if (!ok) {
            OutText("~ Error : Command Not completed\n");
        }
    }
}
