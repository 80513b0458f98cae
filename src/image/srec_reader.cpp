// Motorola S-record: one record a line,
//
//   S<type><count><address><data><checksum>
//
// all in hex digit pairs after the type digit: count is the number of bytes
// that follow it (address, data and checksum), checksum the ones' complement
// of the low byte of the sum of count, address and data. The address is 2,
// 3 or 4 bytes as the type says:
//
//   S0 header (2, ignored)       S1/S2/S3 data at a 2/3/4-byte address
//   S5/S6 count of data records  S7/S8/S9 end, with a 4/3/2-byte start address
//   (2/3-byte count)
#include <cinttypes>

#include "image/image.h"
#include "image/text_records.h"

namespace {

enum class Kind { kHeader, kData, kCount, kEnd, kUndefined };

struct TypeInfo {
    Kind kind;
    unsigned addressBytes;
};

// Indexed by the type digit.
constexpr TypeInfo kTypes[10] = {
    {Kind::kHeader, 2},    {Kind::kData, 2},  {Kind::kData, 3},  {Kind::kData, 4},
    {Kind::kUndefined, 0}, {Kind::kCount, 2}, {Kind::kCount, 3}, {Kind::kEnd, 4},
    {Kind::kEnd, 3},       {Kind::kEnd, 2},
};

// One record; dataRecords counts the data records so far.
bool SRecord(uint64_t line, std::string_view text, uint64_t* dataRecords, ImageBuilder& builder,
             bool* ended, std::string* error) {
    if (text.size() < 2 || text[0] != 'S' || text[1] < '0' || text[1] > '9') {
        return ImageFail(error, "line", line, "not a record: it does not start with S0-S9");
    }
    const TypeInfo type = kTypes[text[1] - '0'];
    if (type.kind == Kind::kUndefined) {
        return ImageFail(error, "line", line, "record type S%c is not defined", text[1]);
    }
    std::vector<uint8_t> record;
    if (const char* problem = DecodeHexPairs(text.substr(2), &record)) {
        return ImageFail(error, "line", line, "%s", problem);
    }
    if (record.empty()) {
        return ImageFail(error, "line", line, "record ends after its type");
    }
    if (record[0] != record.size() - 1) {
        return ImageFail(error, "line", line, "record says %u bytes follow its count but holds %u",
                         record[0], unsigned(record.size() - 1));
    }
    if (record.size() < 2 + type.addressBytes) {
        return ImageFail(error, "line", line,
                         "record of %u bytes is too short for its %u-byte address and checksum",
                         unsigned(record.size() - 1), type.addressBytes);
    }
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < record.size(); ++i) {
        sum = uint8_t(sum + record[i]);
    }
    if (uint8_t(~sum) != record.back()) {
        return ImageFail(error, "line", line,
                         "bad checksum 0x%02x (the record's bytes give 0x%02x)", record.back(),
                         uint8_t(~sum));
    }
    uint32_t address = 0;
    for (unsigned i = 0; i < type.addressBytes; ++i) {
        address = address << 8 | record[1 + i];
    }
    const uint8_t* bytes = record.data() + 1 + type.addressBytes;
    const size_t length = record.size() - 2 - type.addressBytes;
    switch (type.kind) {
        case Kind::kData:
            ++*dataRecords;
            return builder.Add(address, bytes, length, line, error);
        case Kind::kCount:
            // The count is of the data records before it, modulo its width.
            if (address != (*dataRecords & ((uint64_t(1) << (8 * type.addressBytes)) - 1))) {
                return ImageFail(error, "line", line,
                                 "count record says %u data records, the file has %" PRIu64
                                 " before it",
                                 address, *dataRecords);
            }
            break;
        case Kind::kEnd:
            *ended = true;
            break;
        default:
            break;  // the header's text
    }
    return true;
}

}  // namespace

bool ReadSrecImage(const uint8_t* data, size_t size, LoadedImage* image, std::string* error) {
    ImageBuilder builder("line");
    uint64_t dataRecords = 0;
    return ReadRecordLines(data, size, ImageFormat::kSrec, "end record (S7, S8 or S9)", builder,
                           image, error, [&](uint64_t line, std::string_view text, bool* ended) {
                               return SRecord(line, text, &dataRecords, builder, ended, error);
                           });
}
