// The image readers on files made by hand: what each format may hold, and a
// table of broken files with the line each must be refused with. Files that
// binutils writes are read in image_binutils_posix_test.cpp.
#include "image/image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Only the low byte is printed, so the checksum code can pass wider values: 0x100 gives "00".
std::string Hex2(unsigned v) {
    char t[3];
    std::snprintf(t, sizeof t, "%02X", v & 0xFF);
    return t;
}

// ":LLAAAATT...CC" with a correct checksum.
std::string HexRecord(unsigned type, unsigned offset, const Bytes& data) {
    // The count is a single byte, so data may hold at most 255 bytes. The offset goes in high byte
    // first.
    Bytes all = {uint8_t(data.size()), uint8_t(offset >> 8), uint8_t(offset), uint8_t(type)};
    all.insert(all.end(), data.begin(), data.end());
    unsigned sum = 0;
    std::string line = ":";
    for (uint8_t b : all) {
        line += Hex2(b);
        sum += b;
    }
    // Two's complement, so that the whole record sums to 0 mod 256. For {1, 2, 3, 4} at 0 the sum
    // is 4 + 10 = 0x0E, which gives F2.
    return line + Hex2(0x100 - (sum & 0xFF)) + "\n";
}
// Test files need this at the end, or the reader refuses them as cut short before the result under
// test can show.
const std::string kHexEnd = ":00000001FF\n";

// "S<type>..." with a correct count and checksum; addressBytes from the type.
std::string SRecord(char type, uint32_t address, const Bytes& data) {
    // The count records S5 and S6 have no address; the count goes through the same field, in 2
    // bytes for S5 and 3 for S6.
    const unsigned addressBytes = type == '2' || type == '8' || type == '6' ? 3
                                  : type == '3' || type == '7'              ? 4
                                                                            : 2;
    // The count covers the address, the data and the checksum (the + 1), but not itself: one data
    // byte in an S1 record gives 2 + 1 + 1 = 4.
    Bytes all = {uint8_t(addressBytes + data.size() + 1)};
    // High byte first. The test decrements i before the body uses it, so an unsigned i runs from
    // addressBytes - 1 down to 0 without wrapping inside the loop.
    for (unsigned i = addressBytes; i-- > 0;) {
        all.push_back(uint8_t(address >> (8 * i)));
    }
    all.insert(all.end(), data.begin(), data.end());
    unsigned sum = 0;
    std::string line = std::string("S") + type;
    for (uint8_t b : all) {
        line += Hex2(b);
        sum += b;
    }
    // One's complement here, unlike Intel HEX: an S1 record at 0 holding {1} sums to 04 + 00 + 00
    // + 01 = 05, which gives FA.
    return line + Hex2(~sum) + "\n";
}

// One program header with its file bytes. A memsz above the number of bytes gives the segment a
// zero-filled tail; empty bytes with a memsz make it all tail.
struct Segment {
    uint32_t type;
    uint32_t paddr;
    Bytes bytes;
    uint32_t memsz;  // 0: the file size
};

// Overwrites four bytes, low byte first, and does not grow the vector: at + 4 must lie within it.
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = uint8_t(v >> (8 * i));
    }
}

// An ELF32 little-endian file: header, program headers, then each
// segment's bytes in order.
Bytes Elf(const std::vector<Segment>& segments) {
    // Room for the headers is made first, zero-filled, so the segments' bytes can simply be
    // appended behind them. With two segments they start at 52 + 64 = 0x74.
    Bytes file(52 + 32 * segments.size());
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::copy(std::begin(ident), std::end(ident), file.begin());
    file[16] = 2;  // ET_EXEC
    file[18] = 42;
    file[20] = 1;
    Put32(file, 28, 52);  // e_phoff
    file[40] = 52;
    file[42] = 32;
    // Only the low byte of e_phnum is written, which limits a test file to 255 segments.
    file[44] = uint8_t(segments.size());
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        const size_t ph = 52 + 32 * i;
        Put32(file, ph, s.type);
        // Must be read before the insert at the end of the loop body: the present file size is the
        // offset where this segment's bytes will land.
        Put32(file, ph + 4, uint32_t(file.size()));
        // Flipping a bit makes the virtual address differ from the physical one, so a reader that
        // took the wrong field would fail the layout comparisons.
        Put32(file, ph + 8, s.paddr ^ 0x40000000);  // virtual addresses are not used
        Put32(file, ph + 12, s.paddr);
        Put32(file, ph + 16, uint32_t(s.bytes.size()));
        Put32(file, ph + 20, s.memsz ? s.memsz : uint32_t(s.bytes.size()));
        file.insert(file.end(), s.bytes.begin(), s.bytes.end());
    }
    return file;
}

// Raw files get the fixed address 0x1000; a test that needs another one calls ReadRawImage itself.
bool Read(ImageFormat format, const Bytes& file, LoadedImage* image, std::string* error) {
    switch (format) {
        case ImageFormat::kElf:
            return ReadElfImage(file.data(), file.size(), image, error);
        case ImageFormat::kIntelHex:
            return ReadIntelHexImage(file.data(), file.size(), image, error);
        case ImageFormat::kSrec:
            return ReadSrecImage(file.data(), file.size(), image, error);
        case ImageFormat::kRaw:
            break;
    }
    return ReadRawImage(file.data(), file.size(), 0x1000, image, error);
}

// The regions as "address:size[:fill]" words, for comparisons.
std::string Layout(const LoadedImage& image) {
    std::string text;
    for (const ImageRegion& r : image.regions) {
        char word[40];
        std::snprintf(word, sizeof word, "%s%x:%x%s", text.empty() ? "" : " ", r.address, r.size,
                      r.fill ? ":fill" : "");
        text += word;
        // Checked along the way, so each layout comparison also proves that data regions hold as
        // many bytes as they claim and fill regions hold none.
        EXPECT_EQ(r.bytes.size(), r.fill ? 0u : r.size);
    }
    return text;
}

TEST(ImageTest, FormatIsKnownByContentNotName) {
    const struct {
        std::string start;
        ImageFormat format;
    } cases[] = {
        {"\x7f"
         "ELF\x01\x01",
         ImageFormat::kElf},
        {":10000000", ImageFormat::kIntelHex},
        {"S00600004844521B", ImageFormat::kSrec},
        {"S3", ImageFormat::kSrec},
        {"\x7f"
         "EL",
         ImageFormat::kRaw},
        // A byte-order mark and blank lines before the first record.
        {" :1000", ImageFormat::kIntelHex},
        {"\r\n\n:1000", ImageFormat::kIntelHex},
        {"\xef\xbb\xbf:1000", ImageFormat::kIntelHex},
        {"\xef\xbb\xbf\r\n \t\nS00600004844521B", ImageFormat::kSrec},
        {"\xef\xbb:1000", ImageFormat::kRaw},  // not a whole mark
        {"\n\n\x7f"
         "ELF",
         ImageFormat::kRaw},  // the ELF magic only at the start
        {"\n\n", ImageFormat::kRaw},
        {"SX", ImageFormat::kRaw},
        {"s1", ImageFormat::kRaw},
        {"", ImageFormat::kRaw},
    };
    for (const auto& c : cases) {
        Bytes b = Of(c.start);
        EXPECT_EQ(DetectImageFormat(b.data(), b.size()), c.format) << c.start;
    }
}

TEST(ImageTest, IntelHexRecordsOfEveryTypeInAnyOrder) {
    std::string crlf = HexRecord(0x00, 0x0010, {5, 6, 7, 8});
    // Puts the carriage return in front of the newline that HexRecord has already added.
    crlf.insert(crlf.size() - 1, "\r");
    // The 0xEE record behind the end record would land on 0x80000000, where 0xAB already lies. A
    // reader that went on past the end would therefore fail with an overlap, not just return one
    // byte more.
    const std::string file =
        crlf + "\n" +                            // CRLF and a blank line
        HexRecord(0x00, 0x000C, {1, 2, 3, 4}) +  // touches the one above: joined
        HexRecord(0x02, 0, {0x10, 0x00}) +       // segment 0x1000: base 0x10000
        HexRecord(0x03, 0, {0, 0, 0, 0}) +       // start address: ignored
        HexRecord(0x00, 0xFFFE, {9, 9, 9, 9}) +  // no 64 KiB wrap: 0x1fffe-0x20001
        HexRecord(0x04, 0, {0x80, 0x00}) +       // linear 0x80000000
        HexRecord(0x05, 0, {0, 0, 0, 1}) +       // start address: ignored
        HexRecord(0x00, 0x0000, {0xAB}) + kHexEnd + HexRecord(0x00, 0x0000, {0xEE}) +
        "after the end: not read\n";
    LoadedImage image;
    std::string error;
    ASSERT_TRUE(Read(ImageFormat::kIntelHex, Of(file), &image, &error)) << error;
    // The second region starts at 0x1000 * 16 + 0xFFFE = 0x1FFFE; the first joins the records at
    // 0xC and 0x10.
    EXPECT_EQ(Layout(image), "c:8 1fffe:4 80000000:1");
    EXPECT_EQ(image.regions[0].bytes, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(image.regions[2].bytes, Bytes{0xAB});
    // Lower-case digits are digits too.
    std::string lower = HexRecord(0x00, 0, {0xAB, 0xCD}) + kHexEnd;
    for (char& c : lower) {
        c = char(std::tolower(c));
    }
    // The image still holds the regions of the first file; a successful read replaces them, so
    // index 0 is the new data.
    ASSERT_TRUE(Read(ImageFormat::kIntelHex, Of(lower), &image, &error)) << error;
    EXPECT_EQ(image.regions[0].bytes, (Bytes{0xAB, 0xCD}));
}

// What editors write before the first record: a byte-order mark, blank
// lines, indented records. Line numbers still count from the file's first.
TEST(ImageTest, TextFormatsAfterAByteOrderMarkAndBlankLines) {
    const std::string bom = "\xef\xbb\xbf";
    LoadedImage image;
    std::string error;
    const std::string hex = bom + "\r\n\n  " + HexRecord(0x00, 0x0010, {1, 2}) + kHexEnd;
    ASSERT_EQ(DetectImageFormat(Of(hex).data(), hex.size()), ImageFormat::kIntelHex);
    ASSERT_TRUE(Read(ImageFormat::kIntelHex, Of(hex), &image, &error)) << error;
    EXPECT_EQ(Layout(image), "10:2");
    const std::string srec = bom + "\n" + SRecord('1', 0x1000, {3}) + SRecord('9', 0, {});
    ASSERT_TRUE(Read(ImageFormat::kSrec, Of(srec), &image, &error)) << error;
    EXPECT_EQ(Layout(image), "1000:1");
    const std::string bad = bom + "\n\n:0400000001020304F3\n" + kHexEnd;
    EXPECT_FALSE(Read(ImageFormat::kIntelHex, Of(bad), &image, &error));
    EXPECT_EQ(error.substr(0, 8), "line 3: ") << error;
}

TEST(ImageTest, SrecordsOfEveryAddressWidthWithTheirCount) {
    // A count record is checked against the data records before it, wherever it stands. S5 says 3
    // after one S1, S2 and S3, with the S0 header not counted; S6 says 4 after one more S3.
    const std::string file = SRecord('0', 0, Of("hdr")) + SRecord('1', 0x1000, {1, 2}) +
                             SRecord('2', 0x1002, {3, 4}) + SRecord('3', 0x80000000, {5}) +
                             SRecord('5', 3, {}) + SRecord('3', 0x0FFE, {0, 0}) +
                             SRecord('6', 4, {}) + SRecord('9', 0, {}) + "S1 after the end\n";
    LoadedImage image;
    std::string error;
    ASSERT_TRUE(Read(ImageFormat::kSrec, Of(file), &image, &error)) << error;
    // Three records of different types join here: 0xFFE, 0x1000 and 0x1002, two bytes each, make
    // six bytes from 0xFFE although the lowest came last in the file.
    EXPECT_EQ(Layout(image), "ffe:6 80000000:1");
    EXPECT_EQ(image.regions[0].bytes, (Bytes{0, 0, 1, 2, 3, 4}));
}

TEST(ImageTest, ElfSegmentsAtTheirPhysicalAddressesWithTheirTails) {
    // The segments are deliberately out of address order, and tails meet both another segment's
    // bytes and another tail.
    const Bytes file = Elf({
        {1, 0x2000, {1, 2, 3, 4}, 0x10},  // tail 0x2004-0x200f, cut by the next
        {1, 0x2008, {5, 6}, 0},
        {6, 0x9000, {7, 7}, 0},   // not PT_LOAD: not loaded
        {1, 0x80000, {}, 0x100},  // all tail (.bss)
        {1, 0x0, {8}, 0},
        {1, 0x80080, {}, 0x10},  // inside the tail above: nothing more
    });
    LoadedImage image;
    std::string error;
    ASSERT_TRUE(Read(ImageFormat::kElf, file, &image, &error)) << error;
    // The first tail covers 0x2004 up to 0x2010. The two bytes at 0x2008 split it into 4 bytes
    // before and 6 after, from 0x200A. Fill regions touch data regions here without being joined,
    // since only regions of the same kind are.
    EXPECT_EQ(Layout(image), "0:1 2000:4 2004:4:fill 2008:2 200a:6:fill 80000:100:fill");
    EXPECT_EQ(image.regions[1].bytes, (Bytes{1, 2, 3, 4}));
}

TEST(ImageTest, RawBinaryAtItsAddress) {
    LoadedImage image;
    std::string error;
    const Bytes file = {1, 2, 3};
    // The highest address at which three bytes fit: 0xFFFFFFFD + 3 is exactly 4 GiB. One address
    // higher, the last byte would lie at 0x100000000 and the file is refused.
    ASSERT_TRUE(ReadRawImage(file.data(), file.size(), 0xFFFFFFFD, &image, &error)) << error;
    EXPECT_EQ(Layout(image), "fffffffd:3");
    EXPECT_FALSE(ReadRawImage(file.data(), file.size(), 0xFFFFFFFE, &image, &error));
    EXPECT_EQ(error, "offset 0x0: bytes from 0xfffffffe to 0x100000000 run past 4 GiB");
}

TEST(ImageTest, BrokenFilesAreRefusedWithWhereAndWhat) {
    const std::string good = HexRecord(0, 0, {1, 2, 3, 4});  // :0400000001020304F2
    Bytes elf = Elf({{1, 0x1000, {1, 2, 3, 4}, 0}, {1, 0x2000, {5, 6, 7, 8}, 0}});
    auto Patched = [&](size_t at, uint32_t value) {
        Bytes b = elf;
        Put32(b, at, value);
        return b;
    };
    Bytes elf64 = elf, elfBig = elf, truncated(elf.begin(), elf.end() - 1), phentsize = elf;
    elf64[4] = 2;
    elfBig[5] = 2;
    phentsize[42] = 16;
    // Three segments of one segment's 100 file bytes.
    Bytes shared = Elf({{1, 0x1000, Bytes(100, 1), 0}, {1, 0x2000, {}, 100}, {1, 0x3000, {}, 100}});
    for (size_t ph : {52 + 32, 52 + 64}) {
        Put32(shared, ph + 4, 52 + 96);
        Put32(shared, ph + 16, 100);
    }
    const struct {
        ImageFormat format;
        Bytes file;
        std::string error;
    } cases[] = {
        {ImageFormat::kIntelHex, Of(good),
         "line 2: no end-of-file record (type 01): the file is cut short"},
        {ImageFormat::kIntelHex, Of(":0400000001020304F3\n" + kHexEnd),
         "line 1: bad checksum 0xf3 (0xf2 would make the record sum to 0)"},
        {ImageFormat::kIntelHex, Of(":0500000001020304F1\n" + kHexEnd),
         "line 1: record says 5 data bytes but holds 4"},
        {ImageFormat::kIntelHex, Of(good + ":0400000001020304F\n"),
         "line 2: an odd number of hex digits"},
        {ImageFormat::kIntelHex, Of(":04000000010G0304F2\n"),
         "line 1: a character that is not a hex digit"},
        {ImageFormat::kIntelHex, Of(good + "0400000001020304F2\n"),
         "line 2: not a record: it does not start with ':'"},
        {ImageFormat::kIntelHex, Of(":00\n"),
         "line 1: record of 1 byte is shorter than the 5 of an empty one"},
        {ImageFormat::kIntelHex, Of(HexRecord(6, 0, {}) + kHexEnd),
         "line 1: unknown record type 06"},
        {ImageFormat::kIntelHex, Of(HexRecord(4, 0, {0, 0, 1}) + kHexEnd),
         "line 1: record type 04 carries 3 data bytes, not 2"},
        {ImageFormat::kIntelHex,
         Of(HexRecord(4, 0, {0xFF, 0xFF}) + HexRecord(0, 0xFFF8, Bytes(16, 0)) + kHexEnd),
         "line 2: bytes from 0xfffffff8 to 0x100000007 run past 4 GiB"},
        {ImageFormat::kIntelHex, Of(good + HexRecord(0, 2, {9}) + kHexEnd),
         "line 2: bytes at 0x00000002 to 0x00000002 overlap those of line 1"},
        {ImageFormat::kSrec, Of(SRecord('1', 0, {1}) + "S4030000FC\n"),
         "line 2: record type S4 is not defined"},
        {ImageFormat::kSrec, Of("S1040000010A\n"),
         "line 1: bad checksum 0x0a (the record's bytes give 0xfa)"},
        {ImageFormat::kSrec, Of("S1050000010A\n"),
         "line 1: record says 5 bytes follow its count but holds 4"},
        {ImageFormat::kSrec, Of("S9\n"), "line 1: record ends after its type"},
        {ImageFormat::kSrec, Of("S30200FD\n"),
         "line 1: record of 2 bytes is too short for its 4-byte address and checksum"},
        {ImageFormat::kSrec, Of(SRecord('1', 0, {1}) + SRecord('5', 2, {}) + SRecord('9', 0, {})),
         "line 2: count record says 2 data records, the file has 1 before it"},
        {ImageFormat::kSrec, Of(SRecord('0', 0, {}) + SRecord('1', 0, {1})),
         "line 3: no end record (S7, S8 or S9): the file is cut short"},
        {ImageFormat::kSrec, Of(SRecord('3', 0xFFFFFFFE, {1, 2, 3}) + SRecord('7', 0, {})),
         "line 1: bytes from 0xfffffffe to 0x100000000 run past 4 GiB"},
        {ImageFormat::kSrec,
         Of(SRecord('1', 0x10, {1, 2}) + SRecord('2', 0x0F, {1, 2}) + SRecord('9', 0, {})),
         "line 2: bytes at 0x0000000f to 0x00000010 overlap those of line 1"},
        {ImageFormat::kSrec, Of(SRecord('1', 0, {1}) + "X1\n"),
         "line 2: not a record: it does not start with S0-S9"},
        {ImageFormat::kElf, Bytes(elf.begin(), elf.begin() + 51),
         "offset 0x33: the file ends inside the 52-byte ELF header"},
        {ImageFormat::kElf, elf64,
         "offset 0x4: only 32-bit little-endian ELF files can be loaded (class 2, data 1)"},
        {ImageFormat::kElf, elfBig,
         "offset 0x4: only 32-bit little-endian ELF files can be loaded (class 1, data 2)"},
        {ImageFormat::kElf, Patched(28, 0x100),
         "offset 0x1c: the program header table (2 at 0x100) runs past the end of the file"},
        {ImageFormat::kElf, phentsize, "offset 0x2a: program headers of 16 bytes, fewer than 32"},
        {ImageFormat::kElf, truncated,
         "offset 0x54: segment 1's 0x4 bytes at file offset 0x78 run past the end of the file"},
        {ImageFormat::kElf, Patched(52 + 20, 3),
         "offset 0x34: segment 0 has more file bytes (0x4) than memory bytes (0x3)"},
        {ImageFormat::kElf, Patched(52 + 32 + 12, 0xFFFFFFFE),
         "offset 0x54: segment 1 at 0xfffffffe (0x4 bytes) runs past 4 GiB"},
        {ImageFormat::kElf, Patched(52 + 32 + 12, 0x1002),
         "offset 0x54: bytes at 0x00001002 to 0x00001005 overlap those of offset 0x34"},
        {ImageFormat::kElf, shared,
         "offset 0x74: segment 2 brings the segments' file bytes to 0x12c, more than the "
         "file's 0xf8: segments share file bytes"},
        {ImageFormat::kElf, Elf({{6, 0, {1}, 0}}),
         "offset 0x1c: no loadable segment (no PT_LOAD program header)"},
    };
    for (const auto& c : cases) {
        LoadedImage image;
        image.format = ImageFormat::kRaw;
        std::string error;
        const std::string label(c.file.begin(), c.file.end());
        EXPECT_FALSE(Read(c.format, c.file, &image, &error)) << label;
        EXPECT_EQ(error, c.error) << label;
        EXPECT_TRUE(image.regions.empty()) << label;  // left alone
    }
}

}  // namespace
