/*
 * Holds one file under a LockFileEx lock and reads, rewrites or extends it through the same
 * handle. Acquire polls for the lock and returns an object only when it has it; the destructor
 * unlocks, then closes. Each read and write carries its own offset in an OVERLAPPED, so the file
 * pointer matters only to CutTo, which sets it itself.
 */
#include <windows.h>

#include <chrono>

#include "base/interrupt.h"
#include "base/locked_file.h"
#include "base/windows_error.h"

namespace {

constexpr DWORD kPollMs = 5;

// Reads the thread's last error, so it must run before another API call can replace the code of
// the failure.
bool Failed(std::string* why) {
    *why = WindowsErrorText(GetLastError());
    return false;
}

HANDLE H(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// The 64-bit offset is split into two halves: 0x100000005 gives Offset 5 and OffsetHigh 1. A short
// write goes on after the bytes already written.
bool WriteAllAt(HANDLE h, const std::string& text, uint64_t at) {
    size_t done = 0;
    while (done < text.size()) {
        OVERLAPPED where{};
        where.Offset = DWORD(at + done);
        where.OffsetHigh = DWORD((at + done) >> 32);
        DWORD written = 0;
        if (!WriteFile(h, text.data() + done, DWORD(text.size() - done), &written, &where) ||
            written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

// SetEndOfFile cuts at the file pointer, so the pointer has to be moved first.
bool CutTo(HANDLE h, uint64_t size) {
    LARGE_INTEGER at{};
    at.QuadPart = LONGLONG(size);
    return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

}  // namespace

// Windows has no world-writable sticky folders and links take a privilege
// to make: as for saves, no link rule applies here.
std::unique_ptr<LockedFile> LockedFile::Acquire(const char* name, bool create, uint32_t waitMs,
                                                std::string* why) {
    // Sharing for reading and writing lets a second process open the file and wait at the lock;
    // without it the open itself would fail with a sharing violation.
    HANDLE h =
        CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Failed(why);
        return nullptr;
    }
    // The object closes h on each return from here on. Before the lock is taken its destructor's
    // unlock finds nothing to release, and that result is ignored.
    std::unique_ptr<LockedFile> file(new LockedFile(reinterpret_cast<intptr_t>(h)));
    if (GetFileType(h) != FILE_TYPE_DISK) {
        *why = "not a regular file";
        return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        OVERLAPPED whole{};
        // The range starts at 0 and has the largest length there is, so it also covers bytes
        // appended later.
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                       MAXDWORD, &whole)) {
            return file;
        }
        // These two codes mean that the lock is held elsewhere, so the loop tries again; another
        // error ends the wait at once.
        if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) {
            Failed(why);
            return nullptr;
        }
        if (InterruptRequested()) {
            *why = "interrupted by Ctrl-C while waiting for its lock";
            return nullptr;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            *why = "locked by another process for " + std::to_string(waitMs / 1000) + " s";
            return nullptr;
        }
        Sleep(kPollMs);
    }
}

LockedFile::~LockedFile() {
    // The unlock has to name the very range that Acquire locked: offset 0 and the same two length
    // halves.
    OVERLAPPED whole{};
    UnlockFileEx(H(handle_), 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(H(handle_));
}

bool LockedFile::ReadAll(std::string* text, size_t limit, std::string* why) {
    text->clear();
    char piece[4096];
    for (uint64_t at = 0;;) {
        OVERLAPPED where{};
        where.Offset = DWORD(at);
        where.OffsetHigh = DWORD(at >> 32);
        DWORD n = 0;
        if (!ReadFile(H(handle_), piece, sizeof piece, &n, &where)) {
            // A read with an OVERLAPPED offset at the end of the file fails with this code instead
            // of returning 0 bytes, so it counts as success. An empty file ends here on the first
            // pass.
            if (GetLastError() == ERROR_HANDLE_EOF) {
                return true;
            }
            return Failed(why);
        }
        if (n == 0) {
            return true;
        }
        text->append(piece, n);
        at += n;
        if (text->size() > limit) {
            *why = "too large";
            return false;
        }
    }
}

bool LockedFile::Replace(const std::string& text, std::string* why) {
    const HANDLE h = H(handle_);
    if (!WriteAllAt(h, text, 0) || !CutTo(h, text.size()) || !FlushFileBuffers(h)) {
        return Failed(why);
    }
    return true;
}

bool LockedFile::Append(const std::string& text, std::string* why) {
    const HANDLE h = H(handle_);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size)) {
        return Failed(why);
    }
    if (!WriteAllAt(h, text, uint64_t(size.QuadPart)) || !FlushFileBuffers(h)) {
        // CutTo can overwrite the last error, so the code of the failed write or flush is saved
        // and put back for Failed to read.
        const DWORD code = GetLastError();
        CutTo(h, uint64_t(size.QuadPart));
        SetLastError(code);
        return Failed(why);
    }
    return true;
}
