// A stand-in for FTDI's ftd2xx.dll with the simulated board behind it, so
// that the program's D2XX link is loaded, bound and called for real. Written
// from FTDI's published description of the D2XX functions: each returns a
// status (0 FT_OK, 1 FT_INVALID_HANDLE, 2 FT_DEVICE_NOT_FOUND,
// 3 FT_DEVICE_NOT_OPENED, 4 FT_IO_ERROR, 6 FT_INVALID_PARAMETER,
// 17 FT_NOT_SUPPORTED); each channel of an FT2232H (device type 6) is one
// device whose serial number and description end in the channel letter.
#include <windows.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "stand_in_board.h"

namespace {

using FtStatus = ULONG;
enum : FtStatus {
    kOk = 0,
    kInvalidHandle = 1,
    kDeviceNotFound = 2,
    kDeviceNotOpened = 3,
    kIoError = 4,
    kInvalidParameter = 6,
    kNotSupported = 17,
};
constexpr DWORD kOpenBySerialNumber = 1, kOpenByDescription = 2, kOpenByLocation = 4;
constexpr DWORD kFlagOpened = 1, kFlagHighSpeed = 2;
constexpr DWORD kType2232H = 6, kTypeOther = 5;
constexpr DWORD kVidPid = 0x04036010;

struct OpenDevice {
    std::unique_ptr<UsbChannel> usb;
    UsbDeviceInfo info;
};

std::vector<UsbDeviceInfo> g_list;  // as of the last FT_CreateDeviceInfoList
std::set<OpenDevice*> g_open;

std::string SerialOf(const UsbDeviceInfo& d) {
    return d.serial + d.channel;
}

DWORD LocationOf(const UsbDeviceInfo& d) {
    return d.location << 4 | DWORD(d.channel - 'A' + 1);
}

bool IsOpen(const UsbDeviceInfo& d) {
    for (OpenDevice* o : g_open) {
        if (o->info.serial == d.serial && o->info.channel == d.channel &&
            o->info.location == d.location) {
            return true;
        }
    }
    return false;
}

OpenDevice* Find(void* handle) {
    auto* device = static_cast<OpenDevice*>(handle);
    return g_open.count(device) != 0 ? device : nullptr;
}

void CopyText(const std::string& text, void* out, size_t size) {
    if (out == nullptr) {
        return;
    }
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    static_cast<char*>(out)[n] = '\0';
}

}  // namespace

extern "C" {

FtStatus WINAPI FT_CreateDeviceInfoList(DWORD* count) {
    std::string err;
    if (count == nullptr) {
        return kInvalidParameter;
    }
    if (!StandInBoard()->Enumerate(&g_list, &err)) {
        g_list.clear();
        return kIoError;
    }
    *count = DWORD(g_list.size());
    return kOk;
}

FtStatus WINAPI FT_GetDeviceInfoDetail(DWORD index, DWORD* flags, DWORD* type, DWORD* id,
                                       DWORD* location, void* serial, void* description,
                                       void** handle) {
    if (index >= g_list.size()) {
        return kDeviceNotFound;
    }
    const UsbDeviceInfo& d = g_list[index];
    if (flags != nullptr) {
        *flags = kFlagHighSpeed | (IsOpen(d) ? kFlagOpened : 0);
    }
    if (type != nullptr) {
        *type = d.type == 1 ? kType2232H : kTypeOther;
    }
    if (id != nullptr) {
        *id = kVidPid;
    }
    if (location != nullptr) {
        *location = LocationOf(d);
    }
    CopyText(SerialOf(d), serial, 16);
    CopyText(d.description, description, 64);
    if (handle != nullptr) {
        *handle = nullptr;
    }
    return kOk;
}

FtStatus WINAPI FT_OpenEx(void* what, DWORD how, void** handle) {
    if (what == nullptr || handle == nullptr) {
        return kInvalidParameter;
    }
    const UsbDeviceInfo* found = nullptr;
    for (const UsbDeviceInfo& d : g_list) {
        const bool match =
            (how == kOpenBySerialNumber && SerialOf(d) == static_cast<const char*>(what)) ||
            (how == kOpenByDescription && d.description == static_cast<const char*>(what)) ||
            (how == kOpenByLocation && LocationOf(d) == DWORD(reinterpret_cast<uintptr_t>(what)));
        if (match) {
            found = &d;
            break;
        }
    }
    if (found == nullptr) {
        return kDeviceNotFound;
    }
    std::string err;
    auto device = std::make_unique<OpenDevice>();
    device->usb = StandInBoard()->Open(*found, &err);
    if (device->usb == nullptr) {
        return kDeviceNotOpened;
    }
    device->info = *found;
    *handle = device.get();
    g_open.insert(device.release());
    return kOk;
}

FtStatus WINAPI FT_Close(void* handle) {
    OpenDevice* device = Find(handle);
    if (device == nullptr) {
        return kInvalidHandle;
    }
    g_open.erase(device);
    delete device;
    return kOk;
}

FtStatus WINAPI FT_Write(void* handle, void* data, DWORD n, DWORD* written) {
    OpenDevice* device = Find(handle);
    if (device == nullptr) {
        return kInvalidHandle;
    }
    std::string err;
    if (!device->usb->Write(static_cast<const uint8_t*>(data), n, &err)) {
        return kIoError;
    }
    *written = n;
    return kOk;
}

FtStatus WINAPI FT_Read(void* handle, void* data, DWORD n, DWORD* got) {
    OpenDevice* device = Find(handle);
    if (device == nullptr) {
        return kInvalidHandle;
    }
    std::string err;
    if (!device->usb->Read(static_cast<uint8_t*>(data), n, &err)) {
        return kIoError;
    }
    *got = n;
    return kOk;
}

FtStatus WINAPI FT_SetLatencyTimer(void* handle, UCHAR ms) {
    OpenDevice* device = Find(handle);
    std::string err;
    if (device == nullptr) {
        return kInvalidHandle;
    }
    return device->usb->SetLatencyTimer(ms, &err) ? kOk : kIoError;
}

FtStatus WINAPI FT_GetLatencyTimer(void* handle, UCHAR* ms) {
    OpenDevice* device = Find(handle);
    std::string err;
    if (device == nullptr) {
        return kInvalidHandle;
    }
    uint8_t value = 0;
    if (!device->usb->GetLatencyTimer(&value, &err)) {
        return kIoError;
    }
    *ms = value;
    return kOk;
}

// Mode 0 resets the chip's bit mode (the MPSSE engine with it), mode 2
// selects MPSSE; the board knows no other mode.
FtStatus WINAPI FT_SetBitMode(void* handle, UCHAR, UCHAR mode) {
    OpenDevice* device = Find(handle);
    std::string err;
    if (device == nullptr) {
        return kInvalidHandle;
    }
    if (mode == 0x00) {
        return device->usb->ResetMpsse(&err) ? kOk : kIoError;
    }
    return mode == 0x02 ? kOk : kNotSupported;
}

// The board answers at once and keeps no stale bytes: purging, resetting,
// time-outs and transfer sizes change nothing it models.
FtStatus WINAPI FT_Purge(void* handle, ULONG) {
    return Find(handle) != nullptr ? kOk : kInvalidHandle;
}

FtStatus WINAPI FT_ResetDevice(void* handle) {
    return Find(handle) != nullptr ? kOk : kInvalidHandle;
}

FtStatus WINAPI FT_SetTimeouts(void* handle, ULONG, ULONG) {
    return Find(handle) != nullptr ? kOk : kInvalidHandle;
}

// The IN request size: a multiple of 64 bytes from 64 bytes to 64 KiB, as
// FTDI documents it.
FtStatus WINAPI FT_SetUSBParameters(void* handle, ULONG inSize, ULONG) {
    if (Find(handle) == nullptr) {
        return kInvalidHandle;
    }
    return inSize >= 64 && inSize <= 65536 && inSize % 64 == 0 ? kOk : kInvalidParameter;
}

}  // extern "C"
