#include "image/image.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr uint64_t k4GiB = 0x100000000ull;

}  // namespace

const char* ImageFormatName(ImageFormat format) {
    switch (format) {
        case ImageFormat::kElf:
            return "ELF";
        case ImageFormat::kIntelHex:
            return "Intel HEX";
        case ImageFormat::kSrec:
            return "S-record";
        case ImageFormat::kRaw:
            break;
    }
    return "raw binary";
}

size_t TextStart(const uint8_t* data, size_t size) {
    size_t at = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
    while (at < size && (data[at] == ' ' || data[at] == '\t' || data[at] == '\r' ||
                         data[at] == '\n')) {
        ++at;
    }
    return at;
}

ImageFormat DetectImageFormat(const uint8_t* data, size_t size) {
    if (size >= 4 && data[0] == 0x7F && data[1] == 'E' && data[2] == 'L' && data[3] == 'F') {
        return ImageFormat::kElf;
    }
    // Editors put a byte-order mark or blank lines before the first record.
    const size_t at = TextStart(data, size);
    if (size - at >= 1 && data[at] == ':') {
        return ImageFormat::kIntelHex;
    }
    if (size - at >= 2 && data[at] == 'S' && data[at + 1] >= '0' && data[at + 1] <= '9') {
        return ImageFormat::kSrec;
    }
    return ImageFormat::kRaw;
}

std::string ImageWhere(const char* whereWord, uint64_t where) {
    char text[48];
    if (whereWord[0] == 'o') {
        std::snprintf(text, sizeof text, "%s 0x%" PRIx64 ": ", whereWord, where);
    } else {
        std::snprintf(text, sizeof text, "%s %" PRIu64 ": ", whereWord, where);
    }
    return text;
}

bool ImageFail(std::string* error, const char* whereWord, uint64_t where, const char* format, ...) {
    char text[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *error = ImageWhere(whereWord, where) + text;
    return false;
}

bool FinishImage(ImageFormat format, ImageBuilder& builder, LoadedImage* image,
                 std::string* error) {
    LoadedImage result;
    result.format = format;
    if (!builder.Finish(&result.regions, error)) {
        return false;
    }
    *image = std::move(result);
    return true;
}

bool ReadRawImage(const uint8_t* data, size_t size, uint32_t address, LoadedImage* image,
                  std::string* error) {
    ImageBuilder builder("offset");
    return builder.AddView(address, data, size, 0, error) &&
           FinishImage(ImageFormat::kRaw, builder, image, error);
}

bool ImageBuilder::AddPiece(uint64_t address, size_t size, uint64_t where, bool view,
                            uintptr_t source, std::string* error) {
    if (address + size > k4GiB) {
        return ImageFail(error, whereWord_, where,
                         "bytes from 0x%08" PRIx64 " to 0x%" PRIx64 " run past 4 GiB", address,
                         address + size - 1);
    }
    pieces_.push_back({uint32_t(address), uint32_t(size), uint32_t(where), view, source});
    return true;
}

bool ImageBuilder::Add(uint64_t address, const uint8_t* bytes, size_t size, uint64_t where,
                       std::string* error) {
    if (size == 0) {
        return true;
    }
    if (!AddPiece(address, size, where, false, pool_.size(), error)) {
        return false;
    }
    pool_.insert(pool_.end(), bytes, bytes + size);
    return true;
}

bool ImageBuilder::AddView(uint64_t address, const uint8_t* bytes, size_t size, uint64_t where,
                           std::string* error) {
    return size == 0 ||
           AddPiece(address, size, where, true, reinterpret_cast<uintptr_t>(bytes), error);
}

bool ImageBuilder::Finish(std::vector<ImageRegion>* regions, std::string* error) {
    // Stable: of two pieces at one address the earlier record is named first.
    std::stable_sort(pieces_.begin(), pieces_.end(),
                     [](const Piece& a, const Piece& b) { return a.address < b.address; });
    // First the regions' places and sizes, then each filled once: no region
    // grows (and copies itself) piece by piece.
    std::vector<ImageRegion> out;
    std::vector<size_t> firstPiece;
    for (size_t i = 0; i < pieces_.size(); ++i) {
        const Piece& piece = pieces_[i];
        if (i > 0) {
            const Piece& before = pieces_[i - 1];
            if (uint64_t(before.address) + before.size > piece.address) {
                const Piece& later = before.where > piece.where ? before : piece;
                const Piece& earlier = before.where > piece.where ? piece : before;
                std::string other = ImageWhere(whereWord_, earlier.where);
                other.resize(other.size() - 2);  // without its ": "
                return ImageFail(error, whereWord_, later.where,
                                 "bytes at 0x%08x to 0x%08" PRIx64 " overlap those of %s",
                                 later.address, uint64_t(later.address) + later.size - 1,
                                 other.c_str());
            }
        }
        if (!out.empty() && out.back().end() == piece.address) {
            out.back().size += piece.size;
        } else {
            ImageRegion region;
            region.address = piece.address;
            region.size = piece.size;
            out.push_back(std::move(region));
            firstPiece.push_back(i);
        }
    }
    firstPiece.push_back(pieces_.size());
    for (size_t r = 0; r < out.size(); ++r) {
        ImageRegion& region = out[r];
        // One region that is the whole pool in address order: the pool
        // itself (a text file's records in order).
        bool wholePool = out.size() == 1 && pool_.size() == region.size;
        size_t offset = 0;
        for (size_t i = firstPiece[r]; wholePool && i < firstPiece[r + 1]; ++i) {
            wholePool = !pieces_[i].view && pieces_[i].source == offset;
            offset += pieces_[i].size;
        }
        if (wholePool) {
            region.bytes = std::move(pool_);
            continue;
        }
        region.bytes.resize(region.size);
        for (size_t i = firstPiece[r]; i < firstPiece[r + 1]; ++i) {
            const Piece& piece = pieces_[i];
            std::copy(BytesOf(piece), BytesOf(piece) + piece.size,
                      region.bytes.begin() + (piece.address - region.address));
        }
    }
    pool_ = {};
    pieces_.clear();
    *regions = std::move(out);
    return true;
}
