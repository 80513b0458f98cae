// Host files and system error texts: the platform part of the commands' host
// file helpers (POSIX in host_file_posix.cpp, Windows in host_file_windows.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Result of ReadHostFile.
enum class HostFileResult { kOk, kOpenFailed, kReadFailed };
// Reads a whole host file (at most 4 GiB - 1 bytes). Only regular files are
// read: a pipe or a device would block or never end.
HostFileResult ReadHostFile(const char* name, std::vector<uint8_t>* data);

// Result of SaveHostFile.
enum class HostSaveResult { kSaved, kCreateFailed, kWriteFailed };
// Writes the bytes as the file name. An existing regular file is replaced only
// once every byte of the new one is on disk, so a failed write keeps it; a
// device or a pipe is written in place.
HostSaveResult SaveHostFile(const char* name, const uint8_t* bytes, uint32_t length);

// The calling thread's last system error (errno, or GetLastError on Windows)
// and the system's text for it.
struct SystemError {
    long code = 0;
    std::string text;
};
SystemError LastSystemError();
