// The probe library the program talks to, with what it is built on: the USB
// link, the MPSSE library over it and, when a trace was asked for, the
// tracing library over that and its file.
#pragma once

#include <cstdio>
#include <memory>

#include "probe/probe_library.h"
#include "probe/usb_link.h"

class ProbeStack {
public:
    ProbeStack() = default;
    ~ProbeStack();
    ProbeStack(const ProbeStack&) = delete;
    ProbeStack& operator=(const ProbeStack&) = delete;

    ProbeLibrary& library() { return trace ? *trace : *mpsse; }

    std::unique_ptr<UsbLink> link;
    std::unique_ptr<ProbeLibrary> mpsse;
    std::unique_ptr<ProbeLibrary> trace;  // only with WEXEL_TRACE
    std::FILE* traceFile = nullptr;
};
