#include "probe/interruptible_library.h"

#include <cstring>

#include "base/interrupt.h"

bool InterruptibleProbeLibrary::Refused() const {
    return queued_ == 0 && InterruptRequested();
}

ProbeStatus InterruptibleProbeLibrary::GetErrorText(const char* language, ProbeStatus status,
                                                    char* buf, uint32_t bufSize) {
    if (status == kProbeInterrupted && buf != nullptr && bufSize > 0) {
        std::strncpy(buf, ProbeErrorText(status), bufSize - 1);
        buf[bufSize - 1] = '\0';
        return kProbeOk;
    }
    return inner_.GetErrorText(language, status, buf, bufSize);
}

ProbeStatus InterruptibleProbeLibrary::Scan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                            const uint8_t* tdi, uint32_t bytes, uint32_t endState) {
    if (Refused()) {
        return kProbeInterrupted;
    }
    return inner_.Scan(handle, reg, bits, tdi, bytes, endState);
}

ProbeStatus InterruptibleProbeLibrary::ReadScan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                                uint8_t* tdo, uint32_t* bytesReturned,
                                                uint32_t endState) {
    if (Refused()) {
        return kProbeInterrupted;
    }
    return inner_.ReadScan(handle, reg, bits, tdo, bytesReturned, endState);
}

ProbeStatus InterruptibleProbeLibrary::WriteReadScan(ProbeHandle handle, uint32_t reg,
                                                     uint32_t bits, const uint8_t* tdi,
                                                     uint32_t bytes, uint8_t* tdo,
                                                     uint32_t* bytesReturned, uint32_t endState) {
    if (Refused()) {
        return kProbeInterrupted;
    }
    return inner_.WriteReadScan(handle, reg, bits, tdi, bytes, tdo, bytesReturned, endState);
}

ProbeStatus InterruptibleProbeLibrary::QueueScan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                                 const uint8_t* tdi, uint32_t bytes,
                                                 uint32_t endState) {
    if (Refused()) {
        return kProbeInterrupted;
    }
    ProbeStatus status = inner_.QueueScan(handle, reg, bits, tdi, bytes, endState);
    if (status == kProbeOk) {
        ++queued_;
    }
    return status;
}

ProbeStatus InterruptibleProbeLibrary::QueueWriteReadScan(ProbeHandle handle, uint32_t reg,
                                                          uint32_t bits, const uint8_t* tdi,
                                                          uint32_t bytes, uint32_t endState) {
    if (Refused()) {
        return kProbeInterrupted;
    }
    ProbeStatus status = inner_.QueueWriteReadScan(handle, reg, bits, tdi, bytes, endState);
    if (status == kProbeOk) {
        ++queued_;
    }
    return status;
}

ProbeStatus InterruptibleProbeLibrary::RunQueue(ProbeHandle handle, uint8_t* tdo,
                                                uint32_t* bytesReturned) {
    if (Refused()) {
        // Nothing was queued before Ctrl-C: a run of nothing would pass for
        // a batch that went out.
        return kProbeInterrupted;
    }
    queued_ = 0;  // the library empties its queue at a run, whatever the outcome
    return inner_.RunQueue(handle, tdo, bytesReturned);
}

ProbeStatus InterruptibleProbeLibrary::DetectChain(ProbeHandle handle, ChainScan* scan) {
    return Refused() ? kProbeInterrupted : inner_.DetectChain(handle, scan);
}

ProbeStatus InterruptibleProbeLibrary::IdleClocks(ProbeHandle handle, uint32_t clocks) {
    return Refused() ? kProbeInterrupted : inner_.IdleClocks(handle, clocks);
}

ProbeStatus InterruptibleProbeLibrary::MoveTap(ProbeHandle handle, uint32_t count, uint32_t tms,
                                               uint32_t endState) {
    return Refused() ? kProbeInterrupted : inner_.MoveTap(handle, count, tms, endState);
}
