// SHA-256 (FIPS 180-4) of a byte string, for the record of what image went
// into a unit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

std::array<uint8_t, 32> Sha256(const uint8_t* bytes, size_t size);
// The digest as sha256sum prints it: 64 lower-case hex digits.
std::string Sha256Hex(const uint8_t* bytes, size_t size);
