/*
 * Talks to an FT2232H through functions looked up in ftd2xx.dll at run time. Enumerate and Open
 * both start with Load, which fills a table of entry points once and keeps it in api_; Open then
 * turns a listed device into a D2xxUsbChannel with its transfer sizes and time-outs set. Each
 * channel shares ownership of the table, so the DLL stays loaded until the link and its last
 * channel are gone. Failures come back as false or null with a message in err, which includes the
 * driver's status when a driver call reported one.
 */
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "base/windows_error.h"
#include "probe/usb/d2xx_usb_link.h"
#include "probe/windows_dll.h"

namespace {

constexpr char kDllName[] = "ftd2xx.dll";
// The limit for one whole Read of a channel, however many driver calls it takes.
constexpr auto kReadDeadline = std::chrono::seconds(2);
constexpr ULONG kUsbTransferSize = 65536;

// The D2XX driver's interface as FTDI publishes it: every call returns a
// status (0: success) and works on an opaque handle.
using FtHandle = void*;
using FtStatus = ULONG;
constexpr FtStatus kFtOk = 0;
constexpr DWORD kFtOpenBySerialNumber = 1;
constexpr DWORD kFtDevice2232H = 6;  // device type of an FT2232H channel
constexpr UCHAR kBitModeReset = 0x00;
constexpr UCHAR kBitModeMpsse = 0x02;
constexpr ULONG kPurgeRxTx = 1 | 2;

// The status is the index into the table, so the order of the names must not change: 4 gives
// FT_IO_ERROR. FtStatus is unsigned, so the one upper bound check is enough; 19 and above give
// "unknown status".
const char* StatusName(FtStatus status) {
    static const char* const kNames[] = {
        "FT_OK",
        "FT_INVALID_HANDLE",
        "FT_DEVICE_NOT_FOUND",
        "FT_DEVICE_NOT_OPENED",
        "FT_IO_ERROR",
        "FT_INSUFFICIENT_RESOURCES",
        "FT_INVALID_PARAMETER",
        "FT_INVALID_BAUD_RATE",
        "FT_DEVICE_NOT_OPENED_FOR_ERASE",
        "FT_DEVICE_NOT_OPENED_FOR_WRITE",
        "FT_FAILED_TO_WRITE_DEVICE",
        "FT_EEPROM_READ_FAILED",
        "FT_EEPROM_WRITE_FAILED",
        "FT_EEPROM_ERASE_FAILED",
        "FT_EEPROM_NOT_PRESENT",
        "FT_EEPROM_NOT_PROGRAMMED",
        "FT_INVALID_ARGS",
        "FT_NOT_SUPPORTED",
        "FT_OTHER_ERROR",
    };
    return status < sizeof kNames / sizeof kNames[0] ? kNames[status] : "unknown status";
}

// Adds the status as number and name, for example " (D2XX status 4, FT_IO_ERROR)". The longest
// name in the table fits in the 64 characters.
std::string Describe(const char* what, FtStatus status) {
    char code[64];
    std::snprintf(code, sizeof code, " (D2XX status %lu, %s)", status, StatusName(status));
    return what + std::string(code);
}

}  // namespace

// The pointers are valid only while module is loaded, and the destructor unloads it. A copy would
// unload it a second time, so the table is passed around by shared_ptr only. WINAPI must stay on
// each type, because it sets the calling convention the DLL expects.
struct D2xxUsbLink::Api {
    HMODULE module = nullptr;
    FtStatus(WINAPI* CreateDeviceInfoList)(DWORD* count) = nullptr;
    FtStatus(WINAPI* GetDeviceInfoDetail)(DWORD index, DWORD* flags, DWORD* type, DWORD* id,
                                          DWORD* location, void* serial, void* description,
                                          FtHandle* handle) = nullptr;
    FtStatus(WINAPI* OpenEx)(void* what, DWORD how, FtHandle* handle) = nullptr;
    FtStatus(WINAPI* Close)(FtHandle handle) = nullptr;
    FtStatus(WINAPI* Read)(FtHandle handle, void* data, DWORD n, DWORD* got) = nullptr;
    FtStatus(WINAPI* Write)(FtHandle handle, void* data, DWORD n, DWORD* done) = nullptr;
    FtStatus(WINAPI* SetTimeouts)(FtHandle handle, ULONG readMs, ULONG writeMs) = nullptr;
    FtStatus(WINAPI* SetLatencyTimer)(FtHandle handle, UCHAR ms) = nullptr;
    FtStatus(WINAPI* GetLatencyTimer)(FtHandle handle, UCHAR* ms) = nullptr;
    FtStatus(WINAPI* SetBitMode)(FtHandle handle, UCHAR mask, UCHAR mode) = nullptr;
    FtStatus(WINAPI* Purge)(FtHandle handle, ULONG mask) = nullptr;
    FtStatus(WINAPI* ResetDevice)(FtHandle handle) = nullptr;
    FtStatus(WINAPI* SetUSBParameters)(FtHandle handle, ULONG inSize, ULONG outSize) = nullptr;

    ~Api() {
        // module is still null when the DLL could not be loaded.
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }
};

namespace {

// F is deduced from the slot, so the address is cast to exactly the type of the member it goes
// into. Nothing checks that this type matches the DLL's function; the declarations in Api must be
// right. The slot is left alone when the name is not found.
template <typename F>
bool Bind(HMODULE module, const char* name, F* slot, std::string* err) {
    FARPROC entry = GetProcAddress(module, name);
    if (entry == nullptr) {
        *err = std::string(kUsbNoDriver) + ": " + kDllName + " has no entry point " + name +
               "; install FTDI's current D2XX driver";
        return false;
    }
    *slot = reinterpret_cast<F>(reinterpret_cast<void*>(entry));
    return true;
}

class D2xxUsbChannel : public UsbChannel {
public:
    D2xxUsbChannel(std::shared_ptr<D2xxUsbLink::Api> api, FtHandle handle)
        : api_(std::move(api)), handle_(handle) {}
    // The body runs before api_ is destroyed, so the DLL is still loaded for this call even when
    // the channel holds the last share.
    ~D2xxUsbChannel() override { api_->Close(handle_); }

    bool Write(const uint8_t* data, size_t n, std::string* err) override {
        size_t done = 0;
        while (done < n) {
            // At most 65536 bytes per driver call: 150000 bytes go out as 65536, 65536 and 18928
            // if each call takes its full chunk. With n = 0 the loop is skipped and the write
            // succeeds.
            const DWORD chunk = DWORD(std::min<size_t>(n - done, 1 << 16));
            DWORD written = 0;
            FtStatus status =
                api_->Write(handle_, const_cast<uint8_t*>(data + done), chunk, &written);
            // A call that times out can report success with nothing written. Without the second
            // test the loop would then never end; the message in that case shows status 0, FT_OK.
            if (status != kFtOk || written == 0) {
                *err = Describe("USB write to the Wexel probe failed", status) +
                       ": check the cable and replug the probe";
                return false;
            }
            done += written;
        }
        return true;
    }

    bool Read(uint8_t* data, size_t n, std::string* err) override {
        // FT_Read returns at its time-out with what has arrived: loop until
        // everything is there or the deadline has passed.
        const auto deadline = std::chrono::steady_clock::now() + kReadDeadline;
        size_t got = 0;
        while (got < n) {
            const DWORD chunk = DWORD(std::min<size_t>(n - got, 1 << 16));
            DWORD arrived = 0;
            FtStatus status = api_->Read(handle_, data + got, chunk, &arrived);
            if (status != kFtOk) {
                *err = Describe("USB read from the Wexel probe failed", status) +
                       ": check the cable and replug the probe";
                return false;
            }
            got += arrived;
            // Receiving nothing is not an error in itself, only the deadline is. It is tested
            // after a driver call that left bytes missing, so data completed by a late call is
            // still accepted, and with the 500 ms read time-out set in Open a silent probe is
            // given up after about 2.5 s at most.
            if (got < n && std::chrono::steady_clock::now() > deadline) {
                *err = "The Wexel probe did not answer within 2 s: replug the probe";
                return false;
            }
        }
        return true;
    }

    bool SetLatencyTimer(uint8_t ms, std::string* err) override {
        FtStatus status = api_->SetLatencyTimer(handle_, ms);
        if (status != kFtOk) {
            *err = Describe("Setting the probe's latency timer failed", status);
            return false;
        }
        return true;
    }

    bool GetLatencyTimer(uint8_t* ms, std::string* err) override {
        // Read into a local of the driver's type, so *ms changes only on success.
        UCHAR value = 0;
        FtStatus status = api_->GetLatencyTimer(handle_, &value);
        if (status != kFtOk) {
            *err = Describe("Reading the probe's latency timer failed", status);
            return false;
        }
        *ms = value;
        return true;
    }

    bool ResetMpsse(std::string* err) override {
        // Each step runs only if the one before it succeeded, so status ends up as that of the
        // first failure. The purge comes last so that bytes left from before the mode change are
        // not taken for answers to later commands.
        FtStatus status = api_->SetBitMode(handle_, 0, kBitModeReset);
        if (status == kFtOk) {
            status = api_->SetBitMode(handle_, 0x0B, kBitModeMpsse);
        }
        if (status == kFtOk) {
            status = api_->Purge(handle_, kPurgeRxTx);
        }
        if (status != kFtOk) {
            *err =
                Describe("Switching the probe to MPSSE mode failed", status) + ": replug the probe";
            return false;
        }
        return true;
    }

private:
    std::shared_ptr<D2xxUsbLink::Api> api_;
    FtHandle handle_;
};

// D2XX lists the two channels of an FT2232H as two devices whose
// description and serial number end in the channel letter.
char ChannelOf(const std::string& description, const std::string& serial) {
    // The description is tried first, then the serial number: "Wexel JTAG A" gives 'A' whatever
    // the serial number is. The empty test is needed because back() on an empty string is
    // undefined. If neither ends in A or B, the channel is '?'.
    for (const std::string* text : {&description, &serial}) {
        if (!text->empty() && (text->back() == 'A' || text->back() == 'B')) {
            return text->back();
        }
    }
    return '?';
}

}  // namespace

D2xxUsbLink::D2xxUsbLink(std::string serial) : serial_(std::move(serial)) {}
D2xxUsbLink::~D2xxUsbLink() = default;

bool D2xxUsbLink::Load(std::string* err) {
    // Already loaded by an earlier Enumerate or Open.
    if (api_ != nullptr) {
        return true;
    }
    // Filled in a local and moved to api_ only when every entry point is bound, so api_ is either
    // null or complete. On an early return the local's destructor unloads the DLL, and the next
    // call starts afresh.
    auto api = std::make_shared<Api>();
    api->module = static_cast<HMODULE>(LoadProbeDll(kDllName));
    if (api->module == nullptr) {
        *err = std::string(kUsbNoDriver) + ": " + kDllName + " could not be loaded (" +
               WindowsErrorText(GetLastError()) +
               "); install FTDI's D2XX driver for the Wexel probe";
        return false;
    }
    // Stops at the first name that is not found, which is the one err then gives.
    if (!Bind(api->module, "FT_CreateDeviceInfoList", &api->CreateDeviceInfoList, err) ||
        !Bind(api->module, "FT_GetDeviceInfoDetail", &api->GetDeviceInfoDetail, err) ||
        !Bind(api->module, "FT_OpenEx", &api->OpenEx, err) ||
        !Bind(api->module, "FT_Close", &api->Close, err) ||
        !Bind(api->module, "FT_Read", &api->Read, err) ||
        !Bind(api->module, "FT_Write", &api->Write, err) ||
        !Bind(api->module, "FT_SetTimeouts", &api->SetTimeouts, err) ||
        !Bind(api->module, "FT_SetLatencyTimer", &api->SetLatencyTimer, err) ||
        !Bind(api->module, "FT_GetLatencyTimer", &api->GetLatencyTimer, err) ||
        !Bind(api->module, "FT_SetBitMode", &api->SetBitMode, err) ||
        !Bind(api->module, "FT_Purge", &api->Purge, err) ||
        !Bind(api->module, "FT_ResetDevice", &api->ResetDevice, err) ||
        !Bind(api->module, "FT_SetUSBParameters", &api->SetUSBParameters, err)) {
        return false;
    }
    api_ = std::move(api);
    return true;
}

bool D2xxUsbLink::Enumerate(std::vector<UsbDeviceInfo>* devices, std::string* err) {
    // Cleared before anything can fail, so an error leaves an empty list and not an old one.
    devices->clear();
    if (!Load(err)) {
        return false;
    }
    DWORD count = 0;
    // Makes the driver build its device list; the indexes passed to FT_GetDeviceInfoDetail below
    // refer to that list, so this call has to come first.
    FtStatus status = api_->CreateDeviceInfoList(&count);
    if (status != kFtOk) {
        *err = Describe("Listing USB devices failed", status);
        return false;
    }
    std::vector<std::string> serials;  // of every channel read, for a serial number not found
    for (DWORD i = 0; i < count; ++i) {
        DWORD flags = 0, type = 0, id = 0, location = 0;
        char serial[16] = {};
        char description[64] = {};
        FtHandle handle = nullptr;
        status = api_->GetDeviceInfoDetail(i, &flags, &type, &id, &location, serial, description,
                                           &handle);
        if (status != kFtOk || type != kFtDevice2232H) {
            continue;  // unreadable or not an FT2232H: not ours to list
        }
        UsbDeviceInfo info;
        // strnlen keeps the copy inside the buffer even if the driver left no terminator.
        info.serial.assign(serial, strnlen(serial, sizeof serial));
        info.description.assign(description, strnlen(description, sizeof description));
        info.channel = ChannelOf(info.description, info.serial);
        info.location = location;
        info.type = 1;
        // Recorded before the filter below, so that the message can draw on the serial numbers it
        // rejects, and before info is moved from.
        serials.push_back(info.serial);
        // The chip's serial number is the channel's without the letter;
        // either form selects it.
        if (!serial_.empty() && serial_ != info.serial &&
            serial_ != info.serial.substr(0, info.serial.empty() ? 0 : info.serial.size() - 1)) {
            // With serial_ "W1" the channels "W1A" and "W1B" are both kept and "W2A" is skipped;
            // with "W1A" the channel "W1B" is skipped too. A channel with an empty serial number
            // never matches a filter, and the size test keeps the length from wrapping below zero.
            continue;
        }
        devices->push_back(std::move(info));
    }
    // Finding nothing is an error only when a serial number was asked for. Without one the call
    // succeeds with an empty list, which the caller has to check for.
    if (devices->empty() && !serial_.empty()) {
        *err = NoSuchSerialText(serial_, serials);
        return false;
    }
    return true;
}

std::unique_ptr<UsbChannel> D2xxUsbLink::Open(const UsbDeviceInfo& device, std::string* err) {
    if (!Load(err)) {
        return nullptr;
    }
    FtHandle handle = nullptr;
    // Opens by the channel's own serial number, letter included, as Enumerate stored it; this is
    // what tells the two channels of a chip apart.
    FtStatus status =
        api_->OpenEx(const_cast<char*>(device.serial.c_str()), kFtOpenBySerialNumber, &handle);
    if (status != kFtOk) {
        *err =
            Describe("Opening the Wexel probe failed", status) + ": is another program using it?";
        return nullptr;
    }
    // Takes over the handle at once, so that the early return below closes it through the
    // channel's destructor.
    auto channel = std::make_unique<D2xxUsbChannel>(api_, handle);
    // IN requests of up to 64 KiB, the driver's largest (its default of 4 KiB
    // takes a 4 KiB answer and its 18 status bytes in two): an answer ends
    // its request with its short packet, so one of up to 4 KiB comes in one.
    // The driver takes the IN size only (its OUT requests are its own, up to
    // the same 64 KiB), and loses what it holds when the size changes: set
    // right after the reset. Short read time-outs: Read loops to its own
    // deadline.
    status = api_->ResetDevice(handle);
    if (status == kFtOk) {
        status = api_->SetUSBParameters(handle, kUsbTransferSize, kUsbTransferSize);
    }
    if (status == kFtOk) {
        // 500 ms for reads, so that Read gets to test its 2 s deadline between driver calls; 2000
        // ms for writes, after which Write sees what was not taken.
        status = api_->SetTimeouts(handle, 500, 2000);
    }
    if (status != kFtOk) {
        *err = Describe("Setting up the Wexel probe's USB channel failed", status) +
               ": replug the probe";
        return nullptr;
    }
    // The channel is not in MPSSE mode yet; ResetMpsse has to be called for that.
    return channel;
}
