// The address of one symbol in a 32-bit little-endian ELF file's symbol
// table, for `log FILE` (the firmware's control block, wexel_log_cb).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// False with *error when the file is not such an ELF file, has no symbol
// table or no symbol of that name; every offset is checked against the file.
bool FindElfSymbol(const std::vector<uint8_t>& file, const char* name, uint32_t* value,
                   std::string* error);
