#include "probe/trace_library.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <utility>

#include "base/output.h"

namespace {

void AppendHex(std::string& line, const uint8_t* data, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    line.reserve(line.size() + 2 * n);
    for (size_t i = 0; i < n; ++i) {
        line.push_back(kDigits[data[i] >> 4]);
        line.push_back(kDigits[data[i] & 0x0F]);
    }
}

// (bits + 7) / 8 without overflow, and never more than a scan buffer holds.
size_t ScanBytes(uint32_t bits) {
    return size_t(std::min<uint64_t>((uint64_t(bits) + 7) / 8, kMaxScanBytes));
}

std::string ScanHead(const char* op, uint32_t reg, uint32_t bits) {
    if (reg == kDataRegister) {
        return Format("%s DR %u", op, bits);
    }
    if (reg == kInstructionRegister) {
        return Format("%s IR %u", op, bits);
    }
    return Format("%s reg%u %u", op, reg, bits);
}

void AppendTdi(std::string& line, const uint8_t* tdi, uint32_t bytes, uint32_t bits) {
    if (!tdi) {
        line += " tdi=null";
        return;
    }
    line += " tdi=";
    AppendHex(line, tdi, std::min<size_t>(bytes, ScanBytes(bits)));
}

void AppendEnd(std::string& line, uint32_t endState) {
    if (endState == kEndTestLogicReset) {
        line += " end=TLR";
    } else if (endState == kEndRunTestIdle) {
        line += " end=RTI";
    } else if (endState == kEndPauseDr) {
        line += " end=PDR";
    } else if (endState == kEndPauseIr) {
        line += " end=PIR";
    } else {
        line += Format(" end=%u", endState);
    }
}

// The head of a scan that shifts TDI: operation, register, length, TDI, end.
std::string ScanHead(const char* op, uint32_t reg, uint32_t bits, const uint8_t* tdi,
                     uint32_t bytes, uint32_t endState) {
    std::string line = ScanHead(op, reg, bits);
    AppendTdi(line, tdi, bytes, bits);
    AppendEnd(line, endState);
    return line;
}

void AppendStatus(std::string& line, ProbeStatus status) {
    line += Format(" -> %u", status);
}

void AppendTdo(std::string& line, const uint8_t* tdo, size_t n) {
    line += " tdo=";
    AppendHex(line, tdo, n);
}

std::string PinBlock(uint32_t control, const PinPair* pins, int count) {
    if (!control) {
        return "-";
    }
    if (!pins) {
        return "null";
    }
    unsigned direction = 0;
    unsigned level = 0;
    for (int i = 0; i < count; ++i) {
        direction |= (pins[i].direction ? 1u : 0u) << i;
        level |= (pins[i].level ? 1u : 0u) << i;
    }
    return Format("%02x/%02x", direction, level);
}

}  // namespace

TraceProbeLibrary::TraceProbeLibrary(ProbeLibrary& inner, std::FILE* out, std::string label)
    : inner_(inner), out_(out), label_(std::move(label)) {}

void TraceProbeLibrary::Emit(const std::string& line) {
    if (failed_) {
        return;
    }
    errno = 0;
    const bool ok = std::fwrite(line.data(), 1, line.size(), out_) == line.size() &&
                    std::fputc('\n', out_) != EOF && std::fflush(out_) == 0;
    if (!ok) {
        // A full disk or a file-size limit: a trace with holes would mislead.
        failed_ = true;
        ErrLine(label_ + ": trace lines cannot be written (" +
                (errno != 0 ? std::strerror(errno) : "write error") + "); the trace stops here");
    }
}

ProbeStatus TraceProbeLibrary::Log(std::string line, ProbeStatus status) {
    return Log(std::move(line), status, [](std::string&) {});
}

template <typename Results>
ProbeStatus TraceProbeLibrary::Log(std::string line, ProbeStatus status, Results&& appendResults) {
    AppendStatus(line, status);
    if (status == kProbeOk) {
        appendResults(line);
    }
    Emit(line);
    return status;
}

ProbeStatus TraceProbeLibrary::CountDevices(uint32_t* count) {
    ProbeStatus status = inner_.CountDevices(count);
    return Log("count-devices", status,
               [&](std::string& line) { line += Format(" count=%u", *count); });
}

ProbeStatus TraceProbeLibrary::GetDeviceInfo(uint32_t index, char* name, uint32_t nameSize,
                                             uint32_t* location, char* channel,
                                             uint32_t channelSize, uint32_t* type) {
    ProbeStatus status =
        inner_.GetDeviceInfo(index, name, nameSize, location, channel, channelSize, type);
    return Log(Format("device-info %u", index), status, [&](std::string& line) {
        line += " name=\"";
        line.append(name, strnlen(name, nameSize));
        line += Format("\" location=%u channel=\"", *location);
        line.append(channel, strnlen(channel, channelSize));
        line += Format("\" type=%u", *type);
    });
}

ProbeStatus TraceProbeLibrary::GetDeviceSerial(uint32_t index, char* serial, uint32_t serialSize) {
    ProbeStatus status = inner_.GetDeviceSerial(index, serial, serialSize);
    return Log(Format("device-serial %u", index), status, [&](std::string& line) {
        line += " serial=\"";
        line.append(serial, strnlen(serial, serialSize));
        line += "\"";
    });
}

ProbeStatus TraceProbeLibrary::Open(const char* name, uint32_t location, const char* channel,
                                    ProbeHandle* handle) {
    ProbeStatus status = inner_.Open(name, location, channel, handle);
    std::string head = "open \"";
    head += name ? name : "";
    head += Format("\" %u \"", location);
    head += channel ? channel : "";
    head += "\"";
    return Log(std::move(head), status,
               [&](std::string& line) { line += Format(" handle=%u", *handle); });
}

ProbeStatus TraceProbeLibrary::GetDeviceType(ProbeHandle handle, uint32_t* type) {
    ProbeStatus status = inner_.GetDeviceType(handle, type);
    return Log("device-type", status,
               [&](std::string& line) { line += Format(" type=%u", *type); });
}

ProbeStatus TraceProbeLibrary::Close(ProbeHandle handle) {
    ProbeStatus status = inner_.Close(handle);
    return Log("close", status);
}

ProbeStatus TraceProbeLibrary::Initialise(ProbeHandle handle, uint32_t divisor) {
    ProbeStatus status = inner_.Initialise(handle, divisor);
    return Log(Format("init %u", divisor), status);
}

ProbeStatus TraceProbeLibrary::SetLatencyTimer(ProbeHandle handle, uint8_t ms) {
    ProbeStatus status = inner_.SetLatencyTimer(handle, ms);
    return Log(Format("set-latency %u", unsigned(ms)), status);
}

ProbeStatus TraceProbeLibrary::GetLatencyTimer(ProbeHandle handle, uint8_t* ms) {
    ProbeStatus status = inner_.GetLatencyTimer(handle, ms);
    return Log("get-latency", status,
               [&](std::string& line) { line += Format(" ms=%u", unsigned(*ms)); });
}

ProbeStatus TraceProbeLibrary::GetClockFrequency(uint32_t divisor, uint32_t* hz) {
    ProbeStatus status = inner_.GetClockFrequency(divisor, hz);
    return Log(Format("clock-frequency %u", divisor), status,
               [&](std::string& line) { line += Format(" hz=%u", *hz); });
}

ProbeStatus TraceProbeLibrary::DisableDivideBy5(ProbeHandle handle) {
    ProbeStatus status = inner_.DisableDivideBy5(handle);
    return Log("disable-divide-by-5", status);
}

ProbeStatus TraceProbeLibrary::DisableAdaptiveClocking(ProbeHandle handle) {
    ProbeStatus status = inner_.DisableAdaptiveClocking(handle);
    return Log("disable-adaptive-clocking", status);
}

ProbeStatus TraceProbeLibrary::DisableThreePhaseClocking(ProbeHandle handle) {
    ProbeStatus status = inner_.DisableThreePhaseClocking(handle);
    return Log("disable-three-phase-clocking", status);
}

ProbeStatus TraceProbeLibrary::SetClock(ProbeHandle handle, uint32_t divisor, uint32_t* hz) {
    ProbeStatus status = inner_.SetClock(handle, divisor, hz);
    return Log(Format("set-clock %u", divisor), status,
               [&](std::string& line) { line += Format(" hz=%u", *hz); });
}

ProbeStatus TraceProbeLibrary::SetLoopback(ProbeHandle handle, uint32_t on) {
    ProbeStatus status = inner_.SetLoopback(handle, on);
    return Log(Format("loopback %u", on), status);
}

ProbeStatus TraceProbeLibrary::SetGpioPins(ProbeHandle handle, uint32_t controlLow,
                                           const PinPair low[4], uint32_t controlHigh,
                                           const PinPair high[8]) {
    ProbeStatus status = inner_.SetGpioPins(handle, controlLow, low, controlHigh, high);
    return Log(
        "pins low=" + PinBlock(controlLow, low, 4) + " high=" + PinBlock(controlHigh, high, 8),
        status);
}

ProbeStatus TraceProbeLibrary::Scan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                    const uint8_t* tdi, uint32_t bytes, uint32_t endState) {
    ProbeStatus status = inner_.Scan(handle, reg, bits, tdi, bytes, endState);
    return Log(ScanHead("scan", reg, bits, tdi, bytes, endState), status);
}

ProbeStatus TraceProbeLibrary::ReadScan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                        uint8_t* tdo, uint32_t* bytesReturned, uint32_t endState) {
    ProbeStatus status = inner_.ReadScan(handle, reg, bits, tdo, bytesReturned, endState);
    std::string head = ScanHead("read", reg, bits);
    AppendEnd(head, endState);
    return Log(std::move(head), status,
               [&](std::string& line) { AppendTdo(line, tdo, ScanBytes(bits)); });
}

ProbeStatus TraceProbeLibrary::WriteReadScan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                             const uint8_t* tdi, uint32_t bytes, uint8_t* tdo,
                                             uint32_t* bytesReturned, uint32_t endState) {
    ProbeStatus status =
        inner_.WriteReadScan(handle, reg, bits, tdi, bytes, tdo, bytesReturned, endState);
    return Log(ScanHead("writeread", reg, bits, tdi, bytes, endState), status,
               [&](std::string& line) { AppendTdo(line, tdo, ScanBytes(bits)); });
}

ProbeStatus TraceProbeLibrary::QueueScan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                         const uint8_t* tdi, uint32_t bytes, uint32_t endState) {
    ProbeStatus status = inner_.QueueScan(handle, reg, bits, tdi, bytes, endState);
    return Log(ScanHead("queue", reg, bits, tdi, bytes, endState), status);
}

ProbeStatus TraceProbeLibrary::QueueWriteReadScan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                                  const uint8_t* tdi, uint32_t bytes,
                                                  uint32_t endState) {
    ProbeStatus status = inner_.QueueWriteReadScan(handle, reg, bits, tdi, bytes, endState);
    return Log(ScanHead("queue-writeread", reg, bits, tdi, bytes, endState), status);
}

ProbeStatus TraceProbeLibrary::RunQueue(ProbeHandle handle, uint8_t* tdo, uint32_t* bytesReturned) {
    ProbeStatus status = inner_.RunQueue(handle, tdo, bytesReturned);
    return Log("run-queue", status, [&](std::string& line) {
        AppendTdo(line, tdo, std::min<size_t>(*bytesReturned, kMaxScanBytes));
    });
}

// Flushes come after every write operation and mostly find nothing to send;
// only a failing one is a line (the scans it sent are already in the trace).
ProbeStatus TraceProbeLibrary::Flush(ProbeHandle handle) {
    const ProbeStatus status = inner_.Flush(handle);
    return status == kProbeOk ? status : Log("flush", status);
}

ProbeStatus TraceProbeLibrary::DetectChain(ProbeHandle handle, ChainScan* scan) {
    ProbeStatus status = inner_.DetectChain(handle, scan);
    return Log("detect-chain", status, [&](std::string& line) {
        if (scan->tdo != ChainScan::Tdo::kAnswers) {
            line += scan->tdo == ChainScan::Tdo::kStuckHigh ? " tdo=stuck-at-1" : " tdo=stuck-at-0";
            return;
        }
        line += Format(" devices=%u ir-bits=%u capture=", scan->devices, scan->irBits);
        AppendHex(line, scan->irCapture.data(), scan->irCapture.size());
        line += " ids=";
        for (size_t i = 0; i < scan->idcodes.size(); ++i) {
            line += Format(i == 0 ? "%08x" : ",%08x", scan->idcodes[i]);
        }
    });
}

ProbeStatus TraceProbeLibrary::SetChainPadding(ProbeHandle handle, const ChainPadding& padding) {
    ProbeStatus status = inner_.SetChainPadding(handle, padding);
    if (padding.None()) {
        return Log("chain-padding none", status);
    }
    return Log(Format("chain-padding ir=%u+%u dr=%u+%u ir-length=%u capture=%x", padding.irBefore,
                      padding.irAfter, padding.drBefore, padding.drAfter, padding.irLength,
                      padding.irCapture),
               status);
}

ProbeStatus TraceProbeLibrary::IdleClocks(ProbeHandle handle, uint32_t clocks) {
    ProbeStatus status = inner_.IdleClocks(handle, clocks);
    return Log(Format("idle-clocks %u", clocks), status);
}

ProbeStatus TraceProbeLibrary::MoveTap(ProbeHandle handle, uint32_t count, uint32_t tms,
                                       uint32_t endState) {
    ProbeStatus status = inner_.MoveTap(handle, count, tms, endState);
    std::string head = Format("move-tap %u tms=%x", count, tms);
    AppendEnd(head, endState);
    return Log(std::move(head), status);
}

ProbeStatus TraceProbeLibrary::GetErrorText(const char* language, ProbeStatus status, char* buf,
                                            uint32_t bufSize) {
    ProbeStatus result = inner_.GetErrorText(language, status, buf, bufSize);
    std::string head = "error-text \"";
    head += language ? language : "";
    head += Format("\" %u", status);
    return Log(std::move(head), result, [&](std::string& line) {
        line += " text=\"";
        line.append(buf, strnlen(buf, bufSize));
        line += "\"";
    });
}
