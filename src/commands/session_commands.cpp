// Connection, script and program commands: target, targetlist, version,
// jtagspeed, sleepms, runscript, exit.
#include <time.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/failure_note.h"
#include "base/interrupt.h"
#include "base/output.h"
#include "commands/banner.h"
#include "commands/command_handlers.h"
#include "commands/helpers.h"
#include "commands/session.h"
#include "targets/target_list.h"

namespace {

constexpr size_t kScriptLineLimit = 1023;
constexpr int kScriptDepthLimit = 16;
// When a script hits the depth limit, every level of that tree of scripts
// stops (Session::scriptTreeStopped), so a script that runs itself several
// times ends at once instead of fanning out into billions of nested runs.

// The dummy target: `target` without a name skips it, and it has no run
// control to halt.
constexpr const char* kDummyName = "dummy";

// Connects a target whose Open succeeded; on failure it is closed again. The
// dummy has no run control (its Halt always fails), so it is connected
// without halting the processor: it offers bus memory access only.
bool ConnectTarget(CTargetBase* target) {
    const bool halts = target->name != kDummyName;
    if (!target->InitDebugPort() || !target->EnterDebugMode() || (halts && !target->Halt()) ||
        !target->ExitDebugMode()) {
        target->Close();
        OutLine("Failed to open target");
        SetCurrentTarget(nullptr);
        return false;
    }
    OutPrintf("Target(%s) Connected\n", target->name.c_str());
    OutLine("Target initialized");
    return true;
}

// Tidies up after a probing Open that failed. That Open has usually closed
// the probe already, so the Close's own pin and close calls fail on a closed
// handle: a consequence, not the reason probing found nothing, and so not
// kept as the probe's note of the failure.
void CloseAfterFailedOpen(CTargetBase* target) {
    const bool noted = !FailureNoteLine().empty();
    target->Close();
    if (!noted) {
        ClearFailureNote();
    }
}

// strtol-style signed 32-bit reading: white space, sign, decimal digits.
// False when there are no digits, when anything follows them ("5s" is not
// 5 ms), or when the number does not fit 32 bits.
bool ConvertSigned32(const char* text, int32_t* value) {
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || v > INT32_MAX || v < INT32_MIN) {
        return false;
    }
    *value = static_cast<int32_t>(v);
    return true;
}

// A script line whose first character other than blanks and tabs is '#'.
bool IsComment(const uint8_t* line, size_t length) {
    size_t i = 0;
    while (i < length && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
    }
    return i < length && line[i] == '#';
}

// The end of a script at a line that failed: where, then the fixed line.
void StopScript(const std::string& name, size_t lineNumber) {
    OutPrintf("Line %zu of \"%s\" failed\n", lineNumber, name.c_str());
    OutLine("command list stopped");
}

}  // namespace

bool CmdTarget(int argc, char** argv) {
    if (CurrentTarget() != nullptr) {
        OutLine("Target was connected already");
        return false;
    }
    if (argc > 2) {
        ArgumentCountError("invalid Target");
        return false;
    }
    const char* wanted = argc == 2 ? argv[1] : nullptr;
    if (wanted == nullptr) {
        OutLine("checking target...");
    }
    for (const std::unique_ptr<CTargetBase>& candidate : TargetList()) {
        CTargetBase* target = candidate.get();
        if (wanted == nullptr) {
            if (target->name == kDummyName) {
                continue;
            }
            SetCurrentTarget(target);
            if (target->Open()) {
                return ConnectTarget(target);
            }
            CloseAfterFailedOpen(target);
        } else if (target->name == wanted) {
            SetCurrentTarget(target);
            if (target->Open()) {
                return ConnectTarget(target);
            }
            OutLine("Failed to open target");
            SetCurrentTarget(nullptr);
            return false;
        }
    }
    SetCurrentTarget(nullptr);
    if (wanted != nullptr) {
        OutPrintf("Not supported Target \"%s\"\n", wanted);
        std::string names;
        for (const std::unique_ptr<CTargetBase>& target : TargetList()) {
            names += (names.empty() ? "" : ", ") + target->name;
        }
        OutPrintf("Targets: %s (targetlist describes them)\n", names.c_str());
    } else {
        OutLine("Not supported Target ");
    }
    return false;
}

bool CmdTargetList(int, char**) {
    for (const std::unique_ptr<CTargetBase>& target : TargetList()) {
        OutPrintf("%s -- %s\n", target->name.c_str(), target->description.c_str());
    }
    return true;
}

bool CmdVersion(int, char**) {
    PrintBanner();
    return true;
}

bool CmdJtagSpeed(int argc, char** argv) {
    if (argc != 2) {
        ArgumentCountError("argument is too few or too many", true);
        return false;
    }
    uint32_t divisor;
    if (!ParseNumber(argv[1], &divisor) || !RequireTarget()) {
        return false;
    }
    // The probe's clock divisor is 16 bits: a larger one would leave the
    // clock as it was while the command said nothing.
    if (divisor > 0xFFFF) {
        OutLine("jtagspeed N must be 0 to 65535 (TCK = 30 MHz / (N+1))");
        return false;
    }
    CurrentTarget()->SetJtagSpeed(divisor);
    return true;
}

bool CmdSleepMs(int argc, char** argv) {
    if (argc != 2) {
        OutLine("argument is not valid");
        return false;
    }
    int32_t ms = 0;
    if (!ConvertSigned32(argv[1], &ms)) {
        OutLine("argument is not valid");
        return false;
    }
    if (ms < 0) {
        OutLine("sleep time must not be negative");
        return false;
    }
    OutLine("Sleep...");
    return SleepUnlessInterrupted(static_cast<uint32_t>(ms));
}

bool CmdRunScript(int argc, char** argv) {
    if (argc < 2) {
        ArgumentCountError("script file not defined");
        return false;
    }
    if (argc > 2) {
        ArgumentCountError("argument is too many");
        return false;
    }
    if (CurrentSession().scriptDepth >= kScriptDepthLimit) {
        OutPrintf("Scripts nested too deeply (at most %d levels)\n", kScriptDepthLimit);
        CurrentSession().scriptTreeStopped = true;
        return false;
    }
    std::vector<uint8_t> text;
    HostFileError why;
    switch (ReadHostFile(argv[1], &text, &why)) {
        case HostFileResult::kOpenFailed:
            ReportHostFileFailure("Run Script Error: failed with error " +
                                      std::to_string(why.code) + ": " + why.text + "\n",
                                  argv[1], "open", why);
            return false;
        case HostFileResult::kReadFailed:
            // Not a regular file, too large to hold, or a read that failed.
            ReportHostFileFailure(
                "can not read file \"" + std::string(argv[1]) + "\"" + Reason(why.text) + "\n",
                argv[1], "read", why);
            return false;
        case HostFileResult::kOk:
            break;
    }
    ++CurrentSession().scriptDepth;
    const std::string name = argv[1];
    size_t position = 0;
    size_t lineNumber = 1;  // of the line at position
    const size_t size = text.size();
    while (position < size) {
        // "\r\n", "\n" and a lone "\r" each end one line.
        while (position < size && (text[position] == '\r' || text[position] == '\n')) {
            if (text[position] == '\n' || position + 1 == size || text[position + 1] != '\n') {
                ++lineNumber;
            }
            ++position;
        }
        if (position == size) {
            break;
        }
        size_t end = position;
        while (end < size && text[end] != '\r' && text[end] != '\n') {
            ++end;
        }
        size_t length = end - position;
        position = end;
        if (IsComment(text.data() + end - length, length)) {
            continue;
        }
        if (length > kScriptLineLimit) {
            OutPrintf("Script line refused: longer than %zu characters\n", kScriptLineLimit);
            NoteCommandFailed();
            StopScript(name, lineNumber);
            break;
        }
        char line[kScriptLineLimit + 1];
        std::memcpy(line, text.data() + end - length, length);
        line[length] = '\0';
        if (std::memchr(line, '\0', length) != nullptr) {
            // It would be cut at the NUL and run as another command.
            OutLine("Script line refused: it holds a NUL byte");
            NoteCommandFailed();
            StopScript(name, lineNumber);
            break;
        }
        OutPrintf("COMMNAD : %s\n", line);
        if (!RunLine(line)) {
            StopScript(name, lineNumber);
            break;
        }
        if (CurrentSession().scriptTreeStopped || InterruptRequested()) {
            break;  // the level that hit the limit, or the prompt, says so
        }
    }
    if (--CurrentSession().scriptDepth == 0) {
        CurrentSession().scriptTreeStopped = false;
    }
    return true;
}

// `exit` ends with 1 when a command (a script line among them) failed during
// the run, as the end of input and --batch do, so that a CI job's status
// cannot say success after a failure; `exit N` ends with N.
bool CmdExit(int argc, char** argv) {
    if (RefusedInDebuggerSession("exit")) {
        return false;
    }
    if (argc > 2) {
        ArgumentCountError("argument is too many");
        return false;
    }
    uint32_t code = AnyCommandFailed() ? 1 : 0;
    if (argc == 2 && !ParseNumber(argv[1], &code)) {
        return false;
    }
    if (code > 255) {
        OutLine("exit status must be 0 to 255");
        return false;
    }
    ExitProgram(int(code));
}
