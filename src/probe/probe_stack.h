// The probe library the program talks to, with what it is built on: the USB
// link and the MPSSE library over it, or the vendor's library; when a trace was asked for the
// tracing library over that and its file, and on top the layer that stops scanning at Ctrl-C.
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

    ProbeLibrary& library() { return interruptible ? *interruptible : lower(); }
    ProbeLibrary& lower() { return trace ? *trace : base(); }
    ProbeLibrary& base() { return vendor ? *vendor : *mpsse; }

    std::unique_ptr<UsbLink> link;
    std::unique_ptr<ProbeLibrary> mpsse;
    std::unique_ptr<ProbeLibrary> vendor;  // instead of link and mpsse (Windows)
    std::unique_ptr<ProbeLibrary> trace;   // only with WEXEL_TRACE
    std::unique_ptr<ProbeLibrary> interruptible;
    std::FILE* traceFile = nullptr;
};
