#include "probe/trace_library.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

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
    } else {
        line += Format(" end=%u", endState);
    }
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

TraceProbeLibrary::TraceProbeLibrary(ProbeLibrary& inner, std::FILE* out)
    : inner_(inner), out_(out) {}

void TraceProbeLibrary::Emit(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

ProbeStatus TraceProbeLibrary::Log(std::string& line, ProbeStatus status) {
    AppendStatus(line, status);
    Emit(line);
    return status;
}

ProbeStatus TraceProbeLibrary::CountDevices(uint32_t* count) {
    ProbeStatus status = inner_.CountDevices(count);
    std::string line = "count-devices";
    AppendStatus(line, status);
    if (status == kProbeOk) {
        line += Format(" count=%u", *count);
    }
    Emit(line);
    return status;
}

ProbeStatus TraceProbeLibrary::GetDeviceInfo(uint32_t index, char* name, uint32_t nameSize,
                                             uint32_t* location, char* channel,
                                             uint32_t channelSize, uint32_t* type) {
    ProbeStatus status =
        inner_.GetDeviceInfo(index, name, nameSize, location, channel, channelSize, type);
    std::string line = Format("device-info %u", index);
    AppendStatus(line, status);
    if (status == kProbeOk) {
        line += " name=\"";
        line.append(name, strnlen(name, nameSize));
        line += Format("\" location=%u channel=\"", *location);
        line.append(channel, strnlen(channel, channelSize));
        line += Format("\" type=%u", *type);
    }
    Emit(line);
    return status;
}

ProbeStatus TraceProbeLibrary::Open(const char* name, uint32_t location, const char* channel,
                                    ProbeHandle* handle) {
    ProbeStatus status = inner_.Open(name, location, channel, handle);
    std::string line = "open \"";
    line += name ? name : "";
    line += Format("\" %u \"", location);
    line += channel ? channel : "";
    line += "\"";
    AppendStatus(line, status);
    if (status == kProbeOk) {
        line += Format(" handle=%u", *handle);
    }
    Emit(line);
    return status;
}

ProbeStatus TraceProbeLibrary::GetDeviceType(ProbeHandle handle, uint32_t* type) {
    ProbeStatus status = inner_.GetDeviceType(handle, type);
    std::string line = "device-type";
    AppendStatus(line, status);
    if (status == kProbeOk) {
        line += Format(" type=%u", *type);
    }
    Emit(line);
    return status;
}

ProbeStatus TraceProbeLibrary::Close(ProbeHandle handle) {
    ProbeStatus status = inner_.Close(handle);
    std::string line = "close";
    return Log(line, status);
}

ProbeStatus TraceProbeLibrary::Initialise(ProbeHandle handle, uint32_t divisor) {
    ProbeStatus status = inner_.Initialise(handle, divisor);
    std::string line = Format("init %u", divisor);
    return Log(line, status);
}

ProbeStatus TraceProbeLibrary::SetLatencyTimer(ProbeHandle handle, uint8_t ms) {
    ProbeStatus status = inner_.SetLatencyTimer(handle, ms);
    std::string line = Format("set-latency %u", unsigned(ms));
    return Log(line, status);
}

ProbeStatus TraceProbeLibrary::GetLatencyTimer(ProbeHandle handle, uint8_t* ms) {
    ProbeStatus status = inner_.GetLatencyTimer(handle, ms);
    std::string line = "get-latency";
    AppendStatus(line, status);
    if (status == kProbeOk) {
        line += Format(" ms=%u", unsigned(*ms));
    }
    Emit(line);
    return status;
}

ProbeStatus TraceProbeLibrary::GetClockFrequency(uint32_t divisor, uint32_t* hz) {
    ProbeStatus status = inner_.GetClockFrequency(divisor, hz);
    std::string line = Format("clock-frequency %u", divisor);
    AppendStatus(line, status);
    if (status == kProbeOk) {
        line += Format(" hz=%u", *hz);
    }
    Emit(line);
    return status;
}

ProbeStatus TraceProbeLibrary::DisableDivideBy5(ProbeHandle handle) {
    ProbeStatus status = inner_.DisableDivideBy5(handle);
    std::string line = "disable-divide-by-5";
    return Log(line, status);
}

ProbeStatus TraceProbeLibrary::DisableAdaptiveClocking(ProbeHandle handle) {
    ProbeStatus status = inner_.DisableAdaptiveClocking(handle);
    std::string line = "disable-adaptive-clocking";
    return Log(line, status);
}

ProbeStatus TraceProbeLibrary::DisableThreePhaseClocking(ProbeHandle handle) {
    ProbeStatus status = inner_.DisableThreePhaseClocking(handle);
    std::string line = "disable-three-phase-clocking";
    return Log(line, status);
}

ProbeStatus TraceProbeLibrary::SetClock(ProbeHandle handle, uint32_t divisor, uint32_t* hz) {
    ProbeStatus status = inner_.SetClock(handle, divisor, hz);
    std::string line = Format("set-clock %u", divisor);
    AppendStatus(line, status);
    if (status == kProbeOk) {
        line += Format(" hz=%u", *hz);
    }
    Emit(line);
    return status;
}

ProbeStatus TraceProbeLibrary::SetLoopback(ProbeHandle handle, uint32_t on) {
    ProbeStatus status = inner_.SetLoopback(handle, on);
    std::string line = Format("loopback %u", on);
    return Log(line, status);
}

ProbeStatus TraceProbeLibrary::SetGpioPins(ProbeHandle handle, uint32_t controlLow,
                                           const PinPair low[4], uint32_t controlHigh,
                                           const PinPair high[8]) {
    ProbeStatus status = inner_.SetGpioPins(handle, controlLow, low, controlHigh, high);
    std::string line =
        "pins low=" + PinBlock(controlLow, low, 4) + " high=" + PinBlock(controlHigh, high, 8);
    return Log(line, status);
}

ProbeStatus TraceProbeLibrary::Scan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                    const uint8_t* tdi, uint32_t bytes, uint32_t endState) {
    ProbeStatus status = inner_.Scan(handle, reg, bits, tdi, bytes, endState);
    std::string line = ScanHead("scan", reg, bits);
    AppendTdi(line, tdi, bytes, bits);
    AppendEnd(line, endState);
    return Log(line, status);
}

ProbeStatus TraceProbeLibrary::ReadScan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                        uint8_t* tdo, uint32_t* bytesReturned, uint32_t endState) {
    ProbeStatus status = inner_.ReadScan(handle, reg, bits, tdo, bytesReturned, endState);
    std::string line = ScanHead("read", reg, bits);
    AppendEnd(line, endState);
    AppendStatus(line, status);
    if (status == kProbeOk) {
        AppendTdo(line, tdo, ScanBytes(bits));
    }
    Emit(line);
    return status;
}

ProbeStatus TraceProbeLibrary::WriteReadScan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                             const uint8_t* tdi, uint32_t bytes, uint8_t* tdo,
                                             uint32_t* bytesReturned, uint32_t endState) {
    ProbeStatus status =
        inner_.WriteReadScan(handle, reg, bits, tdi, bytes, tdo, bytesReturned, endState);
    std::string line = ScanHead("writeread", reg, bits);
    AppendTdi(line, tdi, bytes, bits);
    AppendEnd(line, endState);
    AppendStatus(line, status);
    if (status == kProbeOk) {
        AppendTdo(line, tdo, ScanBytes(bits));
    }
    Emit(line);
    return status;
}

ProbeStatus TraceProbeLibrary::QueueScan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                         const uint8_t* tdi, uint32_t bytes, uint32_t endState) {
    ProbeStatus status = inner_.QueueScan(handle, reg, bits, tdi, bytes, endState);
    std::string line = ScanHead("queue", reg, bits);
    AppendTdi(line, tdi, bytes, bits);
    AppendEnd(line, endState);
    return Log(line, status);
}

ProbeStatus TraceProbeLibrary::QueueWriteReadScan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                                  const uint8_t* tdi, uint32_t bytes,
                                                  uint32_t endState) {
    ProbeStatus status = inner_.QueueWriteReadScan(handle, reg, bits, tdi, bytes, endState);
    std::string line = ScanHead("queue-writeread", reg, bits);
    AppendTdi(line, tdi, bytes, bits);
    AppendEnd(line, endState);
    return Log(line, status);
}

ProbeStatus TraceProbeLibrary::RunQueue(ProbeHandle handle, uint8_t* tdo, uint32_t* bytesReturned) {
    ProbeStatus status = inner_.RunQueue(handle, tdo, bytesReturned);
    std::string line = "run-queue";
    AppendStatus(line, status);
    if (status == kProbeOk) {
        AppendTdo(line, tdo, std::min<size_t>(*bytesReturned, kMaxScanBytes));
    }
    Emit(line);
    return status;
}

ProbeStatus TraceProbeLibrary::GetErrorText(const char* language, ProbeStatus status, char* buf,
                                            uint32_t bufSize) {
    ProbeStatus result = inner_.GetErrorText(language, status, buf, bufSize);
    std::string line = "error-text \"";
    line += language ? language : "";
    line += Format("\" %u", status);
    AppendStatus(line, result);
    if (result == kProbeOk) {
        line += " text=\"";
        line.append(buf, strnlen(buf, bufSize));
        line += "\"";
    }
    Emit(line);
    return result;
}
