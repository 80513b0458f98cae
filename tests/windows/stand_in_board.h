// The simulated board behind the stand-in DLLs: one per process, built on
// first use from WEXEL_STAND_IN_BOARD, which takes what WEXEL_PROBE takes
// after "sim:" (empty or unset: a tovra2 with defaults).
#pragma once

#include <memory>
#include <string>

#include "sim/sim_usb_link.h"

inline sim::SimUsbLink* StandInBoard() {
    static std::unique_ptr<sim::SimUsbLink> link = [] {
        const char* settings = std::getenv("WEXEL_STAND_IN_BOARD");
        std::string err;
        return sim::MakeSimUsbLink(settings != nullptr ? settings : "", &err);
    }();
    return link.get();
}
