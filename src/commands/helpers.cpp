#include "commands/helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/output.h"
#include "targets/target_list.h"

namespace {

// The standard unsigned conversion with a 32-bit result: leading white space,
// an optional sign, an optional 0x in base 16, digits up to the first other
// character. Overflow gives 0xFFFFFFFF; a minus sign negates modulo 2^32.
uint32_t ConvertUnsigned32(const char* text, int base) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(p[2]))) {
        p += 2;
    }
    uint64_t value = 0;
    bool overflow = false;
    for (;; ++p) {
        int digit;
        char c = *p;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            break;
        }
        value = value * base + digit;
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull;
        }
    }
    if (overflow) {
        return 0xFFFFFFFFu;
    }
    uint32_t result = static_cast<uint32_t>(value);
    return negative ? 0u - result : result;
}

}  // namespace

bool ParseNumber(const char* text, uint32_t* value) {
    if (std::strcmp(text, "0") == 0 || std::strcmp(text, "0x0") == 0) {
        *value = 0;
        return true;
    }
    uint32_t v = ConvertUnsigned32(text, 10);
    if (v == 0) {
        v = ConvertUnsigned32(text, 16);
    }
    if (v == 0) {
        OutLine("argument is not valid");
        return false;
    }
    *value = v;
    return true;
}

bool ParseAddressAndSize(char* const* args, uint32_t* address, uint32_t* size) {
    if (!ParseNumber(args[0], address)) {
        return false;
    }
    if (args[1] == nullptr) {
        *size = 1;
        return true;
    }
    return ParseNumber(args[1], size);
}

bool RequireTarget() {
    if (CurrentTarget() != nullptr) {
        return true;
    }
    OutLine("Not Set Target yet");
    return false;
}

void HexDump(uint32_t address, const uint8_t* bytes, uint32_t length) {
    std::string out = "         ";
    char cell[16];
    for (int n = 0; n < 16; ++n) {
        std::snprintf(cell, sizeof cell, " %X ", n);
        out += cell;
    }
    out += '\n';
    uint32_t i = 0;
    while (i < length) {
        uint32_t rowAddress = (address + i) & ~0xFu;
        std::snprintf(cell, sizeof cell, "%08X:", rowAddress);
        out += cell;
        uint32_t column = (address + i) % 16;
        out.append(3 * column, ' ');
        do {
            std::snprintf(cell, sizeof cell, "%02X ", bytes[i]);
            out += cell;
            ++i;
            ++column;
        } while (i < length && column < 16);
        out += '\n';
        // Large dumps go out in pieces so memory stays flat.
        if (out.size() > 64 * 1024) {
            OutText(out);
            out.clear();
        }
    }
    OutText(out);
}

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

}  // namespace

namespace {

// Writes the file at path in place (created if missing), as a device or a
// pipe must be written. The open does not wait: a FIFO that nobody reads
// fails at once instead of blocking the program; the writes then block as
// usual.
bool WriteInPlace(const char* name, const char* path, const uint8_t* bytes, uint32_t length) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        OutPrintf("Failed to create \"%s\"\n", name);
        return false;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    bool ok = WriteAll(fd, bytes, length);
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        OutPrintf("Failed to write data to \"%s\"\n", name);
        return false;
    }
    OutPrintf("\"%s\" was created\n", name);
    return true;
}

}  // namespace

bool WriteHostFile(const char* name, const uint8_t* bytes, uint32_t length) {
    struct stat existing {};
    const bool exists = ::stat(name, &existing) == 0;  // follows a symbolic link
    if (!exists) {
        struct stat link {};
        if (::lstat(name, &link) == 0) {
            // A link to a file that does not exist yet: create that file.
            return WriteInPlace(name, name, bytes, length);
        }
    } else if (!S_ISREG(existing.st_mode)) {
        return WriteInPlace(name, name, bytes, length);
    }

    // Replace the file a link points to, not the link.
    std::string path = name;
    if (exists) {
        if (char* real = ::realpath(name, nullptr)) {
            path = real;
            std::free(real);
        }
        if (::access(path.c_str(), W_OK) != 0) {
            OutPrintf("Failed to create \"%s\"\n", name);
            return false;
        }
    }

    // Write a temporary file beside the destination and rename it over the
    // old one only once every byte is on disk, so a failed write never
    // destroys it.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        OutPrintf("Failed to create \"%s\"\n", name);
        return false;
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
        OutPrintf("Failed to write data to \"%s\"\n", name);
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        OutPrintf("Failed to create \"%s\"\n", name);
        return false;
    }
    OutPrintf("\"%s\" was created\n", name);
    return true;
}

void PrintSystemError(const char* prefix) {
    int code = errno;
    OutPrintf("%s failed with error %d: %s\n", prefix, code, std::strerror(code));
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

TimingValues& Timing() {
    static TimingValues values;
    return values;
}

int64_t ReadCounter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t CounterFrequency() {
    return 1000000000;
}

void PrintElapsed() {
    TimingValues& t = Timing();
    int64_t now = ReadCounter();
    t.elapsed = static_cast<double>(now - t.startCount) / static_cast<double>(t.frequency);
    OutPrintf("%s time:%fms\n", "flash programming", t.elapsed * 1000.0);
}
