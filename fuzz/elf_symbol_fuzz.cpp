// Any bytes as the ELF file of `log FILE`: refused with a message, or the
// symbol's value, never a read outside the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "log/elf_symbol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    uint32_t value = 0;
    std::string error;
    if (!FindElfSymbol(file, "wexel_log_cb", &value, &error) && error.empty()) {
        __builtin_trap();  // a refusal always says why
    }
    return 0;
}
