#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "base/host_file.h"

namespace {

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

// Writes the file at path in place (created if missing), as a device or a
// pipe must be written. The open does not wait: a FIFO that nobody reads
// fails at once instead of blocking the program; the writes then block as
// usual.
HostSaveResult WriteInPlace(const char* path, const uint8_t* bytes, uint32_t length) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        return HostSaveResult::kCreateFailed;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    bool ok = WriteAll(fd, bytes, length);
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        return HostSaveResult::kWriteFailed;
    }
    return HostSaveResult::kSaved;
}

}  // namespace

HostSaveResult SaveHostFile(const char* name, const uint8_t* bytes, uint32_t length) {
    struct stat existing {};
    const bool exists = ::stat(name, &existing) == 0;  // follows a symbolic link
    if (!exists) {
        struct stat link {};
        if (::lstat(name, &link) == 0) {
            // A link to a file that does not exist yet: create that file.
            return WriteInPlace(name, bytes, length);
        }
    } else if (!S_ISREG(existing.st_mode)) {
        return WriteInPlace(name, bytes, length);
    }

    // Replace the file a link points to, not the link.
    std::string path = name;
    if (exists) {
        if (char* real = ::realpath(name, nullptr)) {
            path = real;
            std::free(real);
        }
        if (::access(path.c_str(), W_OK) != 0) {
            return HostSaveResult::kCreateFailed;
        }
    }

    // Write a temporary file beside the destination and rename it over the
    // old one only once every byte is on disk, so a failed write never
    // destroys it.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return HostSaveResult::kCreateFailed;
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
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        return HostSaveResult::kWriteFailed;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return HostSaveResult::kCreateFailed;
    }
    return HostSaveResult::kSaved;
}

SystemError LastSystemError() {
    SystemError error;
    error.code = errno;
    error.text = std::strerror(errno);
    return error;
}

HostFileResult ReadHostFile(const char* name, std::vector<uint8_t>* data) {
    // A FIFO or a device would block the open, or never end: only regular
    // files are read, checked before the open and again on what was opened.
    struct stat st {};
    if (::stat(name, &st) != 0) {
        return HostFileResult::kOpenFailed;
    }
    if (!S_ISREG(st.st_mode)) {
        return HostFileResult::kReadFailed;
    }
    int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return HostFileResult::kOpenFailed;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return HostFileResult::kReadFailed;
    }
    // Read to the end rather than trusting the size: files under /proc say 0.
    constexpr uint64_t kLimit = std::numeric_limits<uint32_t>::max();
    data->clear();
    size_t done = 0;
    for (;;) {
        if (done == data->size()) {
            uint64_t want = std::max<uint64_t>(static_cast<uint64_t>(st.st_size) + 1,
                                               std::max<size_t>(2 * done, 4096));
            want = std::min(want, kLimit + 1);
            if (done > kLimit) {
                ::close(fd);
                return HostFileResult::kReadFailed;  // 4 GiB or more
            }
            try {
                data->resize(static_cast<size_t>(want));
            } catch (const std::bad_alloc&) {
                ::close(fd);
                data->clear();
                return HostFileResult::kReadFailed;
            }
        }
        ssize_t n = ::read(fd, data->data() + done, data->size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            data->clear();
            return HostFileResult::kReadFailed;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (done > kLimit) {
        data->clear();
        return HostFileResult::kReadFailed;
    }
    data->resize(done);
    return HostFileResult::kOk;
}
