#include "gdb/gdb_packets.h"

#include "base/output.h"
#include "gdb/gdb_hex.h"

std::optional<GdbMemoryRead> ParseMemoryRead(std::string_view packet) {
    size_t pos = 1;
    GdbMemoryRead r{};
    r.address = ReadPacketNumber(packet, &pos);
    if (!CharAt(packet, pos, ',')) {
        return std::nullopt;
    }
    ++pos;
    r.length = ReadPacketNumber(packet, &pos);
    return r;
}

std::optional<GdbMemoryWrite> ParseMemoryWrite(std::string_view packet) {
    size_t pos = 1;
    GdbMemoryWrite w{};
    w.address = ReadPacketNumber(packet, &pos);
    if (!CharAt(packet, pos, ',')) {
        return std::nullopt;
    }
    ++pos;
    w.length = ReadPacketNumber(packet, &pos);
    if (!CharAt(packet, pos, ':')) {
        return std::nullopt;
    }
    w.data = packet.substr(pos + 1);
    return w;
}

std::optional<GdbBreakpoint> ParseBreakpoint(std::string_view packet) {
    size_t pos = 3;  // after "Z", the type digit and ","
    if (packet.size() < 3) {
        return std::nullopt;
    }
    GdbBreakpoint b{};
    b.address = ReadPacketNumber(packet, &pos);
    if (!CharAt(packet, pos, ',')) {
        return std::nullopt;
    }
    ++pos;
    b.kind = ReadPacketNumber(packet, &pos);
    const uint32_t low = b.kind & 0xFF;
    b.mask = low == 0 ? 0xFC : uint8_t(256 - low);
    b.insert = packet[0] == 'Z';
    b.type = packet[1] - '0';
    return b;
}

std::optional<GdbRegisterWrite> ParseRegisterWrite(std::string_view packet) {
    size_t pos = 1;
    GdbRegisterWrite w{};
    w.slot = ReadPacketNumber(packet, &pos);
    if (!CharAt(packet, pos, '=')) {
        return std::nullopt;
    }
    std::string_view digits = packet.substr(pos + 1);
    w.complete = digits.size() >= 8;
    w.value = HexToWord(digits);
    return w;
}

GdbBinary UnescapeBinary(std::string_view data, uint32_t capacity, uint8_t* out, uint32_t* count) {
    uint32_t n = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        uint8_t b = uint8_t(data[i]);
        if (b == 0x7D) {
            if (++i == data.size()) {
                *count = n;
                return GdbBinary::kDanglingEscape;
            }
            b = uint8_t(data[i]) ^ 0x20;
        }
        if (n == capacity) {
            *count = n;
            return GdbBinary::kTooLong;
        }
        out[n++] = b;
    }
    *count = n;
    return GdbBinary::kOk;
}

void GdbTellRefusedData(const char* packet, GdbBinary data, bool short_) {
    const char* why = data == GdbBinary::kDanglingEscape
                          ? "its data ends in an escape byte (0x7d) with nothing after it"
                      : short_ ? "its data is shorter than its length"
                               : "its data is longer than its length";
    OutPrintf("GDB packet %s refused: %s\n", packet, why);
}

bool DecodeHexData(std::string_view data, uint32_t length, uint8_t* out) {
    if (data.size() != 2 * size_t(length)) {
        return false;
    }
    for (uint32_t i = 0; i < length; ++i) {
        int high = HexDigitValue(data[2 * i]);
        int low = HexDigitValue(data[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out[i] = uint8_t(high * 16 + low);
    }
    return true;
}
