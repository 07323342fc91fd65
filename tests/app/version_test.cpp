// The tool has one version, the CMake project's, made into zelvor_version.h: the texts built
// from it, and the files that cannot include it (man pages, the Debian changelog), must say
// the same, so that a new version cannot be half made.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/program_output.h"
#include "firmware/hex_file.h"
#include "zelvor_version.h"

namespace {

std::string FirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

std::string WithoutDots(std::string text) {
    std::erase(text, '.');
    return text;
}

TEST(Version, EveryTextAndFileSaysTheProjectsVersion) {
    const std::string version = ZELVOR_PROJECT_VERSION;  // from CMake, as the build saw it
    EXPECT_EQ(std::string(kZelvorVersionText), version);
    EXPECT_EQ(std::string(kZelvorVersionDigits), WithoutDots(version));
    EXPECT_EQ(std::string(ZELVOR_TITLE_TEXT), "Zelvor Updater Ver" + version);
    EXPECT_EQ(std::string(ZELVOR_ABOUT_TEXT), "Zelvor Updater Version " + version);
    EXPECT_EQ(std::string(ZELVOR_WIN32_EXE_NAME),
              "Zelvor_Updater_Ver" + WithoutDots(version) + ".exe");
    EXPECT_EQ(VersionLine("zelvor-updater-cli"), "zelvor-updater-cli " + version + "\n");
    EXPECT_EQ(FirmwareFileName(), "Zelvor_Ver" + WithoutDots(version) + "_Main.hex");

    const std::string source = ZELVOR_SOURCE_DIR;
    struct Case {
        const char* file;
        std::string firstLineHas;
    };
    const Case cases[] = {
        {"packaging/deb/changelog", "zelvor-updater (" + version + ")"},
        {"packaging/man/zelvor-updater.1", "\"Zelvor Updater " + version + "\""},
        {"packaging/man/zelvor-updater-cli.1", "\"Zelvor Updater " + version + "\""},
        {"packaging/man/zelvor-hexinfo.1", "\"Zelvor Updater " + version + "\""},
    };
    for (const Case& c : cases) {
        const std::string line = FirstLine(source + "/" + c.file);
        EXPECT_NE(line.find(c.firstLineHas), std::string::npos) << c.file << ": " << line;
    }
}

}  // namespace
