#include "commands/helpers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct NumberCase {
    const char* text;
    bool ok;
    uint32_t value;
};

TEST(ParseNumberTest, DecimalFirstThenHexadecimal) {
    const NumberCase cases[] = {
        {"100", true, 100},
        {"0x100", true, 0x100},
        {"ff", true, 0xff},
        {"1f", true, 1},
        {"0100", true, 100},
        {"0ff", true, 0xff},
        {"abc", true, 0xabc},
        {"ABC", true, 0xabc},
        {"10g", true, 10},
        {"-1", true, 0xFFFFFFFF},
        {"4294967296", true, 0xFFFFFFFF},
        {"4294967295", true, 0xFFFFFFFF},
        {"0", true, 0},
        {"0x0", true, 0},
        {"0xffffffff", true, 0xFFFFFFFF},
        {"0x1ffffffff", true, 0xFFFFFFFF},
        {"00", false, 0},
        {"0X0", false, 0},
        {"0x", false, 0},
        {"x", false, 0},
        {"g", false, 0},
        {"", false, 0},
    };
    for (const NumberCase& c : cases) {
        uint32_t value = 0x5A5A5A5A;
        testing::internal::CaptureStdout();
        bool ok = ParseNumber(c.text, &value);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(out, "") << c.text;
        } else {
            EXPECT_EQ(value, 0x5A5A5A5Au) << "value must stay untouched: " << c.text;
            EXPECT_EQ(out, "argument is not valid\n") << c.text;
        }
    }
}

TEST(ParseAddressAndSizeTest, SizeDefaultsToOneAndMayBeZero) {
    char address[] = "0x80000";
    char zero[] = "0";
    char* onlyAddress[] = {address, nullptr};
    char* withZero[] = {address, zero, nullptr};
    uint32_t a = 0, s = 0;
    ASSERT_TRUE(ParseAddressAndSize(onlyAddress, &a, &s));
    EXPECT_EQ(a, 0x80000u);
    EXPECT_EQ(s, 1u);
    ASSERT_TRUE(ParseAddressAndSize(withZero, &a, &s));
    EXPECT_EQ(s, 0u);
}

std::string Dump(uint32_t address, const std::vector<uint8_t>& bytes) {
    testing::internal::CaptureStdout();
    HexDump(address, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return testing::internal::GetCapturedStdout();
}

const char* kHeader = "          0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F \n";

TEST(HexDumpTest, RowsStartOnSixteenByteBoundaries) {
    struct Case {
        uint32_t address;
        std::vector<uint8_t> bytes;
        std::string rows;
    } cases[] = {
        {0x1003,
         {0x01, 0x02, 0x03, 0x04, 0xAB},
         "00001000:" + std::string(3 * 3, ' ') + "01 02 03 04 AB \n"},
        {0x1008,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         "00001000:" + std::string(8 * 3, ' ') +
             "00 01 02 03 04 05 06 07 \n"
             "00001010:08 09 0A 0B 0C 0D 0E 0F \n"},
        {0x2000, {}, ""},
        // The row address wraps with 32-bit arithmetic.
        {0xFFFFFFFE,
         {0x11, 0x22, 0x33},
         "FFFFFFF0:" + std::string(14 * 3, ' ') + "11 22 \n00000000:33 \n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Dump(c.address, c.bytes), std::string(kHeader) + c.rows) << c.address;
    }
}

class HostFileTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("wexel-hostfile-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    static std::string Slurp(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path dir_;
};

TEST_F(HostFileTest, ReplacesExistingContentEntirely) {
    auto file = dir_ / "image.bin";
    std::ofstream(file) << "a much longer old content than the new one";
    const uint8_t data[] = {'n', 'e', 'w'};
    testing::internal::CaptureStdout();
    EXPECT_TRUE(WriteHostFile(file.c_str(), data, 3));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\"" + file.string() + "\" was created\n");
    EXPECT_EQ(Slurp(file), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(HostFileTest, WritesThroughASymbolicLink) {
    auto real = dir_ / "real.bin";
    auto link = dir_ / "link.bin";
    std::ofstream(real) << "old";
    std::filesystem::create_symlink(real, link);
    const uint8_t data[] = {'n', 'e', 'w'};
    testing::internal::CaptureStdout();
    EXPECT_TRUE(WriteHostFile(link.c_str(), data, 3));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Slurp(real), "new");
}

TEST_F(HostFileTest, FailedWriteKeepsTheOldFile) {
    auto file = dir_ / "keep.bin";
    std::ofstream(file) << "old";
    // A file size limit makes the write fail half-way.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 1024;
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::vector<uint8_t> big(64 * 1024, 0x55);
    testing::internal::CaptureStdout();
    bool ok = WriteHostFile(file.c_str(), big.data(), static_cast<uint32_t>(big.size()));
    std::string out = testing::internal::GetCapturedStdout();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "Failed to write data to \"" + file.string() + "\"\n");
    EXPECT_EQ(Slurp(file), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1)
        << "no temporary file may be left behind";
}

TEST_F(HostFileTest, DeviceIsWrittenInPlaceAndFailuresReported) {
    const uint8_t data[] = {1, 2, 3};
    testing::internal::CaptureStdout();
    EXPECT_TRUE(WriteHostFile("/dev/null", data, 3));
    EXPECT_FALSE(WriteHostFile("/dev/full", data, 3));
    auto missingDir = dir_ / "no-such-dir" / "x.bin";
    EXPECT_FALSE(WriteHostFile(missingDir.c_str(), data, 3));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\"/dev/null\" was created\n"
              "Failed to write data to \"/dev/full\"\n"
              "Failed to create \"" +
                  missingDir.string() + "\"\n");
}

TEST(PrintSystemErrorTest, ShowsCodeAndText) {
    errno = ENOENT;
    testing::internal::CaptureStdout();
    PrintSystemError("Run Script Error:");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Run Script Error: failed with error 2: No such file or directory\n");
}

}  // namespace
