#include "sim/debug_unit_v1.h"

namespace sim {

namespace {
// The CPU model keeps the pass bits of its slots at bit i + 9.
constexpr unsigned kCpuSkipShift = 9;
constexpr unsigned kV1SkipShift = 8;
}  // namespace

uint32_t DebugUnitV1::Status() {
    const uint32_t s = cpu_.status();
    if (!(s & kStatusHalted)) {
        return 0;
    }
    uint32_t v = kV1StatusHalted;
    if (s & kStatusAtBreakpoint) {
        v |= kV1StatusAtBreakpoint;
    }
    if (s & kStatusWatchpoint) {
        v |= kV1StatusWatchpoint;
    }
    if (s & kStatusHwBreakpoint) {
        v |= kV1StatusHwBreakpoint;
    }
    if (s & kStatusFault) {
        v |= kV1StatusFault;
    }
    return v;
}

uint32_t DebugUnitV1::Read(unsigned index) {
    if (index < kProcessorRegisters) {
        return cpu_.reg(static_cast<int>(index));
    }
    if (index >= 240 && index <= 247) {
        return cpu_.bpAddress[index - 240];
    }
    switch (index) {
        case 32:
            return address_;
        case 33:
            return readData_;
        case 34:
            return command_;
        case 47:
            return enable_;
        case 249: {
            cpu_.CatchUp();
            const uint32_t e = cpu_.bpEnables;
            return (e & 0xFF) | ((e >> kCpuSkipShift) & 0xFF) << kV1SkipShift;
        }
        case 250:
            return Status();
        case 251:
        case 252:
            return cpu_.bpMasks[index - 251];
        case 253:
            return cpu_.bpKinds;
        default:
            return 0;
    }
}

void DebugUnitV1::Write(unsigned index, uint32_t value) {
    if (index < kProcessorRegisters) {
        cpu_.setReg(static_cast<int>(index), value);
        return;
    }
    cpu_.CatchUp();
    if (index >= 240 && index <= 247) {
        cpu_.bpAddress[index - 240] = value;
        return;
    }
    switch (index) {
        case 32:
            address_ = value;
            return;
        case 34:
            command_ = value;
            StartAccess(value);
            return;
        case 47:
            enable_ = value;
            return;
        case 249:
            cpu_.bpEnables = (value & 0xFF) | ((value >> kV1SkipShift) & 0xFF) << kCpuSkipShift;
            return;
        case 251:
        case 252:
            cpu_.bpMasks[index - 251] = value;
            return;
        case 253:
            cpu_.bpKinds = value;
            return;
        default:
            return;
    }
}

void DebugUnitV1::StartAccess(uint32_t command) {
    unsigned size = 0;
    switch (command) {
        case 0x01:
            size = 1;
            break;
        case 0x11:
            size = 2;
            break;
        case 0x21:
            size = 4;
            break;
        default:
            readData_ = 0;  // no bus writes through the debug unit here
            return;
    }
    uint32_t v = 0;
    readData_ = bus_.Read(address_, size, &v, true) == BusResult::kOk ? v : 0;
}

}  // namespace sim
