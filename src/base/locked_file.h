// A small host file shared by several processes, held under an exclusive
// lock while this object lives (flock on POSIX, LockFileEx on Windows): the
// unit serial counter and the production record. The platform part is in
// locked_file_posix.cpp and locked_file_windows.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class LockedFile {
public:
    // Opens name for reading and writing (create: made when missing) under
    // SaveHostFile's rule for links, refuses anything but a regular file,
    // and waits for the lock up to waitMs, polling Ctrl-C. Null, and why in
    // words ("No such file or directory", "not a regular file", the link
    // refused, "locked by another process for 30 s", "interrupted by
    // Ctrl-C"), otherwise.
    static std::unique_ptr<LockedFile> Acquire(const char* name, bool create, uint32_t waitMs,
                                               std::string* why);
    ~LockedFile();  // unlocks and closes
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // The whole content, at most limit bytes (more: false, "too large").
    bool ReadAll(std::string* text, size_t limit, std::string* why);
    // The content replaced in place (the lock belongs to this file, so it is
    // rewritten rather than renamed over) and flushed to the disk.
    bool Replace(const std::string& text, std::string* why);
    // text added at the end in one write and flushed; on failure the file is
    // cut back to its old length, so no half line stays.
    bool Append(const std::string& text, std::string* why);

private:
    explicit LockedFile(intptr_t handle) : handle_(handle) {}
    intptr_t handle_;  // the descriptor, or the HANDLE
};
