/*
 * Takes an exclusive flock on one open file and then reads, rewrites or extends it through that
 * descriptor. Acquire hands out an object only once the lock is held, and the destructor gives it
 * up by closing. Reads and writes pass explicit offsets, so the descriptor's file position plays
 * no part and the methods may follow one another in any order. A failure leaves its reason in
 * *why, mostly the text of errno.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/host_file.h"
#include "base/interrupt.h"
#include "base/locked_file.h"

namespace {

constexpr uint32_t kPollMs = 5;

bool Failed(std::string* why, int error) {
    *why = std::strerror(error);
    return false;
}

// A pwrite may take only part of the text, so each round goes on at at + done. A return of 0 sets
// no errno, hence EIO, because the callers turn errno into words.
bool WriteAllAt(int fd, const std::string& text, off_t at) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, at + off_t(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        done += size_t(n);
    }
    return true;
}

}  // namespace

std::unique_ptr<LockedFile> LockedFile::Acquire(const char* name, bool create, uint32_t waitMs,
                                                std::string* why) {
    std::string path;
    if (!ResolveHostFileForWrite(name, &path, why)) {
        return nullptr;
    }
    // Without waiting on a FIFO put there; never through a link that
    // appeared since the path was resolved.
    const int fd = ::open(
        path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | (create ? O_CREAT : 0), 0666);
    if (fd < 0) {
        Failed(why, errno);
        return nullptr;
    }
    // From here the object owns fd, so each early return below closes it.
    std::unique_ptr<LockedFile> file(new LockedFile(fd));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = "not a regular file";
        return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    // The lock is asked for without blocking, so that the deadline and Ctrl-C are looked at
    // between tries. The first try comes before either check: with waitMs 0 a free lock is still
    // taken.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            Failed(why, errno);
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
        ::usleep(kPollMs * 1000);
    }
    return file;
}

LockedFile::~LockedFile() {
    ::close(int(handle_));  // releases the lock
}

bool LockedFile::ReadAll(std::string* text, size_t limit, std::string* why) {
    const int fd = int(handle_);
    text->clear();
    char piece[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, piece, sizeof piece, at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return Failed(why, errno);
        }
        if (n == 0) {
            return true;
        }
        text->append(piece, size_t(n));
        at += n;
        // Checked after the piece is added: exactly limit bytes pass, and on failure text holds
        // what was read so far.
        if (text->size() > limit) {
            *why = "too large";
            return false;
        }
    }
}

bool LockedFile::Replace(const std::string& text, std::string* why) {
    const int fd = int(handle_);
    // Writing 10 bytes over 25 leaves the old bytes 10 to 24 in place until ftruncate cuts them
    // off. The chain stops at the first failure, so errno still belongs to it.
    if (!WriteAllAt(fd, text, 0) || ::ftruncate(fd, off_t(text.size())) != 0 || ::fsync(fd) != 0) {
        return Failed(why, errno);
    }
    return true;
}

bool LockedFile::Append(const std::string& text, std::string* why) {
    const int fd = int(handle_);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return Failed(why, errno);
    }
    if (!WriteAllAt(fd, text, st.st_size) || ::fsync(fd) != 0) {
        // Kept aside because the ftruncate and fsync that undo the write can change errno.
        const int error = errno;
        if (::ftruncate(fd, st.st_size) == 0) {
            ::fsync(fd);
        }
        return Failed(why, error);
    }
    return true;
}
