#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/host_file.h"
#include "base/windows_error.h"

namespace {

// WriteFile and ReadFile move at most a DWORD at a time; smaller pieces
// keep a slow share responsive.
constexpr DWORD kPiece = 16u << 20;

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }
    bool Close() {
        if (h_ == INVALID_HANDLE_VALUE) {
            return true;
        }
        const bool closed = CloseHandle(h_) != 0;
        h_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE h_;
};

bool WriteAll(HANDLE h, const uint8_t* bytes, uint32_t length) {
    uint64_t done = 0;
    while (done < length) {
        const DWORD piece = static_cast<DWORD>(std::min<uint64_t>(length - done, kPiece));
        DWORD written = 0;
        if (!WriteFile(h, bytes + done, piece, &written, nullptr) || written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/:");
    if (slash == std::string::npos) {
        return ".";
    }
    if (path[slash] == ':') {
        return path.substr(0, slash + 1);  // "C:name" is in C:'s current folder
    }
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// A failed save's result, with the system's text for the last error (taken
// before any clean-up call can change it).
HostSaveResult Failed(HostSaveResult result, HostFileError* why) {
    const DWORD code = GetLastError();
    if (why != nullptr) {
        *why = {WindowsErrorText(code), static_cast<long>(code)};
    }
    SetLastError(code);
    return result;
}

}  // namespace

HostSaveResult SaveHostFile(const char* name, const uint8_t* bytes, uint32_t length,
                            HostFileError* why) {
    // A device (NUL, CON, a COM port) or a pipe is written in place.
    {
        Handle existing(CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (existing.ok() && GetFileType(existing.get()) != FILE_TYPE_DISK) {
            if (!WriteAll(existing.get(), bytes, length) || !existing.Close()) {
                return Failed(HostSaveResult::kWriteFailed, why);
            }
            return HostSaveResult::kSaved;
        }
        const DWORD attributes = GetFileAttributesA(name);
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return Failed(HostSaveResult::kCreateFailed, why);
        }
    }

    // Write a temporary file beside the destination and move it over the old
    // one only once every byte is on disk, so a failed write never destroys it.
    char temp[MAX_PATH + 1];
    if (GetTempFileNameA(FolderOf(name).c_str(), "wxm", 0, temp) == 0) {
        return Failed(HostSaveResult::kCreateFailed, why);
    }
    Handle out(CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr));
    if (!out.ok()) {
        const HostSaveResult result = Failed(HostSaveResult::kCreateFailed, why);
        DeleteFileA(temp);
        return result;
    }
    bool ok = WriteAll(out.get(), bytes, length) && FlushFileBuffers(out.get());
    ok = out.Close() && ok;
    if (!ok) {
        const HostSaveResult result = Failed(HostSaveResult::kWriteFailed, why);
        const DWORD code = GetLastError();
        DeleteFileA(temp);
        SetLastError(code);
        return result;
    }
    if (!MoveFileExA(temp, name, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const HostSaveResult result = Failed(HostSaveResult::kCreateFailed, why);
        const DWORD code = GetLastError();
        DeleteFileA(temp);
        SetLastError(code);
        return result;
    }
    return HostSaveResult::kSaved;
}

std::FILE* OpenRegularFileStream(const char* name, HostFileResult* result, uint64_t* size,
                                 HostFileError* why) {
    *result = HostFileResult::kOpenFailed;
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (why != nullptr) {
            const DWORD code = GetLastError();
            *why = {WindowsErrorText(code), static_cast<long>(code)};
        }
        return nullptr;
    }
    // Only files on disk: a console or a pipe would block or never end.
    LARGE_INTEGER length{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &length) || length.QuadPart < 0) {
        CloseHandle(h);
        *result = HostFileResult::kReadFailed;
        if (why != nullptr) {
            *why = {"not a regular file", 0};
        }
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "rb");
    if (stream == nullptr) {
        _close(fd);  // closes the handle too
        return nullptr;
    }
    *size = static_cast<uint64_t>(length.QuadPart);
    *result = HostFileResult::kOk;
    return stream;
}

HostFileResult ReadHostFile(const char* name, std::vector<uint8_t>* data, HostFileError* why) {
    auto fail = [why](HostFileResult result, const std::string& text, DWORD code = 0) {
        if (why != nullptr) {
            *why = {text, static_cast<long>(code)};
        }
        return result;
    };
    // The system's text for its last error, with its number.
    auto failSystem = [&fail](HostFileResult result) {
        const DWORD code = GetLastError();
        return fail(result, WindowsErrorText(code), code);
    };
    data->clear();
    Handle in(CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in.ok()) {
        return failSystem(HostFileResult::kOpenFailed);
    }
    // Only files on disk: a console or a pipe would block or never end.
    if (GetFileType(in.get()) != FILE_TYPE_DISK) {
        return fail(HostFileResult::kReadFailed, "not a regular file");
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(in.get(), &size)) {
        return failSystem(HostFileResult::kReadFailed);
    }
    if (size.QuadPart < 0 || static_cast<uint64_t>(size.QuadPart) > UINT32_MAX) {
        return fail(HostFileResult::kReadFailed, "4 GiB or more");
    }
    try {
        data->resize(static_cast<size_t>(size.QuadPart));
    } catch (const std::bad_alloc&) {
        data->clear();
        return fail(HostFileResult::kReadFailed, "too large to hold in memory");
    }
    size_t done = 0;
    while (done < data->size()) {
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(data->size() - done, kPiece));
        DWORD got = 0;
        if (!ReadFile(in.get(), data->data() + done, piece, &got, nullptr)) {
            data->clear();
            return failSystem(HostFileResult::kReadFailed);
        }
        if (got == 0) {
            break;  // the file shrank while it was read
        }
        done += got;
    }
    data->resize(done);
    return HostFileResult::kOk;
}

std::FILE* CreateRegularFileStream(const char* name, std::string* why) {
    const DWORD attributes = GetFileAttributesA(name);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *why = "not a regular file";
        return nullptr;
    }
    {
        // What is there already: a device (NUL, CON, a COM port) or a pipe
        // is not opened for writing at all.
        Handle existing(CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (existing.ok() && GetFileType(existing.get()) != FILE_TYPE_DISK) {
            *why = "not a regular file";
            return nullptr;
        }
    }
    std::FILE* stream = std::fopen(name, "wb");
    if (stream == nullptr) {
        *why = "cannot create the file (" + std::string(std::strerror(errno)) + ")";
        return nullptr;
    }
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (GetFileType(h) != FILE_TYPE_DISK) {
        std::fclose(stream);
        *why = "not a regular file";
        return nullptr;
    }
    return stream;
}

bool ResolveHostFileForWrite(const char* name, std::string* path, std::string*) {
    *path = name;
    return true;
}

SystemError LastSystemError() {
    SystemError error;
    const DWORD code = GetLastError();
    error.code = static_cast<long>(code);
    error.text = WindowsErrorText(code);
    return error;
}
