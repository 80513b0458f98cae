// The parts file's reader as a table of good and broken files.
#include "chips/parts_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Row(const PartsFileRow& r) {
    char text[200];
    std::snprintf(text, sizeof text, "%02x%02x%02x %#x %#x %#x [%s] (%s)", r.id[0], r.id[1],
                  r.id[2], r.sectorSize, r.blockSize, r.size, r.name.c_str(), r.origin.c_str());
    return text;
}

std::vector<std::string> Rows(const PartsFileReading& reading) {
    std::vector<std::string> rows;
    for (const PartsFileRow& r : reading.rows) {
        rows.push_back(Row(r));
    }
    return rows;
}

TEST(PartsFile, GoodFiles) {
    struct Case {
        std::string text;
        std::vector<std::string> rows;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"", {}, {}},
        {"# only a comment\n\n   \t\n", {}, {}},
        {"# ID SECTOR BLOCK SIZE NAME\n"
         "ef4019 0x1000 0x10000 0x1000000 W25Q256 lower half  # 3-byte addressing\n"
         "\tA12345\t4096\t65536\t2097152\tOwn\tpart\r\n"
         "c84015 0X1000 0x10000 0x200000 GD25Q16",
         {"ef4019 0x1000 0x10000 0x1000000 [W25Q256 lower half] (p.txt line 2)",
          "a12345 0x1000 0x10000 0x200000 [Own part] (p.txt line 3)",
          "c84015 0x1000 0x10000 0x200000 [GD25Q16] (p.txt line 4)"},
         {}},
        // One erase unit for the whole part, and the smallest sector.
        {"0b4011 0x20000 0x20000 0x20000 one block\n5e4010 256 256 256 tiny\n",
         {"0b4011 0x20000 0x20000 0x20000 [one block] (p.txt line 1)",
          "5e4010 0x100 0x100 0x100 [tiny] (p.txt line 2)"},
         {}},
        // The first row of an ID wins; a built-in ID keeps its built-in row.
        {"ef4017 0x1000 0x10000 0x800000 first\n"
         "1c3013 0x1000 0x10000 0x80000 mine\n"
         "EF4017 0x10000 0x10000 0x800000 second\n",
         {"ef4017 0x1000 0x10000 0x800000 [first] (p.txt line 1)"},
         {"line 2: ID 1c3013 is the built-in EN25Q40, whose row is used",
          "line 3: ID ef4017 was given on line 1 already, whose row is used"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const PartsFileReading reading = ReadPartsFile(c.text, "p.txt");
        EXPECT_EQ(reading.error, "");
        EXPECT_EQ(Rows(reading), c.rows);
        EXPECT_EQ(reading.notes, c.notes);
    }
}

TEST(PartsFile, BrokenFilesNameTheLineAndTheFault) {
    const std::string good = "ef4017 0x1000 0x10000 0x800000 good\n";
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"ef4017 0x1000 0x10000\n",
         "line 1: a row is ID SECTOR BLOCK SIZE NAME; this one has 3 fields"},
        {"ef4017\n", "line 1: a row is ID SECTOR BLOCK SIZE NAME; this one has 1 field"},
        {"ef4017 0x1000 0x10000 0x800000 # no name\n",
         "line 1: a row is ID SECTOR BLOCK SIZE NAME; this one has no NAME"},
        {"ef40 0x1000 0x10000 0x800000 x\n", "line 1: ID \"ef40\" is not six hex digits"},
        {"0xef40 0x1000 0x10000 0x800000 x\n", "line 1: ID \"0xef40\" is not six hex digits"},
        {"ffffff 0x1000 0x10000 0x800000 x\n",
         "line 1: ID ffffff is what the port reads when no flash answers"},
        {"000000 0x1000 0x10000 0x800000 x\n",
         "line 1: ID 000000 is what the port reads when no flash answers"},
        {"ef4017 4k 0x10000 0x800000 x\n",
         "line 1: SECTOR \"4k\" is not a 32-bit number (decimal, or hex with 0x)"},
        {"ef4017 0x1000 0x 0x800000 x\n",
         "line 1: BLOCK \"0x\" is not a 32-bit number (decimal, or hex with 0x)"},
        {"ef4017 0x1000 0x10000 0x100000000 x\n",
         "line 1: SIZE \"0x100000000\" is not a 32-bit number (decimal, or hex with 0x)"},
        {"ef4017 0x1800 0x10000 0x800000 x\n", "line 1: SECTOR 0x1800 is not a power of two"},
        {"ef4017 0x1000 0 0x800000 x\n", "line 1: BLOCK 0 is not a power of two"},
        {"ef4017 0x1000 0x10000 0x900000 x\n", "line 1: SIZE 0x900000 is not a power of two"},
        {"ef4017 0x80 0x10000 0x800000 x\n", "line 1: SECTOR 0x80 is smaller than 256 bytes"},
        {"ef4017 0x1000 0x800 0x800000 x\n", "line 1: BLOCK 0x800 is smaller than SECTOR 0x1000"},
        {"ef4017 0x1000 0x10000 0x8000 x\n", "line 1: SIZE 0x8000 is smaller than BLOCK 0x10000"},
        {"ef4019 0x1000 0x10000 0x2000000 W25Q256\n",
         "line 1: SIZE 0x2000000 is past 16 MiB (4-byte addressing is not supported)"},
        {"ef4017 0x1000 0x10000 0x800000 " + std::string(65, 'n') + "\n",
         "line 1: NAME is longer than 64 characters"},
        {"ef4017 0x1000 0x10000 0x800000 x" + std::string(1, '\0') + "y\n",
         "line 1: holds the control character 0x00"},
        {"# \x1b[2J\n", "line 1: holds the control character 0x1b"},
        // The first fault stops the reading, wherever it is.
        {good + "\n# next\nef4018 0x1000 0x10000 0x1000000 ok\nxyz\n" + good,
         "line 5: a row is ID SECTOR BLOCK SIZE NAME; this one has 1 field"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadPartsFile(c.text, "p.txt").error, c.error);
    }
}

}  // namespace
