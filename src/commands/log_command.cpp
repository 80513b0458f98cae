// log [WHERE] [SECONDS]: what the firmware writes into its log channel, shown
// as it arrives while the processor runs on; console input goes down the
// down-channel. Bus accesses only: the processor is never halted or put into
// debug mode.
#include <algorithm>
#include <cctype>
#include <chrono>

#include "base/interrupt.h"
#include "base/output.h"
#include "commands/command_handlers.h"
#include "commands/helpers.h"
#include "commands/log_session.h"
#include "commands/memory_access.h"
#include "log/elf_symbol.h"
#include "log/log_input.h"
#include "log/log_printer.h"
#include "targets/target_list.h"

namespace {

// Typed input not yet taken by the down-channel is kept up to this much.
constexpr size_t kPendingLimit = 4096;

}  // namespace

bool FindLogBlock(const char* where, LogChannelReader* reader) {
    std::string error;
    uint32_t address = 0;
    bool ok;
    if (where == nullptr || std::string(where) == "ram") {
        ok = reader->Search(&address, &error);  // attaches to the block it finds
    } else if (std::isdigit(static_cast<unsigned char>(where[0]))) {
        if (!ParseNumber(where, &address)) {
            return false;
        }
        ok = reader->Attach(address, &error);
    } else {
        std::vector<uint8_t> file;
        if (!LoadHostFile(where, &file)) {
            return false;
        }
        std::string why;
        if (!FindElfSymbol(file, "wexel_log_cb", &address, &why)) {
            OutPrintf("no log control block in \"%s\": %s\n", where, why.c_str());
            return false;
        }
        ok = reader->Attach(address, &error);
    }
    if (!ok) {
        OutLine(error);
    }
    return ok;
}

bool LogLook(LogChannelReader& reader, LogPrinter& printer, bool* gotText) {
    std::string data, error;
    uint32_t lost = 0;
    if (!reader.Poll(&data, &lost, &error)) {
        if (!InterruptRequested()) {
            printer.Finish();
            OutLine(error);
        }
        return false;
    }
    // Dropped bytes are later than those the buffer held.
    printer.Chunk(data);
    printer.Lost(lost);
    *gotText = !data.empty();
    return true;
}

bool RunLog(LogChannelReader& reader, LogPrinter& printer, uint32_t seconds,
            const LogHook& hook) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    uint32_t wait = 0;
    std::string pending;
    bool ok = true;
    for (;;) {
        std::string error;
        if (InterruptRequested()) {
            break;  // Ctrl-C ends the log; the flag stays for what follows
        }
        bool gotText = false;
        if (!LogLook(reader, printer, &gotText)) {
            ok = InterruptRequested();
            break;
        }
        size_t taken = 0;
        if (!pending.empty() && !reader.Send(pending, &taken, &error)) {
            printer.Finish();
            OutLine(error);
            ok = false;
            break;
        }
        pending.erase(0, taken);
        const auto now = Clock::now();
        if (seconds != 0 && now >= end) {
            break;
        }
        if (hook && !hook()) {
            break;
        }
        wait = NextLogWait(wait, gotText);
        uint32_t ms = wait;
        if (seconds != 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
            ms = std::min<uint32_t>(ms, static_cast<uint32_t>(left.count()) + 1);
        }
        std::string typed;
        WaitForLogInput(ms, &typed);
        if (pending.size() + typed.size() <= kPendingLimit) {
            pending += typed;
        }
    }
    printer.Finish();
    return ok;
}

bool CmdLog(int argc, char** argv) {
    if (argc > 3) {
        ArgumentCountError("argument is too many");
        return false;
    }
    if (!RequireTarget()) {
        return false;
    }
    uint32_t seconds = 0;
    if (argc == 3 && !ParseNumber(argv[2], &seconds)) {
        return false;
    }
    CTargetBase& target = *CurrentTarget();
    LogChannelReader reader(target, target.chip != nullptr ? target.chip->ram : MemoryWindow{});
    if (!FindLogBlock(argc >= 2 ? argv[1] : nullptr, &reader)) {
        return false;
    }
    LogPrinter printer;
    printer.Found(reader.address());
    return RunLog(reader, printer, seconds, nullptr);
}
