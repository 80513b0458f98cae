#include "gdb/gdb_log.h"

#include <algorithm>
#include <chrono>

#include "base/output.h"
#include "commands/helpers.h"
#include "commands/log_session.h"
#include "gdb/gdb_hex.h"
#include "gdb/gdb_server.h"

namespace {
using Clock = std::chrono::steady_clock;
// A search of the RAM is many reads: while no block is found, a look a second.
constexpr int kAttachRetryMs = 1000;

void Collect(std::string_view text, void* context) {
    static_cast<std::string*>(context)->append(text);
}
}  // namespace

struct GdbLog {
    GdbLog(CTargetBase& target, std::string where)
        : where(std::move(where)),
          reader(target, target.chip != nullptr ? target.chip->ram : MemoryWindow{}) {}
    std::string where;  // as `log WHERE` takes it; empty: the RAM is searched
    LogChannelReader reader;
    LogPrinter printer;
    bool attached = false;
    bool failed = false;  // said once; the session goes on without the log
    bool toldMissing = false;  // that no block was found (it is looked for again)
    uint32_t waitMs = 0;
    Clock::time_point next{};
};

void GdbLogDeleter::operator()(GdbLog* log) const {
    delete log;
}

bool GdbLogOption(const std::string& word, GdbSession* session, bool* ok) {
    *ok = true;
    if (word != "log" && word.rfind("log=", 0) != 0) {
        return false;
    }
    std::string where = word.size() > 4 ? word.substr(4) : "";
    uint32_t address = 0;
    if (!where.empty() && !ParseNumber(where.c_str(), &address)) {
        *ok = false;
        return true;
    }
    session->log.reset(new GdbLog(session->target, where));
    return true;
}

void GdbLogPoll(GdbSession& s, GdbTransport& t, bool final) {
    GdbLog* log = s.log.get();
    const Clock::time_point now = Clock::now();
    if (log == nullptr || log->failed || (!final && now < log->next)) {
        return;
    }
    // Everything the log prints (its text, its notes, why it failed) is
    // collected and goes to gdb, which shows it on its console.
    std::string text;
    SetOutputSink(&Collect, &text);
    if (!log->attached) {
        log->attached =
            FindLogBlock(log->where.empty() ? nullptr : log->where.c_str(), &log->reader);
        if (!log->attached) {
            // A program gdb has just loaded lays its block once it runs: look
            // again while it runs, and say why not once, at a stop.
            SetOutputSink(nullptr, nullptr);
            log->next = now + std::chrono::milliseconds(kAttachRetryMs);
            if (final && !log->toldMissing) {
                log->toldMissing = true;
                t.GdbPutConsoleText(text);
            }
            return;
        }
        log->printer.Found(log->reader.address());
    }
    bool gotText = false;
    log->failed = !LogLook(log->reader, log->printer, &gotText);
    SetOutputSink(nullptr, nullptr);
    log->waitMs = NextLogWait(log->waitMs, gotText);
    log->next = now + std::chrono::milliseconds(log->waitMs);
    t.GdbPutConsoleText(text);
}
