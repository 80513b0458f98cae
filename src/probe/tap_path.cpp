#include "probe/tap_path.h"

#include <cstddef>

namespace {

using S = JtagState;

// Next state for TMS 0 and TMS 1, as the IEEE 1149.1 state diagram draws it.
constexpr S kNext[16][2] = {
    {S::kRunTestIdle, S::kTestLogicReset},  // Test-Logic-Reset
    {S::kRunTestIdle, S::kSelectDr},        // Run-Test/Idle
    {S::kCaptureDr, S::kSelectIr},          // Select-DR-Scan
    {S::kShiftDr, S::kExit1Dr},             // Capture-DR
    {S::kShiftDr, S::kExit1Dr},             // Shift-DR
    {S::kPauseDr, S::kUpdateDr},            // Exit1-DR
    {S::kPauseDr, S::kExit2Dr},             // Pause-DR
    {S::kShiftDr, S::kUpdateDr},            // Exit2-DR
    {S::kRunTestIdle, S::kSelectDr},        // Update-DR
    {S::kCaptureIr, S::kTestLogicReset},    // Select-IR-Scan
    {S::kShiftIr, S::kExit1Ir},             // Capture-IR
    {S::kShiftIr, S::kExit1Ir},             // Shift-IR
    {S::kPauseIr, S::kUpdateIr},            // Exit1-IR
    {S::kPauseIr, S::kExit2Ir},             // Pause-IR
    {S::kShiftIr, S::kUpdateIr},            // Exit2-IR
    {S::kRunTestIdle, S::kSelectDr},        // Update-IR
};

}  // namespace

JtagState NextJtagState(JtagState state, bool tms) {
    return kNext[static_cast<int>(state)][tms ? 1 : 0];
}

bool IsStableJtagState(JtagState state) {
    return state == S::kTestLogicReset || state == S::kRunTestIdle || state == S::kPauseDr ||
           state == S::kPauseIr;
}

// Breadth first over the 16 states: every state is within 7 clocks of any
// other, so the paths fit one MPSSE TMS command.
uint32_t TmsPathBetween(JtagState from, JtagState to, uint32_t* count) {
    uint32_t pathTo[16] = {};
    uint32_t length[16];
    for (uint32_t& l : length) {
        l = 0xff;
    }
    S queue[16];
    size_t head = 0, tail = 0;
    queue[tail++] = from;
    length[static_cast<int>(from)] = 0;
    while (head < tail) {
        const S s = queue[head++];
        const int i = static_cast<int>(s);
        for (int tms = 0; tms < 2; ++tms) {
            const int j = static_cast<int>(kNext[i][tms]);
            if (length[j] == 0xff) {
                length[j] = length[i] + 1;
                pathTo[j] = pathTo[i] | uint32_t(tms) << length[i];
                queue[tail++] = kNext[i][tms];
            }
        }
    }
    *count = length[static_cast<int>(to)];
    return pathTo[static_cast<int>(to)];
}
