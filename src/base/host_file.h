// Host files and system error texts: the platform part of the commands' host
// file helpers (POSIX in host_file_posix.cpp, Windows in host_file_windows.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Why a host file failed: the system's text for its error, or the
// program's own words ("not a regular file"), and the system's number for
// the error (errno; Windows: GetLastError) when one caused it, else 0.
struct HostFileError {
    std::string text;
    long code = 0;
};

// Result of ReadHostFile.
enum class HostFileResult { kOk, kOpenFailed, kReadFailed };
// Reads a whole host file (at most 4 GiB - 1 bytes). Only regular files are
// read: a pipe or a device would block or never end. On failure why (if
// given) says why: the system's text, or "not a regular file", "4 GiB or
// more", "too large to hold in memory".
HostFileResult ReadHostFile(const char* name, std::vector<uint8_t>* data,
                            HostFileError* why = nullptr);

// Opens a regular host file for reading as a binary stream, for a file read
// in pieces rather than whole (an SVF file may be gigabytes). *size gets its
// size in bytes at the open. Null with *result kOpenFailed (no such file,
// no access) or kReadFailed (not a regular file: a pipe or a device would
// block or never end), and why (if given) as ReadHostFile's.
std::FILE* OpenRegularFileStream(const char* name, HostFileResult* result, uint64_t* size,
                                 HostFileError* why = nullptr);

// Result of SaveHostFile.
enum class HostSaveResult { kSaved, kCreateFailed, kWriteFailed, kLinkRefused };
// Writes the bytes as the file name. An existing regular file is replaced only
// once every byte of the new one is on disk, so a failed write keeps it; a
// device or a pipe is written in place. A symbolic link on the way is
// followed as the kernel's protected_symlinks rule allows: one in a
// world-writable sticky folder (/tmp) only when it belongs to this user or
// to the folder's owner; otherwise nothing is written or created, and why
// (if given) says which link (kLinkRefused). After another failure why is the
// system's text for its error ("No such file or directory"). Windows has no such folders and
// links take a privilege to make: there the rule is not applied, and the
// closing rename replaces the name's own entry, so a link of that name is
// replaced by the file rather than written through.
HostSaveResult SaveHostFile(const char* name, const uint8_t* bytes, uint32_t length,
                            HostFileError* why = nullptr);

// Opens name as a binary stream written from its start (created, or emptied)
// when it is a regular file or none exists yet, under SaveHostFile's rule
// for links; a device, a pipe or a folder is refused before anything waits
// on it. Null, and why in words ("not a regular file", "cannot create the
// file (reason)", the link refused), otherwise.
std::FILE* CreateRegularFileStream(const char* name, std::string* why);

// The path a write of name reaches once the links on the way are resolved
// under SaveHostFile's rule (Windows: name itself). False, and why (the link
// refused, "not a regular file" for a link to an open pipe, or the system's
// text), when it cannot be reached so.
bool ResolveHostFileForWrite(const char* name, std::string* path, std::string* why);

// The calling thread's last system error (errno, or GetLastError on Windows)
// and the system's text for it.
struct SystemError {
    long code = 0;
    std::string text;
};
SystemError LastSystemError();
