// What tests write and read on a debugger's connection: "$text#cc" frames
// and stop replies compared without the registers they carry.
#pragma once

#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>

// "$" text "#" and the two lower-case hex digits of the byte sum mod 256.
inline std::string Frame(const std::string& text) {
    uint8_t sum = 0;
    for (char c : text) {
        sum = uint8_t(sum + uint8_t(c));
    }
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", sum);
    return "$" + text + "#" + digits;
}

// A stop reply without the registers it carries ("NN:VVVVVVVV;" pairs).
inline std::string WithoutRegisters(const std::string& reply) {
    if (reply.empty() || reply[0] != 'T') {
        return reply;
    }
    static const std::regex pair("[0-9a-f]{2}:[0-9a-fx]{8};");
    return std::regex_replace(reply, pair, "");
}
