// Host files and system errors as Windows hands them over.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/windows_error.h"
#include "commands/helpers.h"

namespace {

class HostFileTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("wexel-hostfile-" + std::to_string(GetCurrentProcessId()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        std::filesystem::remove_all(dir_);
    }
    static std::string Slurp(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    size_t Entries() const {
        return size_t(std::distance(std::filesystem::directory_iterator(dir_), {}));
    }
    std::filesystem::path dir_;
};

TEST_F(HostFileTest, ReplacesExistingContentEntirelyAndLeavesNoTemporaryFile) {
    const std::string file = (dir_ / "image.bin").string();
    std::ofstream(file, std::ios::binary) << "a much longer old content than the new one";
    const uint8_t data[] = {'n', 'e', 'w', '\n'};
    testing::internal::CaptureStdout();
    EXPECT_TRUE(WriteHostFile(file.c_str(), data, 4));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\"" + file + "\" was created\n");
    EXPECT_EQ(Slurp(file), "new\n") << "bytes as given, no \\r added";
    EXPECT_EQ(Entries(), 1u);

    std::vector<uint8_t> back;
    EXPECT_EQ(ReadHostFile(file.c_str(), &back), HostFileResult::kOk);
    EXPECT_EQ(std::string(back.begin(), back.end()), "new\n");
}

TEST_F(HostFileTest, FileThatCannotBeReplacedIsKept) {
    const std::string file = (dir_ / "keep.bin").string();
    std::ofstream(file, std::ios::binary) << "old";
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
    const uint8_t data[] = {1, 2, 3};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(WriteHostFile(file.c_str(), data, 3));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to create \"" + file + "\": " + WindowsErrorText(ERROR_ACCESS_DENIED) + "\n");
    EXPECT_EQ(Slurp(file), "old");
    EXPECT_EQ(Entries(), 1u) << "no temporary file may be left behind";
}

TEST_F(HostFileTest, DeviceIsWrittenInPlaceAndMissingFolderFails) {
    const uint8_t data[] = {1, 2, 3};
    const std::string missing = (dir_ / "no-such-dir" / "x.bin").string();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(WriteHostFile("NUL", data, 3));
    EXPECT_FALSE(WriteHostFile(missing.c_str(), data, 3));
    // The system's reason follows (its words and its code are the system's:
    // a folder that is not there).
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string start = "\"NUL\" was created\nFailed to create \"" + missing + "\": ";
    ASSERT_EQ(out.substr(0, start.size()), start) << out;
    EXPECT_GT(out.size(), start.size() + 1) << out;
    EXPECT_EQ(out.find('\n', start.size()), out.size() - 1) << out;
    std::vector<uint8_t> back;
    EXPECT_EQ(ReadHostFile(missing.c_str(), &back), HostFileResult::kOpenFailed);
    EXPECT_EQ(ReadHostFile("NUL", &back), HostFileResult::kReadFailed) << "not a file on disk";
}

TEST(PrintSystemErrorTest, ShowsTheLastErrorCodeAndTheSystemsText) {
    testing::internal::CaptureStdout();  // sets errors of its own
    SetLastError(ERROR_FILE_NOT_FOUND);
    PrintSystemError("Run Script Error:");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string start = "Run Script Error: failed with error 2: ";
    ASSERT_EQ(out.substr(0, start.size()), start) << out;
    EXPECT_GT(out.size(), start.size() + 1) << "the system's text follows";
    EXPECT_EQ(out.find_first_of("\r"), std::string::npos) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
}

}  // namespace
