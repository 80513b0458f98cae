#include "log/elf_symbol.h"

#include <cstring>

namespace {
uint32_t Get(const std::vector<uint8_t>& f, uint64_t at, unsigned n) {
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
        v |= uint32_t(f[at + i]) << (8 * i);
    }
    return v;
}
bool Inside(const std::vector<uint8_t>& f, uint64_t at, uint64_t n) {
    return at <= f.size() && n <= f.size() - at;
}
}  // namespace

//   ELF header: +0x20 e_shoff, +0x2E e_shentsize, +0x30 e_shnum
//   section header: +4 sh_type (2: symbol table), +16 sh_offset, +20 sh_size,
//                   +24 sh_link (its string table), +36 sh_entsize
//   symbol: +0 st_name (offset in the string table), +4 st_value
bool FindElfSymbol(const std::vector<uint8_t>& f, const char* name, uint32_t* value,
                   std::string* error) {
    if (f.size() < 52 || std::memcmp(f.data(), "\x7f" "ELF", 4) != 0 || f[4] != 1 || f[5] != 1) {
        *error = "not a 32-bit little-endian ELF file";
        return false;
    }
    const uint32_t shoff = Get(f, 0x20, 4), shentsize = Get(f, 0x2E, 2), shnum = Get(f, 0x30, 2);
    if (shentsize < 40 || !Inside(f, shoff, uint64_t(shentsize) * shnum)) {
        *error = "its section headers lie outside the file";
        return false;
    }
    bool symtab = false;
    for (uint32_t i = 0; i < shnum; ++i) {
        const uint64_t sh = shoff + uint64_t(i) * shentsize;
        if (Get(f, sh + 4, 4) != 2) {
            continue;
        }
        symtab = true;
        const uint32_t off = Get(f, sh + 16, 4), size = Get(f, sh + 20, 4);
        const uint32_t link = Get(f, sh + 24, 4), entsize = Get(f, sh + 36, 4);
        if (entsize < 16 || link >= shnum || !Inside(f, off, size)) {
            continue;
        }
        const uint64_t str = shoff + uint64_t(link) * shentsize;
        const uint32_t stroff = Get(f, str + 16, 4), strsize = Get(f, str + 20, 4);
        if (!Inside(f, stroff, strsize)) {
            continue;
        }
        const size_t len = std::strlen(name);
        for (uint64_t s = off; s + 16 <= uint64_t(off) + size; s += entsize) {
            const uint32_t n = Get(f, s, 4);
            if (n < strsize && strsize - n > len &&
                std::memcmp(&f[stroff + n], name, len + 1) == 0) {
                *value = Get(f, s + 4, 4);
                return true;
            }
        }
    }
    *error = symtab ? std::string("no symbol ") + name + " in its symbol table"
                    : "it has no symbol table";
    return false;
}
