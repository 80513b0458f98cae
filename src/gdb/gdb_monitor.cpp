#include "gdb/gdb_monitor.h"

#include <cstring>
#include <string>

#include "base/console_printer.h"
#include "base/interrupt.h"
#include "base/output.h"
#include "base/session_core.h"
#include "commands/session.h"
#include "gdb/gdb_hex.h"
#include "gdb/gdb_run_control.h"

namespace {

// Hex digits of a monitor command (255 characters).
constexpr size_t kMonitorDigits = 510;
constexpr const char kNoSoftwareBreakpoints[] = "not-use-software-breakpoint";

// Collects the console's rendering of what the command reports (both
// streams) and sends it on in whole lines.
struct OutputToDebugger : TextWriter {
    GdbTransport* transport;
    std::string pending;
    EventSink* console = nullptr;  // where the session's events went before

    explicit OutputToDebugger(GdbTransport* t) : transport(t) {}

    void Write(bool, std::string_view text) override {
        pending += text;
        Flush(false);
    }

    // Sends the complete lines (all of it when final), in pieces: a line at a
    // time where lines are shorter than a packet's text.
    void Flush(bool final) {
        while (!pending.empty()) {
            size_t n = pending.find_last_of("\r\n", kGdbOutputPiece - 1);
            n = n == std::string::npos ? 0 : n + 1;
            if (n == 0 && (final || pending.size() >= kGdbOutputPiece)) {
                n = std::min(pending.size(), kGdbOutputPiece);
            }
            if (n == 0) {
                return;
            }
            const std::string piece = pending.substr(0, n);
            pending.erase(0, n);
            // What the transport itself says (a failed send) goes to the
            // console.
            EventSink* self = CurrentSessionCore().ExchangeSink(console);
            transport->GdbPutConsoleText(piece);
            CurrentSessionCore().ExchangeSink(self);
        }
    }
};

std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool NoSoftwareBreakpoints(GdbSession& s) {
    s.noSoftwareBreakpoints = true;
    return true;
}

bool Halt(GdbSession& s) {
    const bool ok = GdbHaltProcessor(s.target);
    s.mayRun = !ok;
    return ok;
}

bool Resume(GdbSession& s) {
    s.mayRun = true;
    return s.target.Resume();
}

// The server's own words, which the command table does not hold; "monitor
// help" lists them after the table's rows, in the same form.
struct MonitorWord {
    const char* name;
    const char* description;
    bool (*run)(GdbSession& s);
};
const MonitorWord kMonitorWords[] = {
    {kNoSoftwareBreakpoints, "Make every breakpoint a hardware one (monitor only)",
     NoSoftwareBreakpoints},
    {"halt", "Halt the processor (monitor only)", Halt},
    {"resume", "Let the processor run; gdb still takes it as stopped (monitor only)", Resume},
};

// The word the whole line names. not-use-software-breakpoint is taken only
// exactly as written, as it always was; the others with blanks around them.
const MonitorWord* FindMonitorWord(const char* line, std::string_view word) {
    for (const MonitorWord& w : kMonitorWords) {
        if (w.name == kNoSoftwareBreakpoints ? std::strcmp(line, w.name) == 0 : word == w.name) {
            return &w;
        }
    }
    return nullptr;
}

// Runs the line as the prompt would, inside the session.
bool RunMonitorLine(GdbSession& s, GdbTransport& t, std::string line) {
    OutputToDebugger out(&t);
    ConsolePrinter toDebugger(out);
    out.console = CurrentSessionCore().ExchangeSink(&toDebugger);
    SetInDebuggerSession(true);
    t.HoldInterrupts(true);  // a Ctrl-C now stops the command, not the session
    const bool listsAll = Trimmed(line) == "help";
    bool ok = RunLine(line.data());
    if (ok && listsAll) {
        for (const MonitorWord& w : kMonitorWords) {
            OutPrintf("%s, \t\"%s\"\n\t\t--%s\n", w.name, w.name, w.description);
        }
    }
    SetInDebuggerSession(false);
    if (InterruptRequested()) {
        // The command stopped at Ctrl-C; the session goes on (taken up
        // first: the connection's waits end at a pending Ctrl-C).
        ClearInterrupt();
        OutLine("Interrupted by Ctrl-C");
        ok = false;
    }
    out.Flush(true);
    t.HoldInterrupts(false);
    CurrentSessionCore().ExchangeSink(out.console);
    // Processor commands leave debug mode when they end, and some let the
    // processor run: the session needs the mode, and looks before a step.
    s.target.EnterDebugMode();
    s.mayRun = true;
    return ok;
}

// A monitor text that is not run: why, to gdb (which shows an "O" text) and
// at the console, then E03.
GdbAnswer Refuse(GdbTransport& t, const char* why) {
    const std::string text = std::string("monitor command refused: ") + why + "\n";
    t.GdbPutConsoleText(text);
    OutText(text);
    return GdbErrorReply(GdbError::kBadPacket);
}

}  // namespace

GdbAnswer GdbMonitor(GdbSession& s, GdbTransport& t, std::string_view hex) {
    uint8_t text[kMonitorDigits / 2 + 1] = {};
    if (hex.size() > kMonitorDigits) {
        return Refuse(t, "longer than 255 characters");
    }
    const size_t n = HexToBytes(hex, text);
    const char* line = reinterpret_cast<const char*>(text);
    if (n == 0) {
        return Refuse(t, hex.empty() ? "it is empty" : "its hex digits are not whole bytes");
    }
    // The line would be cut at a NUL and another command run.
    if (std::strlen(line) != n) {
        return Refuse(t, "it holds a NUL byte");
    }
    bool ok = true;
    const std::string_view word = Trimmed(line);
    if (const MonitorWord* own = FindMonitorWord(line, word)) {
        ok = own->run(s);
    } else {
        ok = RunMonitorLine(s, t, line);
    }
    return ok ? GdbReply("OK") : GdbErrorReply(GdbError::kFailed);
}
