#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "base/host_file.h"

namespace {

// A failed save's result, with the system's text for the error that caused
// it (taken before any clean-up call can change errno).
HostSaveResult Failed(HostSaveResult result, int error, HostFileError* why) {
    if (why != nullptr) {
        *why = {std::strerror(error), error};
    }
    return result;
}

bool WriteAll(int fd, const uint8_t* bytes, uint32_t length) {
    uint64_t done = 0;
    while (done < length) {
        ssize_t n = ::write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<uint64_t>(n);
    }
    return true;
}

// Writes the file at path in place, as a device or a pipe must be written.
// A link at path is followed only when the kernel must resolve it (follow);
// otherwise path has none left, and one that appeared since is refused. The
// open does not wait: a FIFO that nobody reads fails at once instead of
// blocking the program; the writes then block as usual.
HostSaveResult WriteInPlace(const char* path, bool follow, const uint8_t* bytes, uint32_t length,
                            HostFileError* why) {
    int fd = ::open(
        path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW),
        0666);
    if (fd < 0) {
        return Failed(HostSaveResult::kCreateFailed, errno, why);
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    const bool written = WriteAll(fd, bytes, length);
    const int writeError = errno;
    if (::close(fd) != 0 || !written) {
        return Failed(HostSaveResult::kWriteFailed, written ? errno : writeError, why);
    }
    return HostSaveResult::kSaved;
}

// The kernel's rule for following a symbolic link (fs.protected_symlinks):
// in a world-writable sticky folder such as /tmp, only a link that belongs
// to the user who follows it or to the folder's owner. Anyone may plant a
// link there, and following it would write wherever its owner chose.
bool MayFollow(const struct stat& link, const std::string& folder) {
    struct stat f {};
    if (::stat(folder.c_str(), &f) != 0) {
        return true;  // the save fails on its own
    }
    const bool shared = (f.st_mode & S_ISVTX) != 0 && (f.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == ::geteuid() || link.st_uid == f.st_uid;
}

// The whole text of a link (those under /proc report a size of 0).
bool ReadLink(const std::string& path, std::string* target) {
    for (size_t size = 256; size <= 65536; size *= 2) {
        target->resize(size);
        const ssize_t n = ::readlink(path.c_str(), target->data(), size);
        if (n < 0) {
            return false;
        }
        if (static_cast<size_t>(n) < size) {
            target->resize(static_cast<size_t>(n));
            return true;
        }
    }
    errno = ENAMETOOLONG;
    return false;
}

// Where a save of a name goes once its links are resolved.
struct SavePath {
    std::string path;
    // The last link on the way is one only the kernel can follow: /proc's
    // links to an open pipe or socket ("pipe:[1234]", as /dev/stdout leads).
    bool kernelFollows = false;
};

// The path a save of name writes: absolute, with every symbolic link on the
// way resolved here (each under MayFollow), so that what is written is never
// reached through a link the rule refuses; a missing last part (a file to
// create, also through a dangling link) is kept as it is. False with why set
// when a link is refused, with why empty (and errno saying why) when the path
// cannot be resolved.
bool ResolveForSave(const char* name, SavePath* resolved, std::string* why) {
    std::string pending = name;
    std::string path;
    if (pending.empty() || pending[0] != '/') {
        char* cwd = ::getcwd(nullptr, 0);
        if (cwd == nullptr) {
            return false;
        }
        path = cwd;
        std::free(cwd);
    }
    int links = 0;
    while (!pending.empty()) {
        const size_t slash = pending.find('/');
        const std::string part = pending.substr(0, slash);
        pending = slash == std::string::npos ? "" : pending.substr(slash + 1);
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            path.resize(path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
            continue;
        }
        const std::string next = path + "/" + part;
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            path = next;  // a missing part fails the save later, unless it is the file itself
            continue;
        }
        const std::string folder = path.empty() ? "/" : path;
        if (!MayFollow(st, folder)) {
            *why = "not following the link " + next + " of uid " + std::to_string(st.st_uid) +
                   " in the world-writable sticky folder " + folder;
            return false;
        }
        std::string target;
        if (++links > 40) {
            errno = ELOOP;  // as the kernel gives up on a loop
            return false;
        }
        if (!ReadLink(next, &target)) {
            return false;  // changed meanwhile
        }
        struct stat there {};
        if (folder.rfind("/proc/", 0) == 0 && !target.empty() && target[0] != '/' &&
            ::lstat((folder + "/" + target).c_str(), &there) != 0) {
            resolved->path = pending.empty() ? next : next + "/" + pending;
            resolved->kernelFollows = true;
            return true;
        }
        if (!target.empty() && target[0] == '/') {
            path.clear();
        }
        pending = pending.empty() ? target : target + "/" + pending;
    }
    resolved->path = path.empty() ? "/" : path;
    return true;
}

}  // namespace

HostSaveResult SaveHostFile(const char* name, const uint8_t* bytes, uint32_t length,
                            HostFileError* why) {
    SavePath save;
    std::string refusal;
    if (!ResolveForSave(name, &save, &refusal)) {
        if (refusal.empty()) {
            return Failed(HostSaveResult::kCreateFailed, errno, why);
        }
        if (why != nullptr) {
            *why = {refusal, 0};
        }
        return HostSaveResult::kLinkRefused;
    }
    const std::string& path = save.path;
    struct stat existing {};
    const bool exists = (save.kernelFollows ? ::stat(path.c_str(), &existing)
                                            : ::lstat(path.c_str(), &existing)) == 0;
    if (save.kernelFollows || (exists && !S_ISREG(existing.st_mode))) {
        return WriteInPlace(path.c_str(), save.kernelFollows, bytes, length, why);
    }
    if (exists && ::access(path.c_str(), W_OK) != 0) {
        return Failed(HostSaveResult::kCreateFailed, errno, why);
    }

    // Write a temporary file beside the destination and rename it over the
    // old one only once every byte is on disk, so a failed write never
    // destroys it. The rename replaces the name itself, never a link that
    // appeared there meanwhile.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return Failed(HostSaveResult::kCreateFailed, errno, why);
    }
    mode_t mode;
    if (exists) {
        mode = existing.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    bool ok = WriteAll(fd, bytes, length) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return Failed(HostSaveResult::kWriteFailed, error, why);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = errno;
        ::unlink(temp.c_str());
        return Failed(HostSaveResult::kCreateFailed, error, why);
    }
    return HostSaveResult::kSaved;
}

std::FILE* CreateRegularFileStream(const char* name, std::string* why) {
    SavePath save;
    if (!ResolveForSave(name, &save, why)) {
        if (why->empty()) {
            *why = "cannot create the file (" + std::string(std::strerror(errno)) + ")";
        }
        return nullptr;
    }
    const std::string& path = save.path;
    struct stat st {};
    if (save.kernelFollows || (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))) {
        *why = "not a regular file";
        return nullptr;
    }
    // Without waiting: a FIFO made since would otherwise block the open.
    int fd = ::open(path.c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0666);
    if (fd < 0) {
        *why = "cannot create the file (" + std::string(std::strerror(errno)) + ")";
        return nullptr;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *why = "not a regular file";
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    std::FILE* stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
        *why = "cannot create the file (" + std::string(std::strerror(errno)) + ")";
        ::close(fd);
    }
    return stream;
}

bool ResolveHostFileForWrite(const char* name, std::string* path, std::string* why) {
    SavePath save;
    why->clear();
    if (!ResolveForSave(name, &save, why)) {
        if (why->empty()) {
            *why = std::strerror(errno);
        }
        return false;
    }
    if (save.kernelFollows) {
        *why = "not a regular file";
        return false;
    }
    *path = save.path;
    return true;
}

SystemError LastSystemError() {
    SystemError error;
    error.code = errno;
    error.text = std::strerror(errno);
    return error;
}

std::FILE* OpenRegularFileStream(const char* name, HostFileResult* result, uint64_t* size,
                                 HostFileError* why) {
    auto fail = [result, why](HostFileResult r, HostFileError error) -> std::FILE* {
        *result = r;
        if (why != nullptr) {
            *why = std::move(error);
        }
        return nullptr;
    };
    struct stat st {};
    *result = HostFileResult::kOpenFailed;
    if (::stat(name, &st) != 0) {
        return fail(HostFileResult::kOpenFailed, {std::strerror(errno), errno});
    }
    if (!S_ISREG(st.st_mode)) {
        return fail(HostFileResult::kReadFailed, {"not a regular file", 0});
    }
    // As ReadHostFile: the open must not wait on a FIFO put there since.
    int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return fail(HostFileResult::kOpenFailed, {std::strerror(errno), errno});
    }
    std::FILE* stream = nullptr;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (stream = ::fdopen(fd, "rb")) == nullptr) {
        ::close(fd);
        return fail(HostFileResult::kReadFailed, {"not a regular file", 0});
    }
    *size = static_cast<uint64_t>(st.st_size);
    *result = HostFileResult::kOk;
    return stream;
}

HostFileResult ReadHostFile(const char* name, std::vector<uint8_t>* data, HostFileError* why) {
    auto fail = [why](HostFileResult result, const std::string& text, int code = 0) {
        if (why != nullptr) {
            *why = {text, code};
        }
        return result;
    };
    // A FIFO or a device would block the open, or never end: only regular
    // files are read, checked before the open and again on what was opened.
    struct stat st {};
    if (::stat(name, &st) != 0) {
        return fail(HostFileResult::kOpenFailed, std::strerror(errno), errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return fail(HostFileResult::kReadFailed, "not a regular file");
    }
    int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return fail(HostFileResult::kOpenFailed, std::strerror(errno), errno);
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(HostFileResult::kReadFailed, "not a regular file");
    }
    // Read to the end rather than trusting the size: files under /proc say 0.
    constexpr uint64_t kLimit = std::numeric_limits<uint32_t>::max();
    const char* tooLarge = "4 GiB or more";
    data->clear();
    size_t done = 0;
    for (;;) {
        if (done == data->size()) {
            uint64_t want = std::max<uint64_t>(static_cast<uint64_t>(st.st_size) + 1,
                                               std::max<size_t>(2 * done, 4096));
            want = std::min(want, kLimit + 1);
            if (done > kLimit) {
                ::close(fd);
                return fail(HostFileResult::kReadFailed, tooLarge);
            }
            try {
                data->resize(static_cast<size_t>(want));
            } catch (const std::bad_alloc&) {
                ::close(fd);
                data->clear();
                return fail(HostFileResult::kReadFailed, "too large to hold in memory");
            }
        }
        ssize_t n = ::read(fd, data->data() + done, data->size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            data->clear();
            return fail(HostFileResult::kReadFailed, std::strerror(error), error);
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (done > kLimit) {
        data->clear();
        return fail(HostFileResult::kReadFailed, tooLarge);
    }
    data->resize(done);
    return HostFileResult::kOk;
}
