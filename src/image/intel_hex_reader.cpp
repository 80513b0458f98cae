// Intel HEX: one record a line,
//
//   :LLAAAATT<LL data bytes>CC
//
// LL data bytes, AAAA the 16-bit offset, TT the type, CC the two's
// complement of the sum of all bytes before it (so that every byte of a
// good record sums to 0). Types: 00 data, 01 end of file, 02 extended
// segment address (base = value * 16), 03 start segment address, 04
// extended linear address (base = value << 16), 05 start linear address.
// A data byte lies at base + AAAA + its index, with no wrap at 64 KiB
// (objcopy splits records there itself).

#include "image/image.h"
#include "image/text_records.h"

namespace {

enum RecordType : uint8_t {
    kData = 0x00,
    kEndOfFile = 0x01,
    kSegmentAddress = 0x02,
    kStartSegment = 0x03,
    kLinearAddress = 0x04,
    kStartLinear = 0x05,
};

// The data length each non-data type must have.
int FixedLength(uint8_t type) {
    switch (type) {
        case kEndOfFile:
            return 0;
        case kSegmentAddress:
        case kLinearAddress:
            return 2;
        case kStartSegment:
        case kStartLinear:
            return 4;
        default:
            return -1;
    }
}

// One record; base is the address the extended address records set.
bool HexRecord(uint64_t line, std::string_view text, uint64_t* base, ImageBuilder& builder,
               bool* ended, std::string* error) {
    if (text[0] != ':') {
        return ImageFail(error, "line", line, "not a record: it does not start with ':'");
    }
    std::vector<uint8_t> record;
    if (const char* problem = DecodeHexPairs(text.substr(1), &record)) {
        return ImageFail(error, "line", line, "%s", problem);
    }
    if (record.size() < 5) {
        return ImageFail(error, "line", line,
                         "record of %u byte%s is shorter than the 5 of an empty one",
                         unsigned(record.size()), record.size() == 1 ? "" : "s");
    }
    const unsigned length = record[0];
    if (record.size() != length + 5u) {
        return ImageFail(error, "line", line, "record says %u data bytes but holds %u", length,
                         unsigned(record.size() - 5));
    }
    uint8_t sum = 0;
    for (uint8_t b : record) {
        sum = uint8_t(sum + b);
    }
    if (sum != 0) {
        return ImageFail(error, "line", line,
                         "bad checksum 0x%02x (0x%02x would make the record sum to 0)",
                         record.back(), uint8_t(record.back() - sum));
    }
    const uint32_t offset = uint32_t(record[1]) << 8 | record[2];
    const uint8_t type = record[3];
    const uint8_t* bytes = record.data() + 4;
    if (type != kData && FixedLength(type) < 0) {
        return ImageFail(error, "line", line, "unknown record type %02x", type);
    }
    if (type != kData && int(length) != FixedLength(type)) {
        return ImageFail(error, "line", line, "record type %02x carries %u data bytes, not %u",
                         type, length, unsigned(FixedLength(type)));
    }
    const uint32_t value = length >= 2 ? uint32_t(bytes[0]) << 8 | bytes[1] : 0;
    switch (type) {
        case kData:
            return builder.Add(*base + offset, bytes, length, line, error);
        case kEndOfFile:
            *ended = true;
            break;
        case kSegmentAddress:
            *base = uint64_t(value) << 4;
            break;
        case kLinearAddress:
            *base = uint64_t(value) << 16;
            break;
        default:
            break;  // start addresses: the program's entry, not memory
    }
    return true;
}

}  // namespace

bool ReadIntelHexImage(const uint8_t* data, size_t size, LoadedImage* image, std::string* error) {
    ImageBuilder builder("line");
    uint64_t base = 0;
    return ReadRecordLines(data, size, ImageFormat::kIntelHex, "end-of-file record (type 01)",
                           builder, image, error,
                           [&](uint64_t line, std::string_view text, bool* ended) {
                               return HexRecord(line, text, &base, builder, ended, error);
                           });
}
