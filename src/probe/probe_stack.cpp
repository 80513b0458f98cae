#include "probe/probe_stack.h"

// Top down: the trace writes through the library, which writes to the link.
ProbeStack::~ProbeStack() {
    interruptible.reset();
    trace.reset();
    mpsse.reset();
    vendor.reset();
    link.reset();
    if (traceFile != nullptr) {
        std::fclose(traceFile);
    }
}
