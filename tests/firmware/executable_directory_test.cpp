// The firmware file is looked for beside the executable, or by its bare name when the
// executable's directory is unknown.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "firmware/hex_file.h"
#include "firmware/path_directory.h"
#include "tests/support/temp_dir.h"
#include "tools/hexgen/hex_builder.h"

#ifndef ZELVOR_TEST_BINARY_NAME
#error "the build passes the file name of this test program"
#endif

namespace {

const std::string kFirmware =
    CHexBuilder().LinearAddress(0x1D00).Data(0, {1, 2, 3, 4}).EndOfFile().Text();

// Tests run with this program's directory as the current one, so the directory must be a full
// path to tell it from "./".
TEST(ExecutableDirectory, IsTheDirectoryOfThisProgramWithItsSeparator) {
    const std::string directory = ExecutableDirectory();
    ASSERT_FALSE(directory.empty());
    const char last = directory.back();
    EXPECT_TRUE(last == '/' || last == '\\') << directory;
    EXPECT_TRUE(std::filesystem::path(directory).is_absolute()) << directory;
    EXPECT_TRUE(std::filesystem::is_regular_file(directory + ZELVOR_TEST_BINARY_NAME)) << directory;
}

TEST(ExecutableDirectory, OpenFindsTheFirmwareFileBesideTheProgram) {
    const std::string path = ExecutableDirectory() + FirmwareFileName();
    ASSERT_FALSE(std::filesystem::exists(path)) << "left over from an earlier run: " << path;
    ASSERT_TRUE(WriteTextFile(path, kFirmware));
    {
        CHexFile file;  // closed before the file is removed: Windows keeps open files
        file.SetDirectory(ExecutableDirectory());
        EXPECT_TRUE(file.Open()) << file.FaultText();
        EXPECT_EQ(file.LineTotal(), 3);
    }
    EXPECT_TRUE(std::filesystem::remove(path));
}

// An empty directory (the executable's path was not available) means the current directory.
TEST(ExecutableDirectory, AnEmptyDirectoryLooksInTheCurrentDirectory) {
    CTempDir dir;
    dir.Write(FirmwareFileName(), kFirmware);
    // Not this program's directory for the miss: the test beside puts a firmware file there
    // for a moment, and tests run in parallel.
    CTempDir empty;
    const std::filesystem::path previous = std::filesystem::current_path();
    const auto openIn = [](const std::filesystem::path& current, HexOpenError& error) {
        std::filesystem::current_path(current);
        CHexFile file;
        file.SetDirectory("");
        const bool opened = file.Open();
        error = file.OpenError();
        return opened;
    };
    HexOpenError error = HexOpenError::None;
    const bool opened = openIn(dir.Dir(), error);
    const bool openedElsewhere = openIn(empty.Dir(), error);
    std::filesystem::current_path(previous);
    EXPECT_TRUE(opened);
    EXPECT_FALSE(openedElsewhere);
    EXPECT_EQ(error, HexOpenError::CannotOpen);
}

// Shift-JIS: lead bytes 0x81-0x9F and 0xE0-0xFC; "\x95\x5C" is one character whose second byte
// equals '\\'.
bool IsShiftJisLeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

TEST(ExecutableDirectory, TakesTheDirectoryOfAPathAsMultibyteText) {
    struct Case {
        const char* name;
        std::string path;
        bool backslash;
        LeadBytePredicate isLeadByte;
        std::string directory;
    };
    const Case cases[] = {
        {"windows", "C:\\Tools\\Zelvor\\updater.exe", true, nullptr, "C:\\Tools\\Zelvor\\"},
        {"windows_forward_slash", "C:/Tools\\Zelvor/updater.exe", true, nullptr,
         "C:/Tools\\Zelvor/"},
        {"trail_byte_is_not_a_separator", "C:\\Tools\\\x95\x5Cupdater.exe", true,
         IsShiftJisLeadByte, "C:\\Tools\\"},
        {"trail_byte_then_separator", "C:\\\x95\x5C\\updater.exe", true, IsShiftJisLeadByte,
         "C:\\\x95\x5C\\"},
        {"linux", "/opt/zelvor/bin/updater", false, nullptr, "/opt/zelvor/bin/"},
        {"linux_backslash_in_name", "/opt/zel\\vor/up\\dater", false, nullptr, "/opt/zel\\vor/"},
        {"no_separator", "updater.exe", true, nullptr, ""},
        {"lead_byte_at_the_end", "C:\\Tools\\\x95", true, IsShiftJisLeadByte, "C:\\Tools\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DirectoryOfPath(c.path, c.backslash, c.isLeadByte), c.directory);
    }
}

}  // namespace
