// ELF32 little-endian executables: the PT_LOAD program headers, each one's
// file bytes at its physical (load) address, and the zero-filled rest of its
// memory size as a fill region. Sections and symbols are not looked at.
//
//   ELF header (52 bytes)          program header (32 bytes each)
//   0   7f 'E' 'L' 'F'              0   p_type      (1 = PT_LOAD)
//   4   class (1 = 32-bit)          4   p_offset    file offset of its bytes
//   5   data (1 = little-endian)    8   p_vaddr
//   28  e_phoff                     12  p_paddr     where it is loaded
//   42  e_phentsize                 16  p_filesz
//   44  e_phnum (0xffff: PN_XNUM)   20  p_memsz     >= p_filesz
#include <algorithm>
#include <cinttypes>

#include "image/image.h"

namespace {

constexpr size_t kHeaderSize = 52;
constexpr size_t kProgramHeaderSize = 32;
constexpr uint32_t kLoad = 1;
constexpr uint16_t kManyHeaders = 0xFFFF;  // PN_XNUM: the count lives elsewhere
constexpr uint64_t k4GiB = 0x100000000ull;

uint32_t Read16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t Read32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Tail {
    uint32_t address;
    uint32_t size;
};

// The parts of the tails that no segment's bytes and no earlier tail cover,
// added to the sorted regions as fill regions.
void AddTails(std::vector<Tail> tails, std::vector<ImageRegion>* regions) {
    std::sort(tails.begin(), tails.end(),
              [](const Tail& a, const Tail& b) { return a.address < b.address; });
    std::vector<ImageRegion> fills;
    uint64_t covered = 0;  // tails sorted by start: everything below this is taken
    for (const Tail& tail : tails) {
        uint64_t at = std::max<uint64_t>(tail.address, covered);
        const uint64_t end = uint64_t(tail.address) + tail.size;
        for (const ImageRegion& r : *regions) {
            if (at >= end) {
                break;
            }
            if (r.end() <= at) {
                continue;
            }
            if (r.address > at) {
                const uint64_t stop = std::min<uint64_t>(r.address, end);
                fills.push_back({uint32_t(at), uint32_t(stop - at), {}, true});
            }
            at = std::max(at, r.end());
        }
        if (at < end) {
            fills.push_back({uint32_t(at), uint32_t(end - at), {}, true});
        }
        covered = std::max(covered, end);
    }
    std::vector<ImageRegion> all;
    std::merge(std::make_move_iterator(regions->begin()), std::make_move_iterator(regions->end()),
               std::make_move_iterator(fills.begin()), std::make_move_iterator(fills.end()),
               std::back_inserter(all),
               [](const ImageRegion& a, const ImageRegion& b) { return a.address < b.address; });
    regions->clear();
    for (ImageRegion& r : all) {
        if (!regions->empty() && regions->back().fill && r.fill &&
            regions->back().end() == r.address) {
            regions->back().size += r.size;
        } else {
            regions->push_back(std::move(r));
        }
    }
}

}  // namespace

bool ReadElfImage(const uint8_t* data, size_t size, LoadedImage* image, std::string* error) {
    if (size < kHeaderSize) {
        return ImageFail(error, "offset", size, "the file ends inside the 52-byte ELF header");
    }
    if (data[4] != 1 || data[5] != 1) {
        return ImageFail(error, "offset", 4,
                         "only 32-bit little-endian ELF files can be loaded (class %u, data %u)",
                         data[4], data[5]);
    }
    const uint32_t phoff = Read32(data + 28);
    const uint32_t phentsize = Read16(data + 42);
    const uint32_t phnum = Read16(data + 44);
    if (phnum == kManyHeaders) {
        return ImageFail(error, "offset", 44, "more than 65534 program headers");
    }
    if (phnum != 0 && phentsize < kProgramHeaderSize) {
        return ImageFail(error, "offset", 42, "program headers of %u bytes, fewer than 32",
                         phentsize);
    }
    if (uint64_t(phoff) + uint64_t(phnum) * phentsize > size) {
        return ImageFail(error, "offset", 28,
                         "the program header table (%u at 0x%x) runs past the end of the file",
                         phnum, phoff);
    }
    ImageBuilder builder("offset");
    std::vector<Tail> tails;
    unsigned loads = 0;
    // Segments may name the same file bytes; many of them doing so would
    // make a small file a huge image. No linker writes that: the segments'
    // file bytes together may not exceed the file.
    uint64_t fileBytes = 0;
    for (uint32_t i = 0; i < phnum; ++i) {
        const uint64_t at = uint64_t(phoff) + uint64_t(i) * phentsize;
        const uint8_t* ph = data + at;
        if (Read32(ph) != kLoad) {
            continue;
        }
        ++loads;
        const uint32_t offset = Read32(ph + 4);
        const uint32_t paddr = Read32(ph + 12);
        const uint32_t filesz = Read32(ph + 16);
        const uint32_t memsz = Read32(ph + 20);
        if (filesz > memsz) {
            return ImageFail(error, "offset", at,
                             "segment %u has more file bytes (0x%x) than memory bytes (0x%x)", i,
                             filesz, memsz);
        }
        if (uint64_t(offset) + filesz > size) {
            return ImageFail(error, "offset", at,
                             "segment %u's 0x%x bytes at file offset 0x%x run past the end of the "
                             "file",
                             i, filesz, offset);
        }
        fileBytes += filesz;
        if (fileBytes > size) {
            return ImageFail(error, "offset", at,
                             "segment %u brings the segments' file bytes to 0x%" PRIx64
                             ", more than the file's 0x%zx: segments share file bytes",
                             i, fileBytes, size);
        }
        if (uint64_t(paddr) + memsz > k4GiB) {
            return ImageFail(error, "offset", at,
                             "segment %u at 0x%08x (0x%x bytes) runs past 4 GiB", i, paddr, memsz);
        }
        if (!builder.AddView(paddr, data + offset, filesz, at, error)) {
            return false;
        }
        if (memsz > filesz) {
            tails.push_back({paddr + filesz, memsz - filesz});
        }
    }
    if (loads == 0) {
        return ImageFail(error, "offset", 28, "no loadable segment (no PT_LOAD program header)");
    }
    LoadedImage result;
    result.format = ImageFormat::kElf;
    if (!builder.Finish(&result.regions, error)) {
        return false;
    }
    AddTails(std::move(tails), &result.regions);
    *image = std::move(result);
    return true;
}
