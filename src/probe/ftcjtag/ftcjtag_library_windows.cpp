#include <windows.h>

#include <algorithm>

#include "base/windows_error.h"
#include "probe/ftcjtag/ftcjtag_library.h"
#include "probe/jtag_chain.h"
#include "probe/windows_dll.h"

namespace {

constexpr char kDllName[] = "FTCJTAG.dll";

}  // namespace

// The DLL's operations by ordinal. Handles, statuses, counts and booleans
// are 32-bit; a pin block is an array of (direction, level) pairs.
struct FtcjtagLibrary::Entries {
    using Status = uint32_t;
    using Handle = uint32_t;
    Status(WINAPI* CountDevices)(uint32_t* count);                                // 27
    Status(WINAPI* GetDeviceInfo)(uint32_t index, char* name, uint32_t nameSize,  // 28
                                  uint32_t* location, char* channel, uint32_t channelSize,
                                  uint32_t* type);
    Status(WINAPI* Open)(const char* name, uint32_t location, const char* channel,  // 29
                         Handle* handle);
    Status(WINAPI* GetDeviceType)(Handle handle, uint32_t* type);                  // 30
    Status(WINAPI* Close)(Handle handle);                                          // 5
    Status(WINAPI* Initialise)(Handle handle, uint32_t divisor);                   // 6
    Status(WINAPI* SetLatencyTimer)(Handle handle, uint8_t ms);                    // 35
    Status(WINAPI* GetLatencyTimer)(Handle handle, uint8_t* ms);                   // 36
    Status(WINAPI* GetClockFrequency)(uint32_t divisor, uint32_t* hz);             // 37
    Status(WINAPI* ClockSwitch31)(Handle handle);                                  // 31
    Status(WINAPI* ClockSwitch32)(Handle handle);                                  // 32
    Status(WINAPI* ClockSwitch22)(Handle handle);                                  // 22
    Status(WINAPI* SetClock)(Handle handle, uint32_t divisor, uint32_t* hz);       // 8
    Status(WINAPI* SetLoopback)(Handle handle, uint32_t on);                       // 9
    Status(WINAPI* SetGpioPins)(Handle handle, uint32_t controlLow, PinPair* low,  // 38
                                uint32_t controlHigh, PinPair* high);
    Status(WINAPI* Scan)(Handle handle, uint32_t reg, uint32_t bits,  // 12
                         const uint8_t* tdi, uint32_t bytes, uint32_t endState);
    Status(WINAPI* ReadScan)(Handle handle, uint32_t reg, uint32_t bits,  // 13
                             uint8_t* tdo, uint32_t* bytesReturned, uint32_t endState);
    Status(WINAPI* WriteReadScan)(Handle handle, uint32_t reg, uint32_t bits,  // 14
                                  const uint8_t* tdi, uint32_t bytes, uint8_t* tdo,
                                  uint32_t* bytesReturned, uint32_t endState);
    Status(WINAPI* QueueScan)(Handle handle, uint32_t reg, uint32_t bits,  // 23
                              const uint8_t* tdi, uint32_t bytes, uint32_t endState);
    Status(WINAPI* QueueWriteReadScan)(Handle handle, uint32_t reg, uint32_t bits,  // 25
                                       const uint8_t* tdi, uint32_t bytes, uint32_t endState);
    Status(WINAPI* RunQueue)(Handle handle, uint8_t* tdo, uint32_t* bytesReturned);  // 21
    Status(WINAPI* GetErrorText)(const char* language, uint32_t status, char* buf,   // 16
                                 uint32_t bufSize);
};

namespace {

template <typename F>
bool Bind(HMODULE module, WORD ordinal, F* slot, std::string* err) {
    FARPROC entry = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
    if (entry == nullptr) {
        *err = std::string(kDllName) + " has no entry point at ordinal " + std::to_string(ordinal) +
               ": install the Wexel probe's FTCJTAG.dll";
        return false;
    }
    *slot = reinterpret_cast<F>(reinterpret_cast<void*>(entry));
    return true;
}

}  // namespace

std::unique_ptr<FtcjtagLibrary> FtcjtagLibrary::Load(std::string* err) {
    HMODULE module = static_cast<HMODULE>(LoadProbeDll(kDllName));
    if (module == nullptr) {
        *err = std::string(kDllName) + " could not be loaded (" + WindowsErrorText(GetLastError()) +
               "): install the Wexel probe's FTCJTAG.dll";
        return nullptr;
    }
    auto e = std::make_unique<Entries>();
    const bool bound =
        Bind(module, 27, &e->CountDevices, err) && Bind(module, 28, &e->GetDeviceInfo, err) &&
        Bind(module, 29, &e->Open, err) && Bind(module, 30, &e->GetDeviceType, err) &&
        Bind(module, 5, &e->Close, err) && Bind(module, 6, &e->Initialise, err) &&
        Bind(module, 35, &e->SetLatencyTimer, err) && Bind(module, 36, &e->GetLatencyTimer, err) &&
        Bind(module, 37, &e->GetClockFrequency, err) && Bind(module, 31, &e->ClockSwitch31, err) &&
        Bind(module, 32, &e->ClockSwitch32, err) && Bind(module, 22, &e->ClockSwitch22, err) &&
        Bind(module, 8, &e->SetClock, err) && Bind(module, 9, &e->SetLoopback, err) &&
        Bind(module, 38, &e->SetGpioPins, err) && Bind(module, 12, &e->Scan, err) &&
        Bind(module, 13, &e->ReadScan, err) && Bind(module, 14, &e->WriteReadScan, err) &&
        Bind(module, 23, &e->QueueScan, err) && Bind(module, 25, &e->QueueWriteReadScan, err) &&
        Bind(module, 21, &e->RunQueue, err) && Bind(module, 16, &e->GetErrorText, err);
    if (!bound) {
        FreeLibrary(module);
        return nullptr;
    }
    return std::unique_ptr<FtcjtagLibrary>(new FtcjtagLibrary(module, std::move(e)));
}

FtcjtagLibrary::FtcjtagLibrary(void* module, std::unique_ptr<Entries> entries)
    : module_(module), entries_(std::move(entries)) {}

FtcjtagLibrary::~FtcjtagLibrary() {
    entries_.reset();
    FreeLibrary(static_cast<HMODULE>(module_));
}

ProbeStatus FtcjtagLibrary::CountDevices(uint32_t* count) {
    return entries_->CountDevices(count);
}

ProbeStatus FtcjtagLibrary::GetDeviceInfo(uint32_t index, char* name, uint32_t nameSize,
                                          uint32_t* location, char* channel, uint32_t channelSize,
                                          uint32_t* type) {
    return entries_->GetDeviceInfo(index, name, nameSize, location, channel, channelSize, type);
}

ProbeStatus FtcjtagLibrary::Open(const char* name, uint32_t location, const char* channel,
                                 ProbeHandle* handle) {
    return entries_->Open(name, location, channel, handle);
}

ProbeStatus FtcjtagLibrary::GetDeviceType(ProbeHandle handle, uint32_t* type) {
    return entries_->GetDeviceType(handle, type);
}

ProbeStatus FtcjtagLibrary::Close(ProbeHandle handle) {
    return entries_->Close(handle);
}

ProbeStatus FtcjtagLibrary::Initialise(ProbeHandle handle, uint32_t divisor) {
    return entries_->Initialise(handle, divisor);
}

ProbeStatus FtcjtagLibrary::SetLatencyTimer(ProbeHandle handle, uint8_t ms) {
    return entries_->SetLatencyTimer(handle, ms);
}

ProbeStatus FtcjtagLibrary::GetLatencyTimer(ProbeHandle handle, uint8_t* ms) {
    return entries_->GetLatencyTimer(handle, ms);
}

ProbeStatus FtcjtagLibrary::GetClockFrequency(uint32_t divisor, uint32_t* hz) {
    return entries_->GetClockFrequency(divisor, hz);
}

// The three clock-mode switches, in the order the probe driver calls them.
ProbeStatus FtcjtagLibrary::DisableDivideBy5(ProbeHandle handle) {
    return entries_->ClockSwitch31(handle);
}

ProbeStatus FtcjtagLibrary::DisableAdaptiveClocking(ProbeHandle handle) {
    return entries_->ClockSwitch32(handle);
}

ProbeStatus FtcjtagLibrary::DisableThreePhaseClocking(ProbeHandle handle) {
    return entries_->ClockSwitch22(handle);
}

ProbeStatus FtcjtagLibrary::SetClock(ProbeHandle handle, uint32_t divisor, uint32_t* hz) {
    return entries_->SetClock(handle, divisor, hz);
}

ProbeStatus FtcjtagLibrary::SetLoopback(ProbeHandle handle, uint32_t on) {
    return entries_->SetLoopback(handle, on);
}

ProbeStatus FtcjtagLibrary::SetGpioPins(ProbeHandle handle, uint32_t controlLow,
                                        const PinPair low[4], uint32_t controlHigh,
                                        const PinPair high[8]) {
    // The DLL takes the blocks by pointer and does not change them; a block
    // left alone may be null, so pass a zeroed one rather than null.
    PinPair lowCopy[4] = {};
    PinPair highCopy[8] = {};
    if (low != nullptr) {
        std::copy(low, low + 4, lowCopy);
    }
    if (high != nullptr) {
        std::copy(high, high + 8, highCopy);
    }
    return entries_->SetGpioPins(handle, controlLow, lowCopy, controlHigh, highCopy);
}

ProbeStatus FtcjtagLibrary::Scan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                 const uint8_t* tdi, uint32_t bytes, uint32_t endState) {
    return entries_->Scan(handle, reg, bits, tdi, bytes, endState);
}

ProbeStatus FtcjtagLibrary::ReadScan(ProbeHandle handle, uint32_t reg, uint32_t bits, uint8_t* tdo,
                                     uint32_t* bytesReturned, uint32_t endState) {
    return entries_->ReadScan(handle, reg, bits, tdo, bytesReturned, endState);
}

ProbeStatus FtcjtagLibrary::WriteReadScan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                          const uint8_t* tdi, uint32_t bytes, uint8_t* tdo,
                                          uint32_t* bytesReturned, uint32_t endState) {
    return entries_->WriteReadScan(handle, reg, bits, tdi, bytes, tdo, bytesReturned, endState);
}

ProbeStatus FtcjtagLibrary::QueueScan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                      const uint8_t* tdi, uint32_t bytes, uint32_t endState) {
    return entries_->QueueScan(handle, reg, bits, tdi, bytes, endState);
}

ProbeStatus FtcjtagLibrary::QueueWriteReadScan(ProbeHandle handle, uint32_t reg, uint32_t bits,
                                               const uint8_t* tdi, uint32_t bytes,
                                               uint32_t endState) {
    return entries_->QueueWriteReadScan(handle, reg, bits, tdi, bytes, endState);
}

ProbeStatus FtcjtagLibrary::RunQueue(ProbeHandle handle, uint8_t* tdo, uint32_t* bytesReturned) {
    return entries_->RunQueue(handle, tdo, bytesReturned);
}

ProbeStatus FtcjtagLibrary::GetErrorText(const char* language, ProbeStatus status, char* buf,
                                         uint32_t bufSize) {
    return entries_->GetErrorText(language, status, buf, bufSize);
}

ProbeStatus FtcjtagLibrary::DetectChain(ProbeHandle handle, ChainScan* scan) {
    return ReadJtagChain(*this, handle, scan);
}
