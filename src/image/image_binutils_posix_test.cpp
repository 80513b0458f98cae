// The readers against what binutils writes from the same bytes: ld links
// four blobs into an ELF with a linker script (one loaded at another address
// than it runs, one followed by .bss), objcopy turns that ELF into Intel HEX
// and S-records of several record kinds and lengths. Every reader must give
// the blobs back at their load addresses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/image.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Folder {
public:
    Folder() {
        char name[] = "/tmp/wexel-image-XXXXXX";
        path_ = mkdtemp(name) ? name : "";
    }
    ~Folder() {
        if (!path_.empty()) {
            std::system(("rm -rf '" + path_ + "'").c_str());
        }
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

Bytes Pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    for (uint8_t& x : b) {
        seed = seed * 1664525u + 1013904223u;
        x = uint8_t(seed >> 24);
    }
    return b;
}

void Save(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command in the folder; its failure fails the test.
void Shell(const Folder& folder, const std::string& command) {
    const std::string line = "cd '" + folder.path() + "' && " + command + " 2>&1";
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

struct Blob {
    const char* name;
    uint32_t loadAddress;
    Bytes bytes;
};

TEST(ImageBinutilsTest, ElfHexAndSrecordsFromBinutilsGiveTheBlobsBack) {
    Folder folder;
    ASSERT_FALSE(folder.path().empty());
    const Blob blobs[] = {
        {"text", 0x0, Pattern(0x1801, 1)},      // flash, odd length
        {"init", 0x4000, Pattern(0x30, 2)},     // runs at 0x80400, loaded in flash
        {"data", 0x80100, Pattern(300, 3)},     // RAM, followed by .bss
        {"top", 0xFFFFFFD8, Pattern(0x28, 4)},  // ends at the top of the address space
    };
    for (const Blob& b : blobs) {
        Save(folder.File(std::string(b.name) + ".bin"), b.bytes);
        Shell(folder, std::string("objcopy -I binary -O elf32-i386 -B i386 ") + b.name + ".bin " +
                          b.name + ".o");
    }
    std::ofstream(folder.File("image.ld"))
        << "SECTIONS {\n"
           "  .text 0x0 : { text.o(.data) }\n"
           "  .data 0x80100 : { data.o(.data) }\n"
           "  .bss (NOLOAD) : { . = . + 0x40; }\n"
           "  .init 0x80400 : AT(0x4000) { init.o(.data) }\n"
           "  .top 0xffffffd8 : AT(0xffffffd8) { top.o(.data) }\n"
           "  /DISCARD/ : { *(*) }\n"
           "}\n";
    Shell(folder, "ld -m elf_i386 -T image.ld -o image.elf text.o init.o data.o top.o");
    Shell(folder, "objcopy -O ihex image.elf image.hex");
    Shell(folder, "objcopy -O srec image.elf image.srec");
    Shell(folder, "objcopy -O srec --srec-len=7 --srec-forceS3 image.elf short.srec");
    // Low addresses only: S1 records and an S9 end; HEX without type 04.
    Shell(folder, "objcopy -O srec -j .text -j .init image.elf low.srec");
    Shell(folder, "objcopy -O ihex -j .text -j .data image.elf low.hex");

    const struct {
        const char* file;
        ImageFormat format;
        bool withBss;
        std::vector<int> blobs;  // indices into blobs
    } files[] = {
        {"image.elf", ImageFormat::kElf, true, {0, 1, 2, 3}},
        {"image.hex", ImageFormat::kIntelHex, false, {0, 1, 2, 3}},
        {"image.srec", ImageFormat::kSrec, false, {0, 1, 2, 3}},
        {"short.srec", ImageFormat::kSrec, false, {0, 1, 2, 3}},
        {"low.srec", ImageFormat::kSrec, false, {0, 1}},
        {"low.hex", ImageFormat::kIntelHex, false, {0, 2}},
    };
    for (const auto& f : files) {
        const Bytes file = Load(folder.File(f.file));
        ASSERT_FALSE(file.empty()) << f.file;
        ASSERT_EQ(DetectImageFormat(file.data(), file.size()), f.format) << f.file;
        LoadedImage image;
        std::string error;
        bool ok = false;
        switch (f.format) {
            case ImageFormat::kElf:
                ok = ReadElfImage(file.data(), file.size(), &image, &error);
                break;
            case ImageFormat::kIntelHex:
                ok = ReadIntelHexImage(file.data(), file.size(), &image, &error);
                break;
            default:
                ok = ReadSrecImage(file.data(), file.size(), &image, &error);
                break;
        }
        ASSERT_TRUE(ok) << f.file << ": " << error;
        std::vector<ImageRegion> expected;
        for (int i : f.blobs) {
            ImageRegion r;
            r.address = blobs[i].loadAddress;
            r.size = uint32_t(blobs[i].bytes.size());
            r.bytes = blobs[i].bytes;
            expected.push_back(r);
            if (i == 2 && f.withBss) {
                ImageRegion bss;
                bss.address = r.address + r.size;
                bss.size = 0x40;
                bss.fill = true;
                expected.push_back(bss);
            }
        }
        ASSERT_EQ(image.regions.size(), expected.size()) << f.file;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(image.regions[i].address, expected[i].address) << f.file << " " << i;
            EXPECT_EQ(image.regions[i].size, expected[i].size) << f.file << " " << i;
            EXPECT_EQ(image.regions[i].fill, expected[i].fill) << f.file << " " << i;
            EXPECT_TRUE(image.regions[i].bytes == expected[i].bytes) << f.file << " " << i;
        }
    }
}

}  // namespace
