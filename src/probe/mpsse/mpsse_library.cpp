#include "probe/mpsse/mpsse_library.h"

#include <algorithm>
#include <cstring>

#include "base/failure_note.h"
#include "probe/jtag_chain.h"

using namespace mpsse;

namespace {

// Channel A's low byte: ADBUS0 TCK, ADBUS1 TDI, ADBUS2 TDO, ADBUS3 TMS, then
// GPIOL0-3 on ADBUS4-7. JTAG idles with TCK low, TDI low, TMS high; TCK,
// TDI and TMS are outputs.
constexpr uint8_t kJtagLowValue = 0x08;
constexpr uint8_t kJtagLowDirection = 0x0B;
constexpr uint32_t kMaxDivisor = 0xFFFF;
constexpr uint32_t kMaxScanBits = kMaxScanBytes * 8;

void CopyString(char* dst, uint32_t size, const std::string& src) {
    const size_t n = src.size() < size - 1 ? src.size() : size - 1;
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

TapState EndTap(uint32_t endState) {
    switch (endState) {
        case kEndTestLogicReset:
            return TapState::kTestLogicReset;
        case kEndPauseDr:
            return TapState::kPauseDr;
        case kEndPauseIr:
            return TapState::kPauseIr;
        default:
            return TapState::kRunTestIdle;
    }
}

bool ValidEnd(uint32_t endState) {
    return endState >= kEndTestLogicReset && endState <= kEndPauseIr;
}

// A scan as it goes out on a padded chain: the padding around its own bits
// and, for an instruction of another length than the device's, those bits
// fitted to its length (a device alone keeps in its low bits what Capture-IR
// loaded when fewer are shifted in, and only the last ones of more).
struct PaddedScan {
    ScanPadding pad;
    uint32_t bits = 0;
    const uint8_t* tdi = nullptr;
    uint8_t fitted[4] = {};
};

bool GetBit(const uint8_t* v, uint32_t k) {
    return (v[k / 8] >> (k % 8)) & 1;
}

bool PadScan(const ChainPadding& chain, bool instruction, bool read, uint32_t bits,
             const uint8_t* tdi, PaddedScan* out) {
    out->bits = bits;
    out->tdi = tdi;
    if (!instruction) {
        out->pad = {chain.drBefore, chain.drAfter, false};
        return true;
    }
    out->pad = {chain.irBefore, chain.irAfter, true};
    const uint32_t length = chain.irLength;
    if (length == 0 || length > 32 || bits == length) {
        return true;
    }
    if (read || tdi == nullptr) {
        return false;  // the device's TDO of another length is not its own alone
    }
    uint32_t value = 0;
    for (uint32_t i = 0; i < length; ++i) {
        // Bit i of the device's instruction register after the scan.
        const bool bit = bits > length        ? GetBit(tdi, bits - length + i)
                         : i >= length - bits ? GetBit(tdi, i - (length - bits))
                                              : (chain.irCapture >> (bits + i)) & 1;
        value |= uint32_t(bit) << i;
    }
    for (int i = 0; i < 4; ++i) {
        out->fitted[i] = uint8_t(value >> (8 * i));
    }
    out->bits = length;
    out->tdi = out->fitted;
    return true;
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// What the instruction register holds, as the host last loaded it, with the
// padding it went out with. No bits: IDCODE, as every Test-Logic-Reset
// leaves it.
struct Instruction {
    uint32_t bits = 0;
    std::vector<uint8_t> value;
    ScanPadding pad;

    // Follows one scan: an instruction scan that ends elsewhere loads its
    // value; any scan that ends in Test-Logic-Reset loads IDCODE.
    void Note(bool instruction, uint32_t n, const uint8_t* tdi, uint32_t endState,
              const ScanPadding& padding) {
        if (endState == kEndTestLogicReset) {
            bits = 0;
        } else if (instruction) {
            bits = n;
            pad = padding;
            value.assign((n + 7) / 8, 0);
            if (tdi) {
                std::copy(tdi, tdi + value.size(), value.begin());
            }
        }
    }
    // Loads it again, from `from` to Run-Test/Idle.
    void Append(MpsseBatch& batch, TapState from) const {
        batch.AppendPaddedScan(from, true, bits, value.data(), false, TapState::kRunTestIdle, pad);
    }
};

// After a failed transfer the TAP's state is unknown, and the next scan
// starts with a reset, which also loads IDCODE. A data scan then would reach
// the wrong register: put the last instruction back first. Returns the state
// the scan starts from.
TapState RestoreInstruction(MpsseBatch& batch, TapState from, const Instruction& ir) {
    if (from != TapState::kUnknown || ir.bits == 0) {
        return from;
    }
    ir.Append(batch, from);
    return TapState::kRunTestIdle;
}

// Appends the scan to the batch from `from`, with its padding when the chain
// has any, and follows the instruction it leaves loaded.
void AppendTo(MpsseBatch& batch, Instruction& ir, TapState from, bool instruction, bool padded,
              const PaddedScan& scan, bool read, uint32_t endState) {
    if (padded) {
        batch.AppendPaddedScan(from, instruction, scan.bits, scan.tdi, read, EndTap(endState),
                               scan.pad);
    } else {
        batch.AppendScan(from, instruction, scan.bits, scan.tdi, read, EndTap(endState));
    }
    ir.Note(instruction, scan.bits, scan.tdi, endState, scan.pad);
}

}  // namespace

struct MpsseProbeLibrary::Channel {
    std::unique_ptr<UsbChannel> usb;
    UsbDeviceInfo device;
    TapState tap = TapState::kUnknown;
    // Spare pins as last set: GPIOL0-3 in bits 4-7 of the low byte, GPIOH0-7.
    // All inputs until the caller sets them.
    uint8_t lowValue = 0;
    uint8_t lowDirection = 0;
    uint8_t highValue = 0;
    uint8_t highDirection = 0;
    // Unqueued scans: write-only ones wait here (see Flush) until a read, a
    // non-scan command, a flush or kDeferBytes send them.
    MpsseBatch single;
    MpsseBatch queue;
    TapState queueStart = TapState::kUnknown;  // TAP state the first queued scan assumed
    TapState queueEnd = TapState::kUnknown;    // TAP state after the last queued scan
    Instruction instruction;                   // in the TAP now
    Instruction queueInstruction;              // in the TAP once the queue has run
    uint16_t divisor = 0;                      // TCK divisor as last set
    ChainPadding chain;                        // padding of every scan (SetChainPadding)
    bool padded = false;                       // !chain.None()
    // A transfer failed: the engine may be inside a command cut in two, and
    // would take the next command's bytes as the rest of it.
    bool outOfStep = false;
};

MpsseProbeLibrary::MpsseProbeLibrary(UsbLink& link) : link_(link) {}

MpsseProbeLibrary::~MpsseProbeLibrary() = default;

MpsseProbeLibrary::Channel* MpsseProbeLibrary::Find(ProbeHandle handle) {
    if (handle == 0 || handle > channels_.size()) {
        return nullptr;
    }
    return channels_[handle - 1].get();
}

void MpsseProbeLibrary::NoteUsbError(const std::string& err) {
    lastUsbError_ = err;
    NoteUsbCause(err);
}

ProbeStatus MpsseProbeLibrary::IoFailure(Channel& channel, const std::string& err) {
    NoteUsbError(err);
    // Whatever part of the commands ran, the TAP may be anywhere now.
    channel.tap = TapState::kUnknown;
    channel.outOfStep = true;
    return kProbeIoError;
}

MpsseProbeLibrary::RestartResult MpsseProbeLibrary::Restart(Channel& channel, uint32_t divisor,
                                                            std::string* err) {
    if (!channel.usb->ResetMpsse(err)) {
        return RestartResult::kTransferFailed;
    }
    // Sync check: a bad opcode must come back as FA op, in order.
    for (uint8_t bad : {kBadCommand1, kBadCommand2}) {
        const uint8_t probe[2] = {bad, kSendImmediate};
        uint8_t answer[2] = {};
        if (!channel.usb->Write(probe, 2, err) || !channel.usb->Read(answer, 2, err)) {
            return RestartResult::kTransferFailed;
        }
        if (answer[0] != kBadCommandReply || answer[1] != bad) {
            return RestartResult::kNoEcho;
        }
    }
    const uint8_t setup[] = {
        kDivideBy5Off,  // 60 MHz base clock: TCK = 30 MHz / (N + 1)
        kAdaptiveOff,
        kThreePhaseOff,
        kSetDivisor,
        uint8_t(divisor & 0xFF),
        uint8_t(divisor >> 8),
        kSetLowPins,
        uint8_t(kJtagLowValue | channel.lowValue),
        uint8_t(kJtagLowDirection | channel.lowDirection),
        kSetHighPins,
        channel.highValue,
        channel.highDirection,
        kLoopbackOff,
        kWriteTms,  // TMS 1,1,1,1,1,0: Test-Logic-Reset, then Run-Test/Idle
        0x05,
        0x1F,
    };
    MpsseBatch batch;
    batch.AppendCommand(setup, sizeof setup);
    // Test-Logic-Reset loaded IDCODE: the instruction the host last loaded
    // (the debug port's, once a target is connected) goes back.
    const Instruction& ir = channel.instruction;
    if (ir.bits != 0) {
        ir.Append(batch, TapState::kRunTestIdle);
    }
    if (!batch.Send(*channel.usb, err)) {
        return RestartResult::kTransferFailed;
    }
    channel.divisor = uint16_t(divisor);
    channel.tap = TapState::kRunTestIdle;
    channel.outOfStep = false;
    return RestartResult::kDone;
}

ProbeStatus MpsseProbeLibrary::InStep(Channel& channel) {
    if (!channel.outOfStep) {
        return kProbeOk;
    }
    std::string err;
    switch (Restart(channel, channel.divisor, &err)) {
        case RestartResult::kDone:
            return kProbeOk;
        case RestartResult::kNoEcho:
            err = "its MPSSE engine did not echo a bad command; replug the probe";
            break;
        case RestartResult::kTransferFailed:
            break;  // err says what to do
    }
    NoteUsbError("The probe did not come back in step after a USB fault: " + err);
    return kProbeIoError;
}

ProbeStatus MpsseProbeLibrary::Write(Channel& channel, const uint8_t* bytes, size_t n) {
    if (ProbeStatus status = InStep(channel); status != kProbeOk) {
        return status;
    }
    channel.single.AppendCommand(bytes, n);
    return SendPending(channel);
}

ProbeStatus MpsseProbeLibrary::SendPending(Channel& channel) {
    MpsseBatch& batch = channel.single;
    if (batch.Empty()) {
        return kProbeOk;
    }
    std::string err;
    const bool sent = batch.Send(*channel.usb, &err);
    batch.Clear();
    return sent ? kProbeOk : IoFailure(channel, err);
}

void MpsseProbeLibrary::SetTuning(const Tuning& tuning) {
    tuning_ = tuning;
    for (const auto& channel : channels_) {
        if (channel) {
            channel->single.SetJoinScans(tuning.joinScans);
            channel->queue.SetJoinScans(tuning.joinScans);
        }
    }
}

ProbeStatus MpsseProbeLibrary::Flush(ProbeHandle handle) {
    Channel* channel = Find(handle);
    return channel ? SendPending(*channel) : kProbeInvalidHandle;
}

// --- Devices ---------------------------------------------------------------

ProbeStatus MpsseProbeLibrary::Enumerate(std::vector<UsbDeviceInfo>* devices) {
    std::string err;
    if (!link_.Enumerate(devices, &err)) {
        NoteUsbError(err);
        devices->clear();
        return StartsWith(err, kUsbNoPermission)   ? kProbeNoPermission
               : StartsWith(err, kUsbNoDriver)     ? kProbeNoDriver
               : StartsWith(err, kUsbNoSuchSerial) ? kProbeDeviceNotFound
                                                   : kProbeIoError;
    }
    return kProbeOk;
}

bool MpsseProbeLibrary::ChipInUse(const UsbDeviceInfo& device) const {
    for (const auto& open : channels_) {
        if (open && open->device.location == device.location &&
            open->device.serial == device.serial) {
            return true;
        }
    }
    return false;
}

// Chips with a channel open through this library are not listed: a second
// OpenProbe then finds no device and re-initialises the handle it holds.
ProbeStatus MpsseProbeLibrary::CountDevices(uint32_t* count) {
    if (!count) {
        return kProbeInvalidParameter;
    }
    std::vector<UsbDeviceInfo> found;
    if (ProbeStatus status = Enumerate(&found); status != kProbeOk) {
        return status;
    }
    devices_.clear();
    for (UsbDeviceInfo& device : found) {
        if (!ChipInUse(device)) {
            devices_.push_back(std::move(device));
        }
    }
    *count = uint32_t(devices_.size());
    return kProbeOk;
}

ProbeStatus MpsseProbeLibrary::GetDeviceInfo(uint32_t index, char* name, uint32_t nameSize,
                                             uint32_t* location, char* channel,
                                             uint32_t channelSize, uint32_t* type) {
    if (!name || nameSize == 0 || !location || !channel || channelSize < 2 || !type) {
        return kProbeInvalidParameter;
    }
    if (index >= devices_.size()) {
        return kProbeDeviceNotFound;
    }
    const UsbDeviceInfo& device = devices_[index];
    CopyString(name, nameSize, device.description);
    *location = device.location;
    channel[0] = device.channel;
    channel[1] = '\0';
    *type = device.type;
    return kProbeOk;
}

ProbeStatus MpsseProbeLibrary::GetDeviceSerial(uint32_t index, char* serial, uint32_t serialSize) {
    if (!serial || serialSize == 0) {
        return kProbeInvalidParameter;
    }
    if (index >= devices_.size()) {
        return kProbeDeviceNotFound;
    }
    CopyString(serial, serialSize, devices_[index].serial);
    return kProbeOk;
}

ProbeStatus MpsseProbeLibrary::Open(const char* name, uint32_t location, const char* channel,
                                    ProbeHandle* handle) {
    if (!name || !channel || !handle) {
        return kProbeInvalidParameter;
    }
    // Always the current device list: the probe may have been replugged.
    std::vector<UsbDeviceInfo> found;
    if (ProbeStatus status = Enumerate(&found); status != kProbeOk) {
        return status;
    }
    const UsbDeviceInfo* wanted = nullptr;
    for (const UsbDeviceInfo& device : found) {
        if (device.description == name && device.location == location &&
            channel[0] == device.channel && channel[1] == '\0') {
            wanted = &device;
            break;
        }
    }
    if (!wanted) {
        return kProbeDeviceNotFound;
    }
    for (const auto& open : channels_) {
        if (open && open->device.location == wanted->location &&
            open->device.serial == wanted->serial && open->device.channel == wanted->channel) {
            return kProbeDeviceNotOpened;  // already open through another handle
        }
    }
    std::string err;
    std::unique_ptr<UsbChannel> usb = link_.Open(*wanted, &err);
    if (!usb) {
        NoteUsbError(err);
        return StartsWith(err, kUsbNoPermission) ? kProbeNoPermission
               : StartsWith(err, kUsbNoDriver)   ? kProbeNoDriver
                                                 : kProbeDeviceNotOpened;
    }
    auto opened = std::make_unique<Channel>();
    opened->usb = std::move(usb);
    opened->single.SetJoinScans(tuning_.joinScans);
    opened->queue.SetJoinScans(tuning_.joinScans);
    opened->single.SetAnswerLimit(opened->usb->MaxAnswerPerExchange());
    opened->queue.SetAnswerLimit(opened->usb->MaxAnswerPerExchange());
    opened->device = *wanted;
    channels_.push_back(std::move(opened));
    *handle = ProbeHandle(channels_.size());
    return kProbeOk;
}

ProbeStatus MpsseProbeLibrary::GetDeviceType(ProbeHandle handle, uint32_t* type) {
    Channel* channel = Find(handle);
    if (!channel) {
        return kProbeInvalidHandle;
    }
    if (!type) {
        return kProbeInvalidParameter;
    }
    *type = channel->device.type;
    return kProbeOk;
}

ProbeStatus MpsseProbeLibrary::Close(ProbeHandle handle) {
    Channel* channel = Find(handle);
    if (!channel) {
        return kProbeInvalidHandle;
    }
    // Held-back writes still go out; their failure is the close's.
    const ProbeStatus status = SendPending(*channel);
    channels_[handle - 1].reset();
    return status;
}

// --- Set-up and clock --------------------------------------------------------

ProbeStatus MpsseProbeLibrary::Initialise(ProbeHandle handle, uint32_t divisor) {
    Channel* channel = Find(handle);
    if (!channel) {
        return kProbeInvalidHandle;
    }
    if (divisor > kMaxDivisor) {
        return kProbeInvalidParameter;
    }
    if (ProbeStatus status = SendPending(*channel); status != kProbeOk) {
        return status;
    }
    channel->instruction = Instruction{};
    // A new connection finds out afresh what else is on the chain.
    channel->chain = ChainPadding{};
    channel->padded = false;
    std::string err;
    switch (Restart(*channel, divisor, &err)) {
        case RestartResult::kDone:
            return kProbeOk;
        case RestartResult::kNoEcho:
            NoteUsbError("MPSSE sync check failed");
            channel->tap = TapState::kUnknown;
            return kProbeEngineError;
        case RestartResult::kTransferFailed:
            break;
    }
    return IoFailure(*channel, err);
}

ProbeStatus MpsseProbeLibrary::SetLatencyTimer(ProbeHandle handle, uint8_t ms) {
    Channel* channel = Find(handle);
    if (!channel) {
        return kProbeInvalidHandle;
    }
    if (ms == 0) {
        return kProbeInvalidParameter;  // the chip takes 1..255 ms
    }
    if (ProbeStatus status = SendPending(*channel); status != kProbeOk) {
        return status;
    }
    std::string err;
    if (!channel->usb->SetLatencyTimer(ms, &err)) {
        NoteUsbError(err);
        return kProbeIoError;
    }
    return kProbeOk;
}

ProbeStatus MpsseProbeLibrary::GetLatencyTimer(ProbeHandle handle, uint8_t* ms) {
    Channel* channel = Find(handle);
    if (!channel) {
        return kProbeInvalidHandle;
    }
    if (!ms) {
        return kProbeInvalidParameter;
    }
    if (ProbeStatus status = SendPending(*channel); status != kProbeOk) {
        return status;
    }
    std::string err;
    if (!channel->usb->GetLatencyTimer(ms, &err)) {
        NoteUsbError(err);
        return kProbeIoError;
    }
    return kProbeOk;
}

ProbeStatus MpsseProbeLibrary::GetClockFrequency(uint32_t divisor, uint32_t* hz) {
    if (!hz || divisor > kMaxDivisor) {
        return kProbeInvalidParameter;
    }
    *hz = 30000000u / (divisor + 1);
    return kProbeOk;
}

// The three clock-mode switches put the engine into the mode TCK = 30 MHz /
// (N + 1) relies on: divide-by-5 off (60 MHz base, 0x8A), adaptive clocking
// off (0x97), three-phase clocking off (0x8D).
ProbeStatus MpsseProbeLibrary::DisableDivideBy5(ProbeHandle handle) {
    Channel* channel = Find(handle);
    return channel ? Write(*channel, &kDivideBy5Off, 1) : kProbeInvalidHandle;
}

ProbeStatus MpsseProbeLibrary::DisableAdaptiveClocking(ProbeHandle handle) {
    Channel* channel = Find(handle);
    return channel ? Write(*channel, &kAdaptiveOff, 1) : kProbeInvalidHandle;
}

ProbeStatus MpsseProbeLibrary::DisableThreePhaseClocking(ProbeHandle handle) {
    Channel* channel = Find(handle);
    return channel ? Write(*channel, &kThreePhaseOff, 1) : kProbeInvalidHandle;
}

ProbeStatus MpsseProbeLibrary::SetClock(ProbeHandle handle, uint32_t divisor, uint32_t* hz) {
    Channel* channel = Find(handle);
    if (!channel) {
        return kProbeInvalidHandle;
    }
    if (!hz || divisor > kMaxDivisor) {
        return kProbeInvalidParameter;
    }
    const uint8_t command[3] = {kSetDivisor, uint8_t(divisor & 0xFF), uint8_t(divisor >> 8)};
    if (ProbeStatus status = Write(*channel, command, 3); status != kProbeOk) {
        return status;
    }
    channel->divisor = uint16_t(divisor);
    return GetClockFrequency(divisor, hz);
}

ProbeStatus MpsseProbeLibrary::SetLoopback(ProbeHandle handle, uint32_t on) {
    Channel* channel = Find(handle);
    if (!channel) {
        return kProbeInvalidHandle;
    }
    const uint8_t command = on ? kLoopbackOn : kLoopbackOff;
    return Write(*channel, &command, 1);
}

ProbeStatus MpsseProbeLibrary::SetGpioPins(ProbeHandle handle, uint32_t controlLow,
                                           const PinPair low[4], uint32_t controlHigh,
                                           const PinPair high[8]) {
    Channel* channel = Find(handle);
    if (!channel) {
        return kProbeInvalidHandle;
    }
    if ((controlLow && !low) || (controlHigh && !high)) {
        return kProbeInvalidParameter;
    }
    uint8_t command[6];
    size_t n = 0;
    uint8_t lowValue = channel->lowValue;
    uint8_t lowDirection = channel->lowDirection;
    uint8_t highValue = channel->highValue;
    uint8_t highDirection = channel->highDirection;
    if (controlLow) {
        // 80 value direction: JTAG bits 0-3 kept, GPIOL0-3 in bits 4-7.
        lowValue = 0;
        lowDirection = 0;
        for (int i = 0; i < 4; ++i) {
            lowValue |= uint8_t((low[i].level ? 1 : 0) << (4 + i));
            lowDirection |= uint8_t((low[i].direction ? 1 : 0) << (4 + i));
        }
        command[n++] = kSetLowPins;
        command[n++] = uint8_t(kJtagLowValue | lowValue);
        command[n++] = uint8_t(kJtagLowDirection | lowDirection);
    }
    if (controlHigh) {
        // 82 value direction: GPIOH0-7 in bits 0-7.
        highValue = 0;
        highDirection = 0;
        for (int i = 0; i < 8; ++i) {
            highValue |= uint8_t((high[i].level ? 1 : 0) << i);
            highDirection |= uint8_t((high[i].direction ? 1 : 0) << i);
        }
        command[n++] = kSetHighPins;
        command[n++] = highValue;
        command[n++] = highDirection;
    }
    if (ProbeStatus status = Write(*channel, command, n); status != kProbeOk) {
        return status;
    }
    channel->lowValue = lowValue;
    channel->lowDirection = lowDirection;
    channel->highValue = highValue;
    channel->highDirection = highDirection;
    return kProbeOk;
}

// --- Scans -------------------------------------------------------------------

namespace {

// A scan costs at most its data plus 24 bytes of commands.
size_t ScanCommandBytes(uint32_t bits) {
    return bits / 8 + 24;
}

// Checks the arguments every scan shares; tdi is checked only when given.
ProbeStatus CheckScan(uint32_t reg, uint32_t bits, bool hasTdi, const uint8_t* tdi, uint32_t bytes,
                      uint32_t endState) {
    if (reg != kDataRegister && reg != kInstructionRegister) {
        return kProbeInvalidParameter;
    }
    if (bits == 0 || bits > kMaxScanBits) {
        return kProbeInvalidParameter;
    }
    if (hasTdi && (!tdi || bytes < (bits + 7) / 8)) {
        return kProbeInvalidParameter;
    }
    if (!ValidEnd(endState)) {
        return kProbeInvalidParameter;
    }
    return kProbeOk;
}

}  // namespace

ProbeStatus MpsseProbeLibrary::RunScan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                       const uint8_t* tdi, uint8_t* tdo, uint32_t* bytesReturned,
                                       uint32_t endState, bool read) {
    Channel* channel = Find(handle);
    if (ProbeStatus status = InStep(*channel); status != kProbeOk) {
        return status;
    }
    const bool instruction = reg == kInstructionRegister;
    PaddedScan scan{{}, bits, tdi, {}};
    if (channel->padded && !PadScan(channel->chain, instruction, read, bits, tdi, &scan)) {
        return kProbeInvalidParameter;
    }
    const uint32_t padBits = scan.pad.before + scan.pad.after;
    MpsseBatch& batch = channel->single;  // may already hold write-only scans
    // What waits goes out before this scan would take it past one transfer.
    if (tuning_.deferWrites && !batch.Empty() &&
        batch.CommandBytes() + ScanCommandBytes(bits + padBits) > kDeferBytes) {
        if (ProbeStatus status = SendPending(*channel); status != kProbeOk) {
            return status;
        }
    }
    const TapState from =
        instruction ? channel->tap : RestoreInstruction(batch, channel->tap, channel->instruction);
    AppendTo(batch, channel->instruction, from, instruction, channel->padded, scan, read, endState);
    channel->tap = EndTap(endState);
    if (!read && tuning_.deferWrites && batch.CommandBytes() < kDeferBytes) {
        return kProbeOk;  // sent with the next read, command or flush
    }
    std::string err;
    const bool sent = batch.Send(*channel->usb, &err);
    if (sent && read) {
        batch.Decode(tdo);
        *bytesReturned = (bits + 7) / 8;
    }
    batch.Clear();
    return sent ? kProbeOk : IoFailure(*channel, err);
}

ProbeStatus MpsseProbeLibrary::Scan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                    const uint8_t* tdi, uint32_t bytes, uint32_t endState) {
    if (!Find(handle)) {
        return kProbeInvalidHandle;
    }
    if (ProbeStatus status = CheckScan(reg, bits, true, tdi, bytes, endState); status != kProbeOk) {
        return status;
    }
    return RunScan(handle, reg, bits, tdi, nullptr, nullptr, endState, false);
}

ProbeStatus MpsseProbeLibrary::ReadScan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                        uint8_t* tdo, uint32_t* bytesReturned, uint32_t endState) {
    if (!Find(handle)) {
        return kProbeInvalidHandle;
    }
    if (ProbeStatus status = CheckScan(reg, bits, false, nullptr, 0, endState);
        status != kProbeOk) {
        return status;
    }
    if (!tdo || !bytesReturned) {
        return kProbeInvalidParameter;
    }
    *bytesReturned = 0;
    // Read-only commands leave TDI where the move into Shift-xR put it: low.
    return RunScan(handle, reg, bits, nullptr, tdo, bytesReturned, endState, true);
}

ProbeStatus MpsseProbeLibrary::WriteReadScan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                             const uint8_t* tdi, uint32_t bytes, uint8_t* tdo,
                                             uint32_t* bytesReturned, uint32_t endState) {
    if (!Find(handle)) {
        return kProbeInvalidHandle;
    }
    if (ProbeStatus status = CheckScan(reg, bits, true, tdi, bytes, endState); status != kProbeOk) {
        return status;
    }
    if (!tdo || !bytesReturned) {
        return kProbeInvalidParameter;
    }
    *bytesReturned = 0;
    return RunScan(handle, reg, bits, tdi, tdo, bytesReturned, endState, true);
}

ProbeStatus MpsseProbeLibrary::Enqueue(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                       const uint8_t* tdi, uint32_t bytes, uint32_t endState,
                                       bool read) {
    Channel* channel = Find(handle);
    if (!channel) {
        return kProbeInvalidHandle;
    }
    MpsseBatch& queue = channel->queue;
    // Hot: a short data write after another queued scan that ended in
    // Run-Test/Idle (the flash writers queue 40 per element). The checks
    // below pass for it, and it changes neither the queue's start, its end
    // state nor the instruction.
    if (!read && reg == kDataRegister && endState == kEndRunTestIdle && bits >= 2 && bits <= 8 &&
        tdi != nullptr && bytes >= 1 && !channel->padded && !queue.Empty() &&
        channel->queueEnd == TapState::kRunTestIdle &&
        queue.CommandBytes() + 1 + 24 <= kMaxQueueCommandBytes) {
        queue.AppendScan(TapState::kRunTestIdle, false, bits, tdi, false, TapState::kRunTestIdle);
        return kProbeOk;
    }
    if (ProbeStatus status = CheckScan(reg, bits, true, tdi, bytes, endState); status != kProbeOk) {
        return status;
    }
    const bool instruction = reg == kInstructionRegister;
    PaddedScan scan{{}, bits, tdi, {}};
    if (channel->padded && !PadScan(channel->chain, instruction, read, bits, tdi, &scan)) {
        return kProbeInvalidParameter;
    }
    if (read && queue.TdoBytes() + (bits + 7) / 8 > kMaxScanBytes) {
        return kProbeQueueOverflow;  // RunQueue could not return it all
    }
    if (queue.CommandBytes() + ScanCommandBytes(bits + scan.pad.before + scan.pad.after) >
        kMaxQueueCommandBytes) {
        return kProbeQueueOverflow;
    }
    if (queue.Empty()) {
        channel->queueStart = channel->tap;
        channel->queueEnd = channel->tap;
        channel->queueInstruction = channel->instruction;
    }
    const TapState from =
        instruction ? channel->queueEnd
                    : RestoreInstruction(queue, channel->queueEnd, channel->queueInstruction);
    AppendTo(queue, channel->queueInstruction, from, instruction, channel->padded, scan, read,
             endState);
    channel->queueEnd = EndTap(endState);
    return kProbeOk;
}

ProbeStatus MpsseProbeLibrary::QueueScan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                         const uint8_t* tdi, uint32_t bytes, uint32_t endState) {
    return Enqueue(handle, reg, bits, tdi, bytes, endState, false);
}

ProbeStatus MpsseProbeLibrary::QueueWriteReadScan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                                  const uint8_t* tdi, uint32_t bytes,
                                                  uint32_t endState) {
    return Enqueue(handle, reg, bits, tdi, bytes, endState, true);
}

ProbeStatus MpsseProbeLibrary::RunQueue(ProbeHandle handle, uint8_t* tdo, uint32_t* bytesReturned) {
    Channel* channel = Find(handle);
    if (!channel) {
        return kProbeInvalidHandle;
    }
    MpsseBatch& queue = channel->queue;
    if (!tdo || !bytesReturned) {
        queue.Clear();
        return kProbeInvalidParameter;
    }
    *bytesReturned = 0;
    if (queue.Empty()) {
        return kProbeOk;
    }
    if (ProbeStatus status = InStep(*channel); status != kProbeOk) {
        queue.Clear();
        return status;
    }
    // Unqueued scans since the first queue call may have moved the TAP.
    if (channel->queueStart != TapState::kUnknown && channel->tap != channel->queueStart) {
        queue.SetLeadIn(channel->tap, channel->queueStart);
    }
    if (queue.TdoBytes() == 0 && tuning_.deferWrites) {
        // Nothing to return: the run joins the held-back writes, which go
        // out first if it would take them past one transfer.
        if (!channel->single.Empty() &&
            channel->single.CommandBytes() + queue.CommandBytes() + 3 > kDeferBytes) {
            if (ProbeStatus status = SendPending(*channel); status != kProbeOk) {
                queue.Clear();
                return status;
            }
        }
        channel->single.AppendBatch(queue);
        channel->tap = channel->queueEnd;
        channel->instruction = channel->queueInstruction;
        queue.Clear();
        if (channel->single.CommandBytes() >= kDeferBytes) {
            return SendPending(*channel);
        }
        return kProbeOk;
    }
    if (ProbeStatus status = SendPending(*channel); status != kProbeOk) {
        queue.Clear();
        return status;
    }
    std::string err;
    ProbeStatus status = kProbeOk;
    if (queue.Send(*channel->usb, &err)) {
        queue.Decode(tdo);
        *bytesReturned = queue.TdoBytes();
        channel->tap = channel->queueEnd;
        channel->instruction = channel->queueInstruction;
    } else {
        status = IoFailure(*channel, err);
    }
    queue.Clear();
    return status;
}

// --- The JTAG chain ------------------------------------------------------------

ProbeStatus MpsseProbeLibrary::DetectChain(ProbeHandle handle, ChainScan* scan) {
    Channel* channel = Find(handle);
    if (!channel) {
        return kProbeInvalidHandle;
    }
    if (!scan) {
        return kProbeInvalidParameter;
    }
    // Scans of the whole chain: no padding while they run.
    const ChainPadding chain = channel->chain;
    channel->chain = ChainPadding{};
    channel->padded = false;
    const ProbeStatus status = ReadJtagChain(*this, handle, scan);
    channel->chain = chain;
    channel->padded = !chain.None();
    return status;
}

ProbeStatus MpsseProbeLibrary::SetChainPadding(ProbeHandle handle, const ChainPadding& padding) {
    Channel* channel = Find(handle);
    if (!channel) {
        return kProbeInvalidHandle;
    }
    if (padding.irLength > 32 || uint64_t(padding.irBefore) + padding.irAfter > kMaxScanBits ||
        uint64_t(padding.drBefore) + padding.drAfter > kMaxScanBits) {
        return kProbeInvalidParameter;
    }
    channel->chain = padding;
    channel->padded = !padding.None();
    return kProbeOk;
}

ProbeStatus MpsseProbeLibrary::PrepareDeferred(Channel& channel, size_t bytes) {
    if (ProbeStatus status = InStep(channel); status != kProbeOk) {
        return status;
    }
    MpsseBatch& batch = channel.single;
    if (!batch.Empty() && batch.CommandBytes() + bytes > kDeferBytes) {
        if (ProbeStatus status = SendPending(channel); status != kProbeOk) {
            return status;
        }
    }
    if (channel.tap == TapState::kUnknown) {
        batch.AppendTmsPath(6, 0x1F);  // Test-Logic-Reset, then Run-Test/Idle
        channel.tap = TapState::kRunTestIdle;
        channel.instruction = Instruction{};
    }
    return kProbeOk;
}

ProbeStatus MpsseProbeLibrary::FinishDeferred(Channel& channel) {
    if (tuning_.deferWrites && channel.single.CommandBytes() < kDeferBytes) {
        return kProbeOk;
    }
    return SendPending(channel);
}

ProbeStatus MpsseProbeLibrary::IdleClocks(ProbeHandle handle, uint32_t clocks) {
    Channel* channel = Find(handle);
    if (!channel) {
        return kProbeInvalidHandle;
    }
    if (clocks == 0) {
        return kProbeOk;
    }
    // 3 bytes per 524288 clocks, 2 for the rest.
    if (ProbeStatus status = PrepareDeferred(*channel, 3 * (clocks / 524288 + 1) + 2);
        status != kProbeOk) {
        return status;
    }
    channel->single.AppendIdleClocks(clocks);
    return FinishDeferred(*channel);
}

ProbeStatus MpsseProbeLibrary::MoveTap(ProbeHandle handle, uint32_t count, uint32_t tms,
                                       uint32_t endState) {
    Channel* channel = Find(handle);
    if (!channel) {
        return kProbeInvalidHandle;
    }
    if (count == 0 || count > 32 || !ValidEnd(endState)) {
        return kProbeInvalidParameter;
    }
    if (ProbeStatus status = PrepareDeferred(*channel, 15); status != kProbeOk) {
        return status;
    }
    channel->single.AppendTmsPath(count, tms);
    channel->tap = EndTap(endState);
    if (endState == kEndTestLogicReset) {
        channel->instruction = Instruction{};
    }
    return FinishDeferred(*channel);
}

// --- Error text --------------------------------------------------------------

ProbeStatus MpsseProbeLibrary::GetErrorText(const char* /*language*/, ProbeStatus status, char* buf,
                                            uint32_t bufSize) {
    // English only, whatever language is asked for.
    if (!buf || bufSize == 0) {
        return kProbeInvalidParameter;
    }
    CopyString(buf, bufSize, ProbeErrorText(status));
    return kProbeOk;
}
