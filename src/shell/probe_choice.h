// Chooses the probe from WEXEL_PROBE and WEXEL_TRACE. This is the one place
// that knows about the simulated board.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "probe/probe_library.h"
#include "probe/usb_link.h"

// The probe library the program talks to, with what it is built on.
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

// Reads the two variables from the environment. Null and a one-line message
// naming the variable and its accepted forms when a value is bad.
std::unique_ptr<ProbeStack> ChooseProbe(std::string* err);
// The same from given values (null: unset).
std::unique_ptr<ProbeStack> ChooseProbeFrom(const char* probe, const char* trace, std::string* err);
