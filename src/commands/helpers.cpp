#include "commands/helpers.h"

#include <strings.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/output.h"
#include "commands/session.h"
#include "targets/target_list.h"

namespace {

// The standard unsigned conversion with a 32-bit result: leading white space,
// an optional sign, an optional 0x in base 16, digits up to the first other
// character; a minus sign negates modulo 2^32. False when the digits do not
// fit 32 bits: such a number is refused, never clamped. *rest is where the
// digits stopped.
bool ConvertUnsigned32(const char* text, int base, uint32_t* result, const char** rest) {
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
            return false;
        }
    }
    const uint32_t magnitude = static_cast<uint32_t>(value);
    *result = negative ? 0u - magnitude : magnitude;
    *rest = p;
    return true;
}

}  // namespace

std::string Reason(const std::string& why) {
    return why.empty() ? "" : ": " + why;
}

bool ParseNumber(const char* text, uint32_t* value) {
    if (std::strcmp(text, "0") == 0 || std::strcmp(text, "0x0") == 0) {
        *value = 0;
        return true;
    }
    // Decimal first; hexadecimal only when that gives zero. Either way the
    // number must be the whole text: "8000h" or "4k" would otherwise be
    // taken as 8000 and 4, and "0x1000junk" as 0x1000.
    uint32_t v = 0;
    const char* rest = text;
    bool fits = ConvertUnsigned32(text, 10, &v, &rest);
    if (fits && v == 0) {
        fits = ConvertUnsigned32(text, 16, &v, &rest);
    }
    if (!fits || v == 0 || *rest != '\0') {
        OutLine("argument is not valid");
        return false;
    }
    *value = v;
    return true;
}

bool ParseRegister(const char* text, uint32_t* number) {
    // Registers 0-26 by name, in number order.
    static constexpr const char* kNames[] = {
        "r0",  "r1",  "r2",  "r3",  "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "r13",
        "r14", "r15", "cr0", "cr1", "ml", "mh", "er", "lr", "pc", "sr", "ssp", "isp", "usp",
    };
    for (uint32_t n = 0; n < sizeof kNames / sizeof kNames[0]; ++n) {
        if (strcasecmp(text, kNames[n]) == 0) {
            *number = n;
            return true;
        }
    }
    return ParseNumber(text, number);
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

void PrintDetailLines(const char* lines) {
    for (const char* line = lines; *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        const size_t n = end == nullptr ? std::strlen(line) : size_t(end - line);
        OutPrintf("\t\t%.*s\n", int(n), line);
        line += n + (end != nullptr ? 1 : 0);
    }
}

void ArgumentCountError(const char* message, bool standardError) {
    const CommandUsage running = RunningUsage();
    if (standardError) {
        ErrLine(message);
        if (running.usage != nullptr) {
            ErrLine(std::string("usage: ") + running.usage);
        }
        return;
    }
    OutLine(message);
    if (running.usage != nullptr) {
        OutPrintf("usage: %s\n", running.usage);
    }
    if (running.details != nullptr) {
        // Its first line: the arguments in full where the usage line is short
        // of them (help shows the rest).
        const char* end = std::strchr(running.details, '\n');
        OutPrintf("\t\t%.*s\n",
                  int(end == nullptr ? std::strlen(running.details) : size_t(end - running.details)),
                  running.details);
    }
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

void ReportHostFileFailure(std::string line, const char* name, const char* operation,
                           const HostFileError& why) {
    Event e(event::kFailure, std::move(line));
    e.Add("file", name).Add("operation", operation);
    if (!why.text.empty()) {
        e.Add("reason", why.text);
    }
    if (why.code != 0) {
        e.Add("os_error", why.code);
    }
    Report(e);
}

bool WriteHostFile(const char* name, const uint8_t* bytes, uint32_t length) {
    HostFileError why;
    const std::string quoted = "\"" + std::string(name) + "\"";
    switch (SaveHostFile(name, bytes, length, &why)) {
        case HostSaveResult::kSaved:
            OutPrintf("\"%s\" was created\n", name);
            return true;
        case HostSaveResult::kCreateFailed:
            ReportHostFileFailure("Failed to create " + quoted + Reason(why.text) + "\n", name,
                                  "create", why);
            return false;
        case HostSaveResult::kWriteFailed:
            ReportHostFileFailure("Failed to write data to " + quoted + Reason(why.text) + "\n",
                                  name, "write", why);
            return false;
        case HostSaveResult::kLinkRefused:
            ReportHostFileFailure("Failed to create " + quoted + ": " + why.text + "\n", name,
                                  "create", why);
            return false;
    }
    return false;
}

void PrintSystemError(const char* prefix) {
    PrintSystemError(prefix, LastSystemError());
}

void PrintSystemError(const char* prefix, const SystemError& error) {
    OutPrintf("%s failed with error %ld: %s\n", prefix, error.code, error.text.c_str());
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
