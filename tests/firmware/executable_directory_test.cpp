// The firmware file is looked for beside the executable, and nowhere else.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "firmware/executable_directory.h"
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

// An empty directory (the program's own folder could not be found) is a failure with its
// reason, never a look into the current directory, where another firmware file may lie.
TEST(ExecutableDirectory, AnUnknownDirectoryIsAFailureNotTheCurrentDirectory) {
    CTempDir dir;
    dir.Write(FirmwareFileName(), kFirmware);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Dir());
    CHexFile file;
    file.SetDirectory("");
    const bool opened = file.Open();
    std::filesystem::current_path(previous);
    EXPECT_FALSE(opened);
    EXPECT_EQ(file.OpenError(), HexOpenError::CannotOpen);
    EXPECT_EQ(file.FaultText(), "the folder of this program cannot be found");
    EXPECT_EQ(file.Path(), FirmwareFileName());
}

// Paths are UTF-8: no byte of a multibyte character equals a separator ("\xE8\xA1\xA8" and
// "\xE7\xA4\xBA" are two Japanese characters).
TEST(ExecutableDirectory, TakesTheDirectoryOfAUtf8Path) {
    struct Case {
        const char* name;
        std::string path;
        bool backslash;
        std::string directory;
    };
    const Case cases[] = {
        {"windows", "C:\\Tools\\Zelvor\\updater.exe", true, "C:\\Tools\\Zelvor\\"},
        {"windows_forward_slash", "C:/Tools\\Zelvor/updater.exe", true, "C:/Tools\\Zelvor/"},
        {"windows_utf8_folder", "C:\\\xE8\xA1\xA8\xE7\xA4\xBA\\updater.exe", true,
         "C:\\\xE8\xA1\xA8\xE7\xA4\xBA\\"},
        {"linux", "/opt/zelvor/bin/updater", false, "/opt/zelvor/bin/"},
        {"linux_backslash_in_name", "/opt/zel\\vor/up\\dater", false, "/opt/zel\\vor/"},
        {"no_separator", "updater.exe", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DirectoryOfPath(c.path, c.backslash), c.directory);
    }
}

}  // namespace
