// load and verify end to end: the real binary on the simulated board, with
// images that binutils writes (an ELF linked by ld with flash and RAM
// sections, and objcopy's Intel HEX and S-records of it), then what the
// flash and RAM hold, read back with flash_fileread and fileread.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/free_port.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/steady_output.h"

namespace {

std::string Pattern(size_t n, uint32_t seed) {
    std::string b(n, '\0');
    for (char& x : b) {
        seed = seed * 1664525u + 1013904223u;
        x = char(seed >> 24);
    }
    return b;
}

void Shell(const TempDir& dir, const std::string& command) {
    const std::string line = "cd '" + dir.path() + "' && " + command;
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

// The blobs of image.elf, at their load addresses.
const std::string kText = Pattern(0x1801, 1);  // flash 0x0
const std::string kInit = Pattern(0x30, 2);    // flash 0x4000, runs at 0x80400
const std::string kData = Pattern(300, 3);     // RAM 0x80100, then 0x40 bytes of .bss

// image.elf (ld), image.hex and image.srec (objcopy) in dir; extra is one
// more output section of the linker script.
void MakeImages(const TempDir& dir, const std::string& extra = "") {
    WriteFile(dir.File("text.bin"), kText);
    WriteFile(dir.File("init.bin"), kInit);
    WriteFile(dir.File("data.bin"), kData);
    for (const char* blob : {"text", "init", "data"}) {
        Shell(dir, std::string("objcopy -I binary -O elf32-i386 -B i386 ") + blob + ".bin " + blob +
                       ".o");
    }
    WriteFile(dir.File("image.ld"),
              "SECTIONS {\n"
              "  .text 0x0 : { text.o(.data) }\n"
              "  .data 0x80100 : { data.o(.data) }\n"
              "  .bss (NOLOAD) : { . = . + 0x40; }\n"
              "  .init 0x80400 : AT(0x4000) { init.o(.data) }\n" +
                  extra +
                  "  /DISCARD/ : { *(*) }\n"
                  "}\n");
    Shell(dir, "ld -m elf_i386 -T image.ld -o image.elf text.o init.o data.o");
    Shell(dir, "objcopy -O ihex image.elf image.hex && objcopy -O srec image.elf image.srec");
}

class LoadTest : public testing::Test {
protected:
    // Connects `chip` on the simulated board and runs the lines; what was
    // printed after the connection.
    std::string Typed(const std::string& lines, const std::string& probe = "sim:tovra2",
                      const std::string& chip = "tovra2") {
        ProgramRun run;
        run.args = {"-target", chip};
        run.input = lines;
        run.workDir = dir_.path();
        run.env = {{"WEXEL_PROBE", probe}};
        run.timeoutSeconds = 120;
        ProgramResult r = RunProgram(run);
        EXPECT_EQ(r.exitCode, StatusOfOutput(r.out)) << r.out << r.err;
        const size_t at = r.out.find("Target initialized\n");
        EXPECT_NE(at, std::string::npos) << r.out;
        return at == std::string::npos ? r.out : r.out.substr(at + 19);
    }
    TempDir dir_;
};

std::string Hex(uint8_t b) {
    char t[8];
    std::snprintf(t, sizeof t, "0x%02x", b);
    return t;
}

TEST_F(LoadTest, ElfIntoFlashAndRamThenOnlyWhatDiffers) {
    MakeImages(dir_);
    const std::string patch = "sixteen bytes!!!";
    WriteFile(dir_.File("patch.bin"), patch);
    // RAM under the .bss holds something the load must clear.
    const std::string out =
        Steady(Typed("writew 0x80230 0x12345678\nload image.elf\nverify image.hex\nload image.elf\n"
                     "load patch.bin 0x1010\nflash_fileread 0 0x5000 flash.bin\n"
                     "fileread 0x80100 0x16c ram.bin\nverify image.srec\n"));
    const std::string memory =
        "0x00080100-0x0008022b memory: written\n"
        "0x0008022c-0x0008026b memory: zero-filled\n"
        "Loaded 6557 bytes in 4 regions in T s (R KiB/s)\n";
    EXPECT_EQ(out,
              kPrompt + kPrompt + kFlashInit512k +
                  "0x00000000-0x00001800 flash: 2 sectors, 0 skipped, 0 erased, 2 programmed\n"
                  "0x00004000-0x0000402f flash: 1 sector, 0 skipped, 0 erased, 1 programmed\n" +
                  memory + kPrompt +
                  // objcopy's HEX file carries no .bss: three regions.
                  "0x00000000-0x00001800 flash: OK\n"
                  "0x00004000-0x0000402f flash: OK\n"
                  "0x00080100-0x0008022b memory: OK\n"
                  "Verified 6493 bytes in 3 regions in T s (R KiB/s)\n" +
                  kPrompt +
                  "0x00000000-0x00001800 flash: 2 sectors, 2 skipped, 0 erased, 0 programmed\n"
                  "0x00004000-0x0000402f flash: 1 sector, 1 skipped, 0 erased, 0 programmed\n" +
                  memory + kPrompt +
                  "0x00001010-0x0000101f flash: 1 sector, 0 skipped, 1 erased, 1 programmed\n"
                  "Loaded 16 bytes in 1 region in T s (R KiB/s)\n" +
                  kPrompt + "\"flash.bin\" was created\n" + kPrompt + "\"ram.bin\" was created\n" +
                  kPrompt + "Verify error at 0x00001010: expected " + Hex(kText[0x1010]) +
                  ", found 0x73\n"
                  "0x00000000-0x00001800 flash: differs\n"
                  "0x00004000-0x0000402f flash: OK\n"
                  "0x00080100-0x0008022b memory: OK\n"
                  "1 of 3 regions differ from image.srec\n" +
                  kError + kPrompt + "\n== Bye==\n");
    // The flash holds the blobs at their load addresses with the patch, and
    // stays erased elsewhere; the bytes of the patched sector that the patch
    // does not name are kept. RAM holds the data and the cleared .bss.
    std::string flash = kText + std::string(0x4000 - kText.size(), '\xff') + kInit +
                        std::string(0x1000 - kInit.size(), '\xff');
    flash.replace(0x1010, patch.size(), patch);
    EXPECT_TRUE(ReadFile(dir_.File("flash.bin")) == flash);
    EXPECT_TRUE(ReadFile(dir_.File("ram.bin")) == kData + std::string(0x40, '\0'));
}

// The tovra's parallel flash (16 KiB sectors) takes the same images through
// its own erase and write.
TEST_F(LoadTest, TheTovrasParallelFlashToo) {
    MakeImages(dir_);
    const std::string out =
        Steady(Typed("load image.srec\nload image.elf\nflash_fileread 0 0x4030 flash.bin\n",
                     "sim:tovra", "tovra"));
    EXPECT_NE(out.find("0x00000000-0x00001800 flash: 1 sector, 0 skipped, 0 erased, 1 programmed\n"
                       "0x00004000-0x0000402f flash: 1 sector, 0 skipped, 0 erased, 1 programmed\n"
                       "0x00080100-0x0008022b memory: written\n"
                       "Loaded 6493 bytes in 3 regions in T s (R KiB/s)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(
        out.find("0x00000000-0x00001800 flash: 1 sector, 1 skipped, 0 erased, 0 programmed\n"
                 "0x00004000-0x0000402f flash: 1 sector, 1 skipped, 0 erased, 0 programmed\n"),
        std::string::npos)
        << out;
    EXPECT_EQ(CountOf(out, kError), 0u) << out;
    EXPECT_TRUE(ReadFile(dir_.File("flash.bin")) ==
                kText + std::string(0x4000 - kText.size(), '\xff') + kInit);
}

const std::string kDump = "          0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F \n";

// A HEX file as an editor may leave it (a byte-order mark, a blank line
// first) is HEX, not raw bytes; "raw" after the ADDRESS loads any file as
// raw bytes, one that looks like HEX too.
TEST_F(LoadTest, TextAfterAByteOrderMarkAndRawBytesWhateverTheyStartWith) {
    WriteFile(dir_.File("bom.hex"),
              "\xef\xbb\xbf\r\n:020000040008F2\r\n:0401000001020304F1\r\n:00000001FF\r\n");
    WriteFile(dir_.File("blank.srec"), "\n\nS10700102A2B2C2D3A\nS9030000FC\n");
    WriteFile(dir_.File("data.bin"), ":0400");
    const std::string out = Steady(Typed(
        "load bom.hex\nload blank.srec\nload data.bin 0x80200\nload data.bin 0x80200 bin\n"
        "load data.bin 0x80200 raw\nverify data.bin 0x80200 raw\nreadb 0x80100 4\n"
        "readb 0x80200 5\nreadb 0x10 4\n"));
    EXPECT_EQ(out,
              kPrompt + kFlashInit512k + "0x00080100-0x00080103 memory: written\n" +
                  "Loaded 4 bytes in 1 region in T s (R KiB/s)\n" + kPrompt +
                  "0x00000010-0x00000013 flash: 1 sector, 0 skipped, 0 erased, 1 programmed\n"
                  "Loaded 4 bytes in 1 region in T s (R KiB/s)\n" +
                  kPrompt +
                  "data.bin is an Intel HEX file: its addresses come from the file, give no "
                  "ADDRESS (or \"raw\" after it to take the file as raw bytes)\n" +
                  kError + kPrompt + "\"bin\": only \"raw\" may follow the ADDRESS\n" + kError +
                  kPrompt + "0x00080200-0x00080204 memory: written\n" +
                  "Loaded 5 bytes in 1 region in T s (R KiB/s)\n" + kPrompt +
                  "0x00080200-0x00080204 memory: OK\n" +
                  "Verified 5 bytes in 1 region in T s (R KiB/s)\n" + kPrompt + kDump +
                  "00080100:01 02 03 04 \n" + kPrompt + kDump + "00080200:3A 30 34 30 30 \n" +
                  kPrompt + kDump + "00000010:2A 2B 2C 2D \n" + kPrompt + "\n== Bye==\n");
}

// The dummy has no flash to identify: its regions all go to memory, as
// filewrite writes them.
TEST_F(LoadTest, ATargetWithoutFlashTakesEveryRegionAsMemory) {
    WriteFile(dir_.File("ram.hex"), ":020000040008F2\n:0401000001020304F1\n:00000001FF\n");
    EXPECT_EQ(
        Steady(Typed("load ram.hex\nverify ram.hex\nreadw 0x80100 1\n", "sim:tovra2", "dummy")),
        kPrompt + "0x00080100-0x00080103 memory: written\n" +
            "Loaded 4 bytes in 1 region in T s (R KiB/s)\n" + kPrompt +
            "0x00080100-0x00080103 memory: OK\n" +
            "Verified 4 bytes in 1 region in T s (R KiB/s)\n" + kPrompt +
            "          0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F \n"
            "00080100:01 02 03 04 \n" +
            kPrompt + "\n== Bye==\n");
}

TEST_F(LoadTest, ArgumentsAndFormats) {
    WriteFile(dir_.File("r.bin"), "raw");
    WriteFile(dir_.File("a.hex"), ":0400000001020304F2\n:00000001FF\n");
    const struct {
        const char* line;
        const char* says;
    } cases[] = {
        {"load", "argument is too few\nusage: load FILE [ADDRESS [raw]]"},
        {"verify r.bin 0 raw 1", "argument is too many\nusage: verify FILE [ADDRESS [raw]]"},
        {"verify r.bin 0 1", "\"1\": only \"raw\" may follow the ADDRESS"},
        {"load r.bin", "r.bin is a raw binary: give the ADDRESS to load it at"},
        {"verify a.hex 0",
         "a.hex is an Intel HEX file: its addresses come from the file, give no ADDRESS (or "
         "\"raw\" after it to take the file as raw bytes)"},
        {"load r.bin x", "argument is not valid"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Typed(std::string(c.line) + "\n"),
                  kPrompt + c.says + "\n" + kError + kPrompt + "\n== Bye==\n")
            << c.line;
    }
    ProgramRun run;
    run.input = "load a.hex\n";
    run.workDir = dir_.path();
    EXPECT_EQ(AfterBanner(RunProgram(run).out),
              kPrompt + "Not Set Target yet\n" + kError + kPrompt + "\n== Bye==\n");
}

// Broken images, images that do not fit, a probe that fails or goes away
// while the flash is programmed, a flash that stops answering: each is one
// clear line (the flash lines say which sector to program again), a failed
// command, and, when refused before the work, an untouched flash.
TEST_F(LoadTest, BadImagesAndFaultsAreOneClearLineAndAFailedCommand) {
    MakeImages(dir_, "  .far 0x40000000 : AT(0x40000000) { . = . + 0x10; BYTE(1) }\n");
    Shell(dir_, "mv image.elf far.elf && head -c 4200 far.elf > cut.elf");
    WriteFile(dir_.File("bad.hex"), ":0400000001020304F2\n:0400000001020304F3\n:00000001FF\n");
    WriteFile(dir_.File("high.hex"),
              ":02000004FFFFFC\n:10FFF800000102030405060708090A0B0C0D0E0F81\n:00000001FF\n");
    WriteFile(dir_.File("twice.srec"), "S1060010010203E3\nS1060011040506D9\nS9030000FC\n");
    WriteFile(dir_.File("big.bin"), Pattern(1024 * 1024, 9));
    WriteFile(dir_.File("sector.bin"), Pattern(0x1000, 10));
    WriteFile(dir_.File("r.bin"), Pattern(512, 11));
    WriteFile(dir_.File("empty.bin"), "");
    const std::string kUnplug = "unplug";  // the probe setting that runs on the libusb stand-in
    const struct {
        std::string probe;
        std::string line;
        std::string says;
        bool untouched;  // the flash still erased afterwards
    } cases[] = {
        {"sim:tovra2", "load bad.hex",
         "bad.hex: line 2: bad checksum 0xf3 (0xf2 would make the record sum to 0)\n", true},
        {"sim:tovra2", "load high.hex",
         "high.hex: line 2: bytes from 0xfffffff8 to 0x100000007 run past 4 GiB\n", true},
        {"sim:tovra2", "load twice.srec",
         "twice.srec: line 2: bytes at 0x00000011 to 0x00000013 overlap those of line 1\n", true},
        {"sim:tovra2", "load cut.elf", "cut.elf: offset 0x", true},
        {"sim:tovra2", "load far.elf",
         "far.elf: 0x40000000-0x40000010 is in no memory the target answers at (flash "
         "0x00000000-0x0007ffff, RAM 0x00080000-0x000fffff): nothing was loaded\n",
         true},
        {"sim:tovra2", "load r.bin 0x7ff00",
         "r.bin: 0x0007ff00-0x000800ff does not fit the 512 KiB flash (0x00000000-0x0007ffff): "
         "nothing was loaded\n",
         true},
        {"sim:tovra2", "load empty.bin 0", "empty.bin: the image holds no bytes to load\n", true},
        // USB writes fail from the 1000th on: in the middle of programming
        // (connecting and reading the flash take some 400, programming 1 MiB
        // some 1300).
        {"sim:tovra2,flash=1c3014,fail_write_after=1000", "load big.bin 0",
         " is not fully programmed: load the image again\nError : Status Code(4) - ", false},
        // The probe leaves the bus at bulk transfer 2201 of the real USB path
        // (programming runs from about 1600 to 2900).
        {kUnplug + ",flash=1c3014,unplug_after=2200", "load big.bin 0",
         " is not fully programmed: load the image again\nError : Status Code(4) - ", false},
        // Busy for good after its first program: the writes after it are
        // dropped, the read-back finds no answer.
        {"sim:tovra2,flash_busy=forever", "load sector.bin 0",
         "Flash read-back of 0x00000000-0x00000fff failed, so it is written but not verified: load "
         "the image again\n",
         false},
        // Programming slower than the writer's pace: a word that arrives
        // while the flash is busy with the one before is dropped, and the
        // read-back names the first that did not take (word 1).
        {"sim:tovra2,program_us=100", "load sector.bin 0",
         "Verify error at 0x00000004: expected " + Hex(Pattern(5, 10)[4]) + ", found 0xff\n",
         false},
        {"sim:tovra2", "verify sector.bin 0",
         "Verify error at 0x00000000: expected " + Hex(Pattern(1, 10)[0]) +
             ", found 0xff\n0x00000000-0x00000fff flash: differs\n"
             "1 of 1 region differs from sector.bin\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line + " on " + c.probe);
        if (c.probe.rfind(kUnplug, 0) == 0 && UnderWine()) {
            continue;  // the libusb stand-in is for the Linux build
        }
        const std::string lines = c.line + "\nflash_fileread 0 0x1000 after.bin\n";
        std::string out;
        if (c.probe.rfind(kUnplug, 0) == 0) {
            ProgramRun run;
            run.args = {"-target", "tovra2"};
            run.input = lines;
            run.workDir = dir_.path();
            run.timeoutSeconds = 120;
            run.env = {{"LD_LIBRARY_PATH", USB_STAND_IN_DIR},
                       {"WEXEL_USB_SIM", "tovra2" + c.probe.substr(kUnplug.size())}};
            out = RunProgram(run).out;
        } else {
            out = Typed(lines, c.probe);
        }
        out = Steady(out);
        const size_t says = out.find(c.says);
        ASSERT_NE(says, std::string::npos) << out;
        // The command fails; its line is the last but for the probe's note.
        const size_t after = says + c.says.size();
        const size_t failed = out.find(kError, after);
        ASSERT_NE(failed, std::string::npos) << out;
        EXPECT_LE(CountOf(out.substr(after, failed - after), "\n"), 1u) << out;
        if (c.untouched) {
            EXPECT_TRUE(ReadFile(dir_.File("after.bin")) == std::string(0x1000, '\xff')) << out;
        }
    }
}

// An ELF file of one loadable segment: bytes at paddr, memsz bytes in memory
// (the rest zero-filled).
std::string ElfSegment(uint32_t paddr, const std::string& bytes, uint32_t memsz) {
    auto le = [](uint32_t v, int n) {
        std::string b;
        for (int i = 0; i < n; ++i) {
            b += char(v >> (8 * i));
        }
        return b;
    };
    std::string elf = std::string("\x7f" "ELF\x01\x01\x01", 7) + std::string(9, '\0');
    elf += le(2, 2) + le(42, 2) + le(1, 4) + le(paddr, 4) + le(52, 4) + le(0, 4) + le(0, 4) +
           le(52, 2) + le(32, 2) + le(1, 2) + le(0, 2) + le(0, 2) + le(0, 2);
    elf += le(1, 4) + le(84, 4) + le(paddr, 4) + le(paddr, 4) + le(uint32_t(bytes.size()), 4) +
           le(memsz, 4) + le(7, 4) + le(4, 4);
    return elf + bytes;
}

// Every region of an image is checked against the chip's memory map before
// anything changes: one that runs from the RAM into a hole, lies in the
// hole between flash and RAM (the tovra's bus does not even refuse reads
// there), or an ELF tail far past the RAM is refused with one line, and
// neither the flash nor the RAM is touched. Regions inside the map load.
TEST_F(LoadTest, RegionsOutsideTheMemoryMapChangeNothing) {
    // Flash bytes at 0, then RAM bytes that cross the end of the RAM.
    WriteFile(dir_.File("across.hex"),
              ":0400000001020304F2\n:02000004000FEB\n:10FFF800000102030405060708090A0B0C0D0E0F81\n"
              ":00000001FF\n");
    // Flash bytes at 0, then RAM bytes in the tovra's hole at 0x40000.
    WriteFile(dir_.File("hole.hex"),
              ":0400000001020304F2\n:020000040004F6\n:0400000005060708E2\n:00000001FF\n");
    WriteFile(dir_.File("tail.elf"), ElfSegment(0x80100, "abcd", 0x40000000));
    WriteFile(dir_.File("top.elf"), ElfSegment(0x80100, "abcd", 0xfff7ff00));
    WriteFile(dir_.File("d.bin"), std::string(32, '\x5a'));
    const std::string tovra2Map = "(flash 0x00000000-0x0007ffff, RAM 0x00080000-0x000fffff)";
    const std::string koltMap =
        "(flash 0x00000000-0x0007ffff, RAM 0x00080000-0x000fffff, debug-unit window "
        "0xffff0000-0xffffffff)";
    const struct {
        const char* chip;
        const char* probe;
        const char* line;
        std::string says;
    } rows[] = {
        {"tovra2", "sim:tovra2", "load across.hex",
         "across.hex: 0x000ffff8-0x00100007 runs past the memory the target answers at, from "
         "0x00100000 on " + tovra2Map + ": nothing was loaded"},
        {"tovra", "sim:tovra", "load hole.hex",
         "hole.hex: 0x00040000-0x00040003 is in no memory the target answers at (flash "
         "0x00000000-0x0001ffff, RAM 0x00080000-0x000fffff): nothing was loaded"},
        {"tovra2", "sim:tovra2", "load tail.elf",
         "tail.elf: 0x00080104-0x400800ff runs past the memory the target answers at, from "
         "0x00100000 on " + tovra2Map + ": nothing was loaded"},
        {"kolt", "sim:kolt", "load top.elf",
         "top.elf: 0x00080104-0xffffffff runs past the memory the target answers at, from "
         "0x00100000 on " + koltMap + ": nothing was loaded"},
        {"kolt", "sim:kolt", "load d.bin 0xfffefff0",
         "d.bin: 0xfffefff0-0xffff000f is in no memory the target answers at " + koltMap +
             ": nothing was loaded"},
        {"tovra2", "sim:tovra2", "verify d.bin 0xfffe0 raw", "0x000fffe0-0x000fffff memory: differs"},
        {"kolt", "sim:kolt", "load d.bin 0xffff0000", "0xffff0000-0xffff001f memory: written"},
        // RAM follows a flash larger than 512 KiB.
        {"tovra2", "sim:tovra2,flash=1c3014", "load d.bin 0x100000",
         "0x00100000-0x0010001f memory: written"},
        {"tovra2", "sim:tovra2,flash=1c3014", "load d.bin 0x17ffe0",
         "0x0017ffe0-0x0017ffff memory: written"},
        {"tovra2", "sim:tovra2,flash=1c3014", "load d.bin 0x17fff0",
         "d.bin: 0x0017fff0-0x0018000f runs past the memory the target answers at, from "
         "0x00180000 on (flash 0x00000000-0x000fffff, RAM 0x00100000-0x0017ffff): nothing was "
         "loaded"},
        // The dummy's chip is not known: the region's ends are read.
        {"dummy", "sim:tovra2", "load d.bin 0x40000000",
         "d.bin: 0x40000000-0x4000001f is in no memory the target answers at: nothing was "
         "loaded"},
        // A read that a USB fault failed says so, and does not blame the image.
        {"dummy", "sim:tovra2,fail_read_after=7", "load d.bin 0x80000",
         "Error : Status Code(4) - USB I/O error: a transfer to or from the probe failed (USB: "
         "simulated USB read failure)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.chip) + ": " + row.line);
        const bool dummy = std::string(row.chip) == "dummy";
        // A word at the end of the RAM that no refused load may change.
        const bool bigFlash = std::string(row.probe).find("1c3014") != std::string::npos;
        const std::string marker = bigFlash ? "0x17fff8" : "0xffff8";
        std::string lines = "writew " + marker + " 0x12345678\n" + row.line + "\nreadw " + marker +
                            " 1\n";
        if (!dummy) {
            lines += "flash_fileread 0 0x100 after.bin\n";
        }
        const std::string out = Steady(Typed(lines, row.probe, row.chip));
        EXPECT_NE(out.find(row.says + "\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("is in no memory") == std::string::npos,
                  row.says.find("is in no memory") == std::string::npos)
            << out;
        const bool refused = row.says.find("nothing was loaded") != std::string::npos;
        if (refused) {
            EXPECT_EQ(out.find(" flash: "), std::string::npos) << out;  // no flash line
            EXPECT_NE(out.find(std::string(bigFlash ? "0017FFF0:" : "000FFFF0:") +
                               std::string(8 * 3, ' ') + "78 56 34 12 \n"),
                      std::string::npos)
                << out;
            if (!dummy) {
                EXPECT_TRUE(ReadFile(dir_.File("after.bin")) == std::string(0x100, '\xff')) << out;
            }
        }
    }
}

TEST_F(LoadTest, CtrlCStopsALoadAndTheNextLoadFinishesIt) {
    SKIP_UNDER_WINE("needs a pseudo-terminal");
    WriteFile(dir_.File("big.bin"), Pattern(1024 * 1024, 9));
    TempDir home;
    PtySession s({"-target", "tovra2"},
                 {{"HOME", home.path()}, {"WEXEL_PROBE", "sim:tovra2,flash=1c3014"}}, dir_.path());
    ASSERT_TRUE(s.WaitFor("Target initialized"));
    s.Send("load big.bin 0\r");
    ASSERT_TRUE(s.WaitFor("% (", 60000)) << s.screen();
    s.Send("\x03");
    ASSERT_TRUE(s.WaitFor("Interrupted by Ctrl-C\r\n~ Error : Command Not completed", 60000))
        << s.screen();
    EXPECT_EQ(s.screen().find("Loaded "), std::string::npos) << s.screen();
    s.Send("load big.bin 0\r");
    ASSERT_TRUE(s.WaitFor("Loaded 1048576 bytes", 60000)) << s.screen();
    s.Send("verify big.bin 0\r");
    ASSERT_TRUE(s.WaitFor("Verified 1048576 bytes", 60000)) << s.screen();
    s.Send("q\r");
    EXPECT_EQ(s.Finish(), 1);  // the interrupted load failed
}

// gdb-multiarch in batch mode in dir, connected to the server on port as the
// sh debugger, running the commands (each goes on after one that failed).
ProgramResult RunGdb(const TempDir& dir, uint16_t port, const std::vector<std::string>& commands) {
    ProgramRun gdb;
    gdb.binary = "timeout";
    gdb.timeoutSeconds = 90;
    gdb.workDir = dir.path();
    gdb.args = {"60",  "gdb-multiarch",
                "-nx", "-batch",
                "-ex", "set architecture sh",
                "-ex", "set remotetimeout 10",
                "-ex", "target remote 127.0.0.1:" + std::to_string(port)};
    for (const std::string& c : commands) {
        gdb.args.push_back("-ex");
        gdb.args.push_back(c);
    }
    return RunProgram(gdb);
}

// gdb's own load of the ELF through the server's memory map and flash
// packets (the RAM section with "X"), compare-sections, a second load that
// changes nothing, and after the session WexelMan's own read-back.
TEST_F(LoadTest, GdbLoadsTheElfIntoFlashAndRam) {
    MakeImages(dir_);
    const uint16_t port = FreePort();
    ProgramRun server;
    server.args = {"-target", "tovra2", "-gdbserver", std::to_string(port)};
    server.input = "flash_fileread 0 0x5000 flash.bin\nfileread 0x80100 300 ram.bin\n";
    server.workDir = dir_.path();
    server.env = {{"WEXEL_PROBE", "sim:tovra2,cpu=halted"}};
    RunningProgram program(server);
    ASSERT_TRUE(program.WaitForOutput("Waiting for GDB Connection", 20));

    ProgramResult g = RunGdb(
        dir_, port,
        {"load image.elf", "file image.elf", "compare-sections", "load image.elf", "detach"});
    EXPECT_EQ(g.exitCode, 0) << g.out << g.err;
    for (const char* section : {"Section .text, range 0x0 -- 0x1801: matched.",
                                "Section .data, range 0x80100 -- 0x8022c: matched.",
                                "Section .init, range 0x4000 -- 0x4030: matched."}) {
        EXPECT_NE(g.out.find(section), std::string::npos) << g.out << g.err;
    }
    EXPECT_EQ(g.out.find("MIS-MATCHED"), std::string::npos) << g.out;

    ProgramResult r = program.Wait();
    const std::string out = Steady(r.out);
    // gdb erases whole sectors: 0-0x1fff for .text, 0x4000-0x4fff for .init.
    EXPECT_NE(out.find("gdb load: 0x00000000-0x00001fff flash: 2 sectors, 0 skipped, 0 erased, "
                       "2 programmed\n"
                       "gdb load: 0x00004000-0x00004fff flash: 1 sector, 0 skipped, 0 erased, "
                       "1 programmed\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("gdb load: 0x00000000-0x00001fff flash: 2 sectors, 2 skipped, 0 erased, "
                       "0 programmed\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(ReadFile(dir_.File("flash.bin")) ==
                kText + std::string(0x4000 - kText.size(), '\xff') + kInit +
                    std::string(0x1000 - kInit.size(), '\xff'));
    EXPECT_TRUE(ReadFile(dir_.File("ram.bin")) == kData);
}

// gdb's load meets a stall on the real USB path (the libusb stand-in; bulk
// transfer 92 falls in the read-back): gdb hears an error, the console says
// which sector to program again and the USB cause under it, once; the probe
// comes back in step, and the next load in the same session finishes it.
TEST_F(LoadTest, GdbLoadThatMeetsAUsbFaultSaysWhyAtTheConsole) {
    SKIP_UNDER_WINE("the libusb stand-in is for the Linux build");
    MakeImages(dir_);
    const uint16_t port = FreePort();
    ProgramRun server;
    server.args = {"--batch", "-target", "tovra2", "-gdbserver", std::to_string(port)};
    server.workDir = dir_.path();
    server.env = {{"LD_LIBRARY_PATH", USB_STAND_IN_DIR},
                  {"WEXEL_USB_SIM", "tovra2,cpu=halted,stall_after=91"}};
    RunningProgram program(server);
    ASSERT_TRUE(program.WaitForOutput("Waiting for GDB Connection", 20));

    ProgramResult g = RunGdb(
        dir_, port,
        {"load image.elf", "load image.elf", "file image.elf", "compare-sections", "detach"});
    EXPECT_EQ(CountOf(g.err, "Error finishing flash operation"), 1u) << g.out << g.err;
    EXPECT_EQ(CountOf(g.out, ": matched."), 3u) << g.out << g.err;

    ProgramResult r = program.Wait();
    const std::string out = Steady(r.out);
    EXPECT_NE(out.find("GDB Connected\n"
                       "Flash read-back of 0x00000000-0x00001fff failed, so it is written but not "
                       "verified: load the image again\n"
                       "Error : Status Code(4) - "),
              std::string::npos)
        << out;
    EXPECT_EQ(CountOf(out, "the probe stalled the transfer"), 1u) << out;
    EXPECT_NE(out.find("gdb load: 0x00000000-0x00001fff flash: 2 sectors, 2 skipped, 0 erased, "
                       "0 programmed\n"),
              std::string::npos)
        << out;
    // The failed load counts for the exit status, though a later one finished the job.
    EXPECT_EQ(r.exitCode, 1);
}

}  // namespace
