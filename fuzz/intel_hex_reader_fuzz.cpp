// Any bytes as an Intel HEX file: refused with a message or read into regions that
// keep the properties of fuzz/image_checks.h.
#include <cstddef>
#include <cstdint>

#include "fuzz/image_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CheckImageReader(ReadIntelHexImage, data, size, 0.5);
    return 0;
}
