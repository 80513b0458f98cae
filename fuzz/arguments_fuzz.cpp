// The argument helpers every command uses: ParseNumber, ParseAddressAndSize,
// the transfer-size and range checks, and the hex dump of read commands.
// Beyond memory safety it checks what callers rely on.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "commands/buffers.h"
#include "commands/helpers.h"
#include "fuzz/fuzz_support.h"

namespace {

// White space, a sign, then decimal digits only, or hex digits only (after
// an optional 0x): the texts ParseNumber may take whole.
bool WholeNumber(const char* p) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    if (*p == '+' || *p == '-') {
        ++p;
    }
    const char* digits = p;
    while (*p >= '0' && *p <= '9') {
        ++p;
    }
    if (*p == '\0' && p != digits) {
        return true;
    }
    p = digits;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
    }
    const char* hex = p;
    while (std::isxdigit(static_cast<unsigned char>(*p))) {
        ++p;
    }
    return *p == '\0' && p != hex;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SetUpProcess();
    // The whole input as one token (up to a NUL, as a C string ends).
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* token = text.c_str();
    uint32_t value = 0xA5A5A5A5u;
    if (ParseNumber(token, &value)) {
        const bool zeroText = std::strcmp(token, "0") == 0 || std::strcmp(token, "0x0") == 0;
        fuzz::Check(value != 0 || zeroText, "ParseNumber gave 0 for a text other than 0 and 0x0");
        fuzz::Check(zeroText || WholeNumber(token),
                    "ParseNumber took a text with characters after its number");
    } else {
        fuzz::Check(value == 0xA5A5A5A5u, "ParseNumber changed the value on failure");
    }

    // The input split at the first blank as an address and an optional size.
    std::string words = text;
    char* args[3] = {words.data(), nullptr, nullptr};
    if (char* blank = std::strchr(words.data(), ' ')) {
        *blank = '\0';
        args[1] = blank + 1;
    }
    uint32_t address = 0, count = 0;
    if (ParseAddressAndSize(args, &address, &count)) {
        fuzz::Check(args[1] != nullptr || count == 1, "a missing size is not 1");
        uint32_t again = 0;
        fuzz::Check(ParseNumber(args[0], &again) && again == address, "address differs from ParseNumber");
        for (uint32_t width : {1u, 2u, 4u}) {
            uint32_t bytes = 0;
            const bool fits = TransferBytes(count, width, &bytes);
            fuzz::Check(fits == (uint64_t(count) * width <= 0xFFFFFFFFull), "TransferBytes bound");
            if (fits) {
                fuzz::Check(bytes == count * width, "TransferBytes value");
                fuzz::Check(RangeFits(address, bytes) == (uint64_t(address) + bytes <= 0x100000000ull),
                      "RangeFits bound");
            }
        }
    }

    // The raw bytes as a dump at an address the first four give.
    uint32_t dumpAddress = 0;
    if (size >= 4) {
        std::memcpy(&dumpAddress, data, 4);
    }
    HexDump(dumpAddress, data, static_cast<uint32_t>(size));
    return 0;
}
