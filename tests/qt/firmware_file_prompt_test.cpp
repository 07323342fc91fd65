// Which firmware file the desktop app opens when none is named, with a fake in place of the
// platform's file dialog.

#include "app/qt/firmware_file_prompt.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "firmware/hex_file.h"
#include "tests/support/temp_dir.h"

namespace {

class CFakeFileDialog final : public IFirmwareFileDialog {
public:
    explicit CFakeFileDialog(std::optional<std::string> answer) : m_answer(std::move(answer)) {}
    std::optional<std::string> PickHexFile(const std::string& /*folder*/) override {
        ++asked;
        return m_answer;
    }
    int asked = 0;

private:
    std::optional<std::string> m_answer;
};

TEST(FirmwareFilePrompt, AsksOnlyWhenNoFileIsNamedOrBesideTheProgram) {
    struct Case {
        const char* name;
        std::string named;
        bool beside;                        // the fixed name lies in the program's folder
        bool folderKnown;                   // the program's folder could be found
        std::optional<std::string> answer;  // the dialog's: nullopt is Cancel
        std::optional<std::string> path;    // "": the file beside the program
        int asked;
    };
    const Case cases[] = {
        {"named", "board.hex", true, true, "other.hex", "board.hex", 0},
        {"beside the program", "", true, true, "other.hex", "", 0},
        {"picked", "", false, true, "/media/stick/Größe.hex", "/media/stick/Größe.hex", 1},
        {"cancelled", "", false, true, std::nullopt, std::nullopt, 1},
        {"program folder unknown", "", true, false, "/tmp/a.hex", "/tmp/a.hex", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        if (c.beside) {
            ASSERT_FALSE(dir.Write(FirmwareFileName(), ":00000001FF\n").empty());
        }
        CFakeFileDialog dialog(c.answer);
        EXPECT_EQ(ChooseFirmwarePath(c.named, c.folderKnown ? dir.DirText() : "", dialog), c.path);
        EXPECT_EQ(dialog.asked, c.asked);
    }
}

}  // namespace
