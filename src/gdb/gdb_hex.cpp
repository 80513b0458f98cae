#include "gdb/gdb_hex.h"

namespace {

constexpr char kDigits[] = "0123456789abcdef";

bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

int HexDigitValue(char c) {
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string WordToHex(uint32_t value) {
    std::string text;
    for (int k = 0; k < 4; ++k) {
        uint8_t b = uint8_t(value >> (8 * k));
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

uint32_t HexToWord(std::string_view text) {
    auto digit = [&](size_t i) { return i < text.size() ? HexDigitValue(text[i]) : -1; };
    uint32_t value = 0;
    for (size_t k = 0; k < 4; ++k) {
        uint8_t b = uint8_t(digit(2 * k) * 16 + digit(2 * k + 1));
        value |= uint32_t(b) << (8 * k);
    }
    return value;
}

uint32_t ParseHexDigits(std::string_view text) {
    uint32_t value = 0;
    for (char c : text) {
        int d = HexDigitValue(c);
        if (d < 0) {
            break;
        }
        value = value * 16 + uint32_t(d);
    }
    return value;
}

size_t HexToBytes(std::string_view text, uint8_t* out) {
    if (text.size() % 2 != 0) {
        return 0;
    }
    const size_t n = text.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        out[i] = uint8_t(HexDigitValue(text[2 * i]) * 16 + HexDigitValue(text[2 * i + 1]));
    }
    out[n] = 0;
    return n;
}

void AppendHexBytes(std::string* out, const uint8_t* bytes, size_t count) {
    const size_t at = out->size();
    out->resize(at + 2 * count);
    char* p = out->data() + at;
    for (size_t i = 0; i < count; ++i) {
        *p++ = kDigits[bytes[i] >> 4];
        *p++ = kDigits[bytes[i] & 15];
    }
}

uint32_t ReadPacketNumber(std::string_view text, size_t* pos) {
    size_t p = *pos;
    while (p < text.size() && IsSpace(text[p])) {
        ++p;
    }
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    if (p + 2 < text.size() && text[p] == '0' && (text[p + 1] == 'x' || text[p + 1] == 'X') &&
        HexDigitValue(text[p + 2]) >= 0) {
        p += 2;
    }
    uint64_t value = 0;
    const size_t first = p;
    for (; p < text.size() && HexDigitValue(text[p]) >= 0; ++p) {
        if (value <= 0xFFFFFFFFu) {
            value = value * 16 + uint64_t(HexDigitValue(text[p]));
        }
    }
    if (p == first) {
        return 0;  // no digits: nothing read, as the standard conversion does
    }
    *pos = p;
    uint32_t result = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(value);
    return negative && value <= 0xFFFFFFFFu ? uint32_t(0u - result) : result;
}
