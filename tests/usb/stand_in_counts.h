// What the libusb stand-in counted since it built its bus (at the first
// libusb_init of a new WEXEL_USB_SIM setting), for tests and benchmarks that
// load it in place of libusb (linked, or found on LD_LIBRARY_PATH). The
// numbers are those its capture (pcap=FILE) shows.
#pragma once

#include <stdint.h>

extern "C" {

struct WexelUsbSimCounts {
    uint64_t bulkOut;   // bulk transfers to the probe, failed ones too
    uint64_t bulkIn;    // bulk transfers from the probe
    uint64_t bytesOut;  // bytes the probe took
    uint64_t bytesIn;   // bytes the probe sent, its two status bytes per packet included
    uint64_t control;   // control transfers (the enumeration's included)
    // Bulk transfers submitted while none of the host's others was in flight:
    // each one the host waits a USB round trip for.
    uint64_t waits;
    uint64_t inFlight;       // submitted, completion not yet handed to the host
    uint64_t tckCycles;      // of the probe's simulated board
    double insideSeconds;    // process CPU time spent inside bulk transfers (the board)
};

// 0 and the counts, or -1 before the first bus.
int wexel_usb_sim_counts(struct WexelUsbSimCounts* out);

}  // extern "C"
