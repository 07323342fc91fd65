// The terminal tool's manual page and the README give the same exit-code table, word for word
// but for their markup: a script's author reads one or the other, and both are read as the
// contract.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

std::string ReadAll(const char* path) {
    std::ifstream file(path);
    EXPECT_TRUE(file) << path;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string Without(std::string text, const std::string& part, const std::string& by = "") {
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
        text.replace(at, part.size(), by);
        at += by.size();
    }
    return text;
}

// The rows "| 3 | meaning |" of the table under "| Code | Meaning |", backticks removed.
std::map<int, std::string> ReadmeTable(const std::string& text) {
    std::map<int, std::string> codes;
    std::istringstream lines(text);
    bool inTable = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "| Code | Meaning |") {
            inTable = true;
        } else if (inTable && line.rfind("| ", 0) == 0 && line.size() > 4 &&
                   line.compare(line.size() - 2, 2, " |") == 0) {
            const std::size_t bar = line.find(" | ", 2);
            if (bar == std::string::npos || line[2] < '0' || line[2] > '9') continue;
            const std::string meaning = line.substr(bar + 3, line.size() - 2 - (bar + 3));
            codes[std::stoi(line.substr(2, bar - 2))] = Without(meaning, "`");
        } else if (inTable && line.rfind('|', 0) != 0) {
            break;
        }
    }
    return codes;
}

// The entries ".TP", ".B code", text lines of the page's EXIT STATUS section: the text joined
// with spaces, "\-" read as "-", the closing full stop dropped.
std::map<int, std::string> ManualTable(const std::string& text) {
    std::map<int, std::string> codes;
    std::istringstream lines(text);
    bool inSection = false;
    int code = -1;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".SH", 0) == 0) {
            inSection = line == ".SH EXIT STATUS";
            code = -1;
        } else if (!inSection) {
            continue;
        } else if (line.rfind(".B ", 0) == 0) {
            code = std::stoi(line.substr(3));
        } else if (line.rfind('.', 0) == 0) {
            code = -1;
        } else if (code >= 0) {
            std::string& meaning = codes[code];
            meaning += (meaning.empty() ? "" : " ") + Without(line, "\\-", "-");
        }
    }
    for (auto& [number, meaning] : codes) {
        if (!meaning.empty() && meaning.back() == '.') meaning.pop_back();
    }
    return codes;
}

TEST(Manual, ExitCodesSayWhatTheReadmeSays) {
    const std::map<int, std::string> readme = ReadmeTable(ReadAll(ZELVOR_README));
    const std::map<int, std::string> manual = ManualTable(ReadAll(ZELVOR_CLI_MANUAL));
    ASSERT_FALSE(readme.empty()) << "no exit-code table in " << ZELVOR_README;
    // The page gathers the signal codes in one entry; every other code stands alone in both.
    for (const auto& [code, meaning] : readme) {
        if (code > 128) continue;
        const auto entry = manual.find(code);
        ASSERT_NE(entry, manual.end()) << "the manual page lacks exit code " << code;
        EXPECT_EQ(entry->second, meaning) << "exit code " << code;
    }
    for (const auto& [code, meaning] : manual) {
        EXPECT_EQ(readme.count(code), 1u) << "the README lacks exit code " << code;
    }
}

}  // namespace
