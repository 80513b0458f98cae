// Image files as toolchains write them (ELF, Intel HEX, Motorola S-record)
// and raw binaries, read into one form whatever the format: a sorted list of
// (address, bytes) regions. Nothing here knows a target: where a region goes
// (flash, RAM) is the caller's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/output.h"  // WEXEL_PRINTF

enum class ImageFormat { kElf, kIntelHex, kSrec, kRaw };

// "ELF", "Intel HEX", "S-record", "raw binary".
const char* ImageFormatName(ImageFormat format);

// Bytes at consecutive addresses. A fill region has no bytes of its own: it
// is the zero-filled tail of an ELF segment (memory size beyond the file
// size), which belongs where it lies only when that is RAM.
struct ImageRegion {
    uint32_t address = 0;
    uint32_t size = 0;
    std::vector<uint8_t> bytes;  // size bytes; empty for a fill region
    bool fill = false;

    uint64_t end() const { return uint64_t(address) + size; }  // one past the last byte
};

struct LoadedImage {
    ImageFormat format = ImageFormat::kRaw;
    // Sorted by address, none overlapping; touching regions of the same
    // kind are one region.
    std::vector<ImageRegion> regions;
};

// By content: the ELF magic, a first character ':' (Intel HEX) or a first
// line starting with "S0" to "S9" (S-record), after a UTF-8 byte-order mark
// and blank lines (blanks, tabs, line ends); anything else is raw.
ImageFormat DetectImageFormat(const uint8_t* data, size_t size);
// Where the text of a text format starts: after a UTF-8 byte-order mark and
// the blanks, tabs and line ends before the first record.
size_t TextStart(const uint8_t* data, size_t size);

// The readers. On failure *error says where ("line 12: ...", "offset
// 0x34: ...") and what is wrong, and *image is left alone.
bool ReadElfImage(const uint8_t* data, size_t size, LoadedImage* image, std::string* error);
bool ReadIntelHexImage(const uint8_t* data, size_t size, LoadedImage* image, std::string* error);
bool ReadSrecImage(const uint8_t* data, size_t size, LoadedImage* image, std::string* error);
// The whole file at address (refused when it would run past 4 GiB).
bool ReadRawImage(const uint8_t* data, size_t size, uint32_t address, LoadedImage* image,
                  std::string* error);

// Collects the pieces a reader finds in any order, then sorts them, refuses
// overlaps and joins touching pieces. `where` is the line number or file
// offset of the record that gave a piece; messages name it with the word
// given to the constructor ("line", "offset").
// Each image byte is held once by the builder (in its pool, or in the
// caller's file for AddView) and once in the regions Finish makes, so that a
// large image costs at most two copies of itself while it is read.
class ImageBuilder {
public:
    explicit ImageBuilder(const char* whereWord) : whereWord_(whereWord) {}
    // Copies the bytes (the text formats decode theirs into a scratch).
    // False (with *error) when the bytes would run past 4 GiB.
    bool Add(uint64_t address, const uint8_t* bytes, size_t size, uint64_t where,
             std::string* error);
    // The same for bytes that stay where they are until Finish (an ELF's or
    // a raw binary's, in the file read): not copied here.
    bool AddView(uint64_t address, const uint8_t* bytes, size_t size, uint64_t where,
                 std::string* error);
    // The sorted, joined regions, each allocated once at its size; false
    // (with *error) on an overlap.
    bool Finish(std::vector<ImageRegion>* regions, std::string* error);

private:
    // 24 bytes: a text file of 16-byte records has one per record.
    struct Piece {
        uint32_t address;
        uint32_t size;
        uint32_t where;  // a line or file offset: files are under 4 GiB
        bool view;       // source is the caller's bytes (AddView), not a pool offset
        uintptr_t source;
    };
    // False (with *error) when the bytes would run past 4 GiB.
    bool AddPiece(uint64_t address, size_t size, uint64_t where, bool view, uintptr_t source,
                  std::string* error);
    const uint8_t* BytesOf(const Piece& piece) const {
        return piece.view ? reinterpret_cast<const uint8_t*>(piece.source)
                          : pool_.data() + piece.source;
    }
    const char* whereWord_;
    std::vector<Piece> pieces_;
    std::vector<uint8_t> pool_;
};

// builder's regions as *image of that format; false (with *error) on an
// overlap, and *image left alone.
bool FinishImage(ImageFormat format, ImageBuilder& builder, LoadedImage* image, std::string* error);

// "line 12: " or "offset 0x34: ", the start of every reader message.
std::string ImageWhere(const char* whereWord, uint64_t where);
// Sets *error to ImageWhere and the formatted text; returns false.
bool ImageFail(std::string* error, const char* whereWord, uint64_t where, const char* format, ...)
    WEXEL_PRINTF(4, 5);
