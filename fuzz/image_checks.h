// What every image reader must keep, whatever file it is given: a refusal
// says why and leaves the image alone; an accepted file gives sorted,
// disjoint, non-empty regions inside the 32-bit address space, each holding
// exactly its bytes (none for a fill region), and no more bytes than the
// file could carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "image/image.h"

namespace fuzz {

// bytesPerFileByte: the most image bytes one file byte can give (1 for ELF
// and raw, 0.5 for the hex-digit formats).
template <typename Reader>
void CheckImageReader(Reader read, const uint8_t* data, size_t size, double bytesPerFileByte) {
    LoadedImage image;
    image.regions.push_back(ImageRegion{});  // a refusal must leave this alone
    std::string error;
    if (!read(data, size, &image, &error)) {
        Check(!error.empty(), "refused without a message");
        Check(image.regions.size() == 1, "a refusal changed the image");
        return;
    }
    uint64_t carried = 0;
    uint64_t previousEnd = 0;
    for (const ImageRegion& r : image.regions) {
        Check(r.size > 0, "an empty region");
        Check(r.address >= previousEnd, "regions out of order or overlapping");
        Check(r.end() <= 0x100000000ull, "a region past 4 GiB");
        Check(r.bytes.size() == (r.fill ? 0 : r.size), "a region's bytes differ from its size");
        previousEnd = r.end();
        carried += r.bytes.size();
    }
    Check(double(carried) <= double(size) * bytesPerFileByte, "more bytes than the file holds");
}

}  // namespace fuzz
