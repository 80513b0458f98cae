// What the two text formats (Intel HEX, S-record) share: the file cut into
// numbered lines, and records of hex digit pairs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "image/image.h"

// Lines ended by "\n" or "\r\n" (a last line may lack its end), numbered from
// 1, without their line end and the blanks and tabs around them.
class TextLines {
public:
    // A UTF-8 byte-order mark before the first line is not part of it.
    TextLines(const uint8_t* data, size_t size)
        : text_(reinterpret_cast<const char*>(data), size),
          pos_(size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0) {}
    // Moves to the next line; false at the end of the file.
    bool Next();
    std::string_view text() const { return line_; }
    uint64_t number() const { return number_; }

private:
    std::string_view text_;
    size_t pos_ = 0;
    std::string_view line_;
    uint64_t number_ = 0;
};

// Pairs of hex digits (either case) into *bytes. Null when they all were
// pairs of digits, else what is wrong with them.
const char* DecodeHexPairs(std::string_view digits, std::vector<uint8_t>* bytes);

// The loop both formats share: every line that is not blank goes to
// record(line number, text, &ended) until it fails (false, with *error) or
// sets ended; a file that ends first is cut short, missingEnd says of what.
// Then the pieces the records gave builder become the image.
template <typename Record>
bool ReadRecordLines(const uint8_t* data, size_t size, ImageFormat format, const char* missingEnd,
                     ImageBuilder& builder, LoadedImage* image, std::string* error, Record record) {
    TextLines lines(data, size);
    bool ended = false;
    while (!ended && lines.Next()) {
        if (!lines.text().empty() && !record(lines.number(), lines.text(), &ended)) {
            return false;
        }
    }
    if (!ended) {
        return ImageFail(error, "line", lines.number() + 1, "no %s: the file is cut short",
                         missingEnd);
    }
    return FinishImage(format, builder, image, error);
}
