// A stand-in for the vendor's FTCJTAG.dll with the simulated board behind
// it, so that the program's binding by ordinal is loaded and called for real.
// The library's inner working is its own: here it is the program's MPSSE
// library on the simulated FT2232H. Ordinals and argument orders are those
// the probe library interface gives (FTCJTAG.def maps each function to its
// ordinal); handles, statuses, counts and booleans are 32-bit.
#include <windows.h>

#include <memory>

#include "probe/mpsse/mpsse_library.h"
#include "stand_in_board.h"

namespace {

ProbeLibrary& Library() {
    static MpsseProbeLibrary library(*StandInBoard());
    return library;
}

}  // namespace

extern "C" {

uint32_t WINAPI StandInCountDevices(uint32_t* count) {
    return Library().CountDevices(count);
}

uint32_t WINAPI StandInGetDeviceInfo(uint32_t index, char* name, uint32_t nameSize,
                                     uint32_t* location, char* channel, uint32_t channelSize,
                                     uint32_t* type) {
    return Library().GetDeviceInfo(index, name, nameSize, location, channel, channelSize, type);
}

uint32_t WINAPI StandInOpen(const char* name, uint32_t location, const char* channel,
                            uint32_t* handle) {
    return Library().Open(name, location, channel, handle);
}

uint32_t WINAPI StandInGetDeviceType(uint32_t handle, uint32_t* type) {
    return Library().GetDeviceType(handle, type);
}

uint32_t WINAPI StandInClose(uint32_t handle) {
    return Library().Close(handle);
}

uint32_t WINAPI StandInInitialise(uint32_t handle, uint32_t divisor) {
    return Library().Initialise(handle, divisor);
}

uint32_t WINAPI StandInSetLatencyTimer(uint32_t handle, uint8_t ms) {
    return Library().SetLatencyTimer(handle, ms);
}

uint32_t WINAPI StandInGetLatencyTimer(uint32_t handle, uint8_t* ms) {
    return Library().GetLatencyTimer(handle, ms);
}

uint32_t WINAPI StandInGetClockFrequency(uint32_t divisor, uint32_t* hz) {
    return Library().GetClockFrequency(divisor, hz);
}

// The clock-mode switches: 31 must succeed when the probe is opened, 32 and
// 22 are asked for after it.
uint32_t WINAPI StandInClockSwitch31(uint32_t handle) {
    return Library().DisableDivideBy5(handle);
}

uint32_t WINAPI StandInClockSwitch32(uint32_t handle) {
    return Library().DisableAdaptiveClocking(handle);
}

uint32_t WINAPI StandInClockSwitch22(uint32_t handle) {
    return Library().DisableThreePhaseClocking(handle);
}

uint32_t WINAPI StandInSetClock(uint32_t handle, uint32_t divisor, uint32_t* hz) {
    return Library().SetClock(handle, divisor, hz);
}

uint32_t WINAPI StandInSetLoopback(uint32_t handle, uint32_t on) {
    return Library().SetLoopback(handle, on);
}

uint32_t WINAPI StandInSetGpioPins(uint32_t handle, uint32_t controlLow, PinPair* low,
                                   uint32_t controlHigh, PinPair* high) {
    return Library().SetGpioPins(handle, controlLow, low, controlHigh, high);
}

uint32_t WINAPI StandInScan(uint32_t handle, uint32_t reg, uint32_t bits, const uint8_t* tdi,
                            uint32_t bytes, uint32_t endState) {
    return Library().Scan(handle, reg, bits, tdi, bytes, endState);
}

uint32_t WINAPI StandInReadScan(uint32_t handle, uint32_t reg, uint32_t bits, uint8_t* tdo,
                                uint32_t* bytesReturned, uint32_t endState) {
    return Library().ReadScan(handle, reg, bits, tdo, bytesReturned, endState);
}

uint32_t WINAPI StandInWriteReadScan(uint32_t handle, uint32_t reg, uint32_t bits,
                                     const uint8_t* tdi, uint32_t bytes, uint8_t* tdo,
                                     uint32_t* bytesReturned, uint32_t endState) {
    return Library().WriteReadScan(handle, reg, bits, tdi, bytes, tdo, bytesReturned, endState);
}

uint32_t WINAPI StandInQueueScan(uint32_t handle, uint32_t reg, uint32_t bits, const uint8_t* tdi,
                                 uint32_t bytes, uint32_t endState) {
    return Library().QueueScan(handle, reg, bits, tdi, bytes, endState);
}

uint32_t WINAPI StandInQueueWriteReadScan(uint32_t handle, uint32_t reg, uint32_t bits,
                                          const uint8_t* tdi, uint32_t bytes, uint32_t endState) {
    return Library().QueueWriteReadScan(handle, reg, bits, tdi, bytes, endState);
}

uint32_t WINAPI StandInRunQueue(uint32_t handle, uint8_t* tdo, uint32_t* bytesReturned) {
    return Library().RunQueue(handle, tdo, bytesReturned);
}

uint32_t WINAPI StandInGetErrorText(const char* language, uint32_t status, char* buf,
                                    uint32_t bufSize) {
    return Library().GetErrorText(language, status, buf, bufSize);
}

}  // extern "C"
