// Host files and system errors as POSIX hands them over.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "commands/helpers.h"

namespace {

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
    EXPECT_EQ(out, "Failed to write data to \"" + file.string() + "\": File too large\n");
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
              "Failed to write data to \"/dev/full\": No space left on device\n"
              "Failed to create \"" +
                  missingDir.string() + "\": No such file or directory\n");
}

TEST(PrintSystemErrorTest, ShowsCodeAndText) {
    errno = ENOENT;
    testing::internal::CaptureStdout();
    PrintSystemError("Run Script Error:");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Run Script Error: failed with error 2: No such file or directory\n");
}

}  // namespace
