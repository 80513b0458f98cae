// The host's picture of the IEEE 1149.1 TAP controller: its 16 states, the
// move TMS makes from each, and the shortest TMS path between two states.
// The MPSSE encoder moves between scans with it, the SVF player checks the
// paths a file gives with it.
#pragma once

#include <cstdint>

enum class JtagState : uint8_t {
    kTestLogicReset,
    kRunTestIdle,
    kSelectDr,
    kCaptureDr,
    kShiftDr,
    kExit1Dr,
    kPauseDr,
    kExit2Dr,
    kUpdateDr,
    kSelectIr,
    kCaptureIr,
    kShiftIr,
    kExit1Ir,
    kPauseIr,
    kExit2Ir,
    kUpdateIr,
};

JtagState NextJtagState(JtagState state, bool tms);
// Test-Logic-Reset, Run-Test/Idle and the two pause states: where the TAP
// may rest between operations.
bool IsStableJtagState(JtagState state);

// The TMS bits, bit 0 first, of the shortest way from one state to another
// (none when they are the same); *count gets their number (at most 7).
uint32_t TmsPathBetween(JtagState from, JtagState to, uint32_t* count);
