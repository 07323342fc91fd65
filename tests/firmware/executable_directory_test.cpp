// The firmware file is looked for beside the executable, or by its bare name when the
// executable's directory is unknown.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "firmware/hex_file.h"
#include "tests/support/temp_dir.h"
#include "tools/hexgen/hex_builder.h"

#ifndef ZELVOR_TEST_BINARY_DIR
#error "the build passes the directory of this test program"
#endif

namespace {

const std::string kFirmware =
    CHexBuilder().LinearAddress(0x1D00).Data(0, {1, 2, 3, 4}).EndOfFile().Text();

TEST(ExecutableDirectory, IsTheDirectoryOfThisProgramWithItsSeparator) {
    const std::string directory = ExecutableDirectory();
    ASSERT_FALSE(directory.empty());
    const char last = directory.back();
    EXPECT_TRUE(last == '/' || last == '\\') << directory;
    EXPECT_TRUE(std::filesystem::equivalent(directory, ZELVOR_TEST_BINARY_DIR)) << directory;
}

TEST(ExecutableDirectory, OpenFindsTheFirmwareFileBesideTheProgram) {
    const std::string path = ExecutableDirectory() + FirmwareFileName();
    ASSERT_FALSE(std::filesystem::exists(path)) << "left over from an earlier run: " << path;
    ASSERT_TRUE(WriteTextFile(path, kFirmware));
    CHexFile file;
    file.SetDirectory(ExecutableDirectory());
    const bool opened = file.Open();
    const std::int32_t lines = file.LineTotal();
    std::filesystem::remove(path);
    EXPECT_TRUE(opened) << file.FaultText();
    EXPECT_EQ(lines, 3);
}

// An empty directory (the executable's path was not available) means the current directory.
TEST(ExecutableDirectory, AnEmptyDirectoryLooksInTheCurrentDirectory) {
    CTempDir dir;
    dir.Write(FirmwareFileName(), kFirmware);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Dir());
    CHexFile file;
    file.SetDirectory("");
    const bool opened = file.Open();
    std::filesystem::current_path(previous);
    EXPECT_TRUE(opened) << file.FaultText();

    CHexFile elsewhere;
    EXPECT_FALSE(elsewhere.Open()) << "no firmware file in " << previous;
    EXPECT_EQ(elsewhere.OpenError(), HexOpenError::CannotOpen);
}

}  // namespace
