#pragma once
// A directory of its own for one test, removed with everything in it when the test ends. Tests
// run in parallel processes, so each directory gets a name no other process picks.

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

class CTempDir {
public:
    CTempDir() {
        std::random_device entropy;
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name =
                "zelvor-test-" + std::to_string(entropy()) + "-" + std::to_string(entropy());
            m_dir = base / name;
            if (std::filesystem::create_directory(m_dir, error)) return;
        }
        m_dir.clear();  // every use then fails visibly
    }
    ~CTempDir() {
        std::error_code error;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, error);
    }
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::filesystem::path& Dir() const { return m_dir; }
    // The directory as text with a trailing separator, as ExecutableDirectory gives one.
    std::string DirText() const { return (m_dir / "").string(); }
    std::string Path(std::string_view name) const { return (m_dir / name).string(); }

    // Writes text to a file in the directory, in binary so that line ends stay as given, and
    // returns its path (empty when writing failed).
    std::string Write(std::string_view name, std::string_view text) const {
        const std::string path = Path(name);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return {};
        const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        return std::fclose(file) == 0 && written ? path : std::string();
    }

private:
    std::filesystem::path m_dir;
};
