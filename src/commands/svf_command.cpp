// svf FILE: plays an SVF file on the whole JTAG chain, read as a stream.
#include <chrono>
#include <cstdio>
#include <string>

#include "base/host_file.h"
#include "base/interrupt.h"
#include "base/output.h"
#include "commands/chain_access.h"
#include "commands/command_handlers.h"
#include "commands/helpers.h"
#include "svf/svf_parser.h"
#include "svf/svf_player.h"

namespace {

// Files at least this long show their progress.
constexpr uint64_t kProgressFrom = 64 * 1024;

class FileCloser {
public:
    explicit FileCloser(std::FILE* f) : f_(f) {}
    ~FileCloser() { std::fclose(f_); }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

private:
    std::FILE* f_;
};

// Every statement of the file, in order, until the first that fails.
bool PlayFile(const char* name, std::FILE* file, uint64_t size, SvfPlayer& player,
              CWexelDriver& probe, uint32_t* statements) {
    bool readFailed = false;
    SvfParser parser([&](char* buf, size_t n) {
        const size_t got = std::fread(buf, 1, n, file);
        readFailed = readFailed || std::ferror(file) != 0;
        return got;
    });
    int shown = 0;
    SvfStatement st;
    std::string err;
    for (;;) {
        if (InterruptRequested()) {
            OutProgressEnd();
            OutPrintf("SVF \"%s\" line %u: stopped by Ctrl-C\n", name, parser.line());
            return false;
        }
        if (!parser.Next(&st, &err)) {
            break;
        }
        ProbeStatus status = kProbeOk;
        if (!player.Play(st, &err, &status)) {
            OutProgressEnd();
            OutPrintf("SVF \"%s\" line %u: %s\n", name, st.line, err.c_str());
            if (status != kProbeOk) {
                probe.ReportStatusError(status);
            }
            return false;
        }
        ++*statements;
        const int percent = size >= kProgressFrom ? int(parser.bytesRead() * 100 / size) : 0;
        if (percent > shown) {
            OutProgressOf("svf", uint64_t(percent), 100, "SVF %d%% (line %u)\r", percent,
                          parser.line());
            shown = percent;
        }
    }
    if (err.empty() && shown > 0 && shown < 100) {
        OutProgressOf("svf", 100, 100, "SVF 100%% (line %u)\r", parser.line());
    }
    OutProgressEnd();
    if (readFailed) {
        OutPrintf("SVF \"%s\" line %u: the file could not be read on\n", name, parser.line());
        return false;
    }
    if (!err.empty()) {
        Event e(event::kFailure, "SVF \"" + std::string(name) + "\" " + err + "\n");
        e.Add("file", name).Add("line", parser.line());
        Report(e);
        return false;
    }
    if (ProbeStatus status = player.Finish(); status != kProbeOk) {
        OutPrintf("SVF \"%s\": the probe failed on the last statements\n", name);
        probe.ReportStatusError(status);
        return false;
    }
    return true;
}

}  // namespace

bool CmdSvf(int argc, char** argv) {
    if (argc < 2) {
        OutLine("argument is too few");
        return false;
    }
    if (argc > 2) {
        OutLine("argument is too many");
        return false;
    }
    HostFileResult opened = HostFileResult::kOk;
    uint64_t size = 0;
    HostFileError why;
    std::FILE* file = OpenRegularFileStream(argv[1], &opened, &size, &why);
    if (file == nullptr) {
        if (opened == HostFileResult::kOpenFailed) {
            ReportHostFileFailure("Failed to open \"" + std::string(argv[1]) + "\"\n", argv[1],
                                  "open", why);
        } else {
            ReportHostFileFailure("can not read file\n", argv[1], "read", why);
        }
        return false;
    }
    FileCloser closer(file);
    ChainAccess access;
    if (!access.Open("svf")) {
        return false;
    }
    CWexelDriver& probe = access.probe();
    // The file addresses the whole chain: its HIR, TIR, HDR, TDR pad for
    // the devices beside the one it is for.
    const ChainPadding padding = probe.chain.padding;
    if (ProbeStatus status = probe.library.SetChainPadding(probe.handle, ChainPadding{});
        status != kProbeOk) {
        probe.ReportStatusError(status);
        return false;
    }
    SvfPlayer player(probe.library, probe.handle, probe.clockHz());
    uint32_t statements = 0;
    const auto start = std::chrono::steady_clock::now();
    const bool played = PlayFile(argv[1], file, size, player, probe, &statements);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!played) {
        player.Settle();
    }
    // The connection as it was: its clock, its padding, its debug port.
    bool restored = true;
    if (player.hz() != player.initialHz() && player.initialHz() != 0) {
        restored = probe.SetClockDivisorQuietly(30000000 / player.initialHz() - 1);
    }
    if (ProbeStatus status = probe.library.SetChainPadding(probe.handle, padding);
        status != kProbeOk) {
        probe.ReportStatusError(status);
        restored = false;
    }
    restored = access.Restore() && restored;
    if (played) {
        Event e("svf", Format("SVF \"%s\": %u statements played, %u TDO checks matched, %.3f s\n",
                              argv[1], statements, player.checks(), seconds));
        e.Add("file", argv[1]).Add("statements", statements).Add("checks", player.checks());
        e.Add("seconds", seconds);
        Report(e);
    }
    return played && restored;
}
