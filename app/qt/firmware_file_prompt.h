#pragma once
// Which firmware file the desktop app opens: the one named on the command line; else the one
// beside the program; else one that the person picks with the platform's file dialog (the
// desktop menu starts the app without a FILE, and /usr/bin holds no firmware). The dialog is
// asked through IFirmwareFileDialog, so that tests can answer in its place. Window thread only.

#include <optional>
#include <string>

class QWidget;

class IFirmwareFileDialog {
public:
    virtual ~IFirmwareFileDialog() = default;
    // Lets the person pick one Intel HEX file, starting in folder; nullopt when cancelled.
    virtual std::optional<std::string> PickHexFile(const std::string& folder) = 0;
};

// The platform's own file dialog (QFileDialog's native one where the desktop has it).
class CSystemFirmwareFileDialog final : public IFirmwareFileDialog {
public:
    explicit CSystemFirmwareFileDialog(QWidget* parent = nullptr) : m_parent(parent) {}
    std::optional<std::string> PickHexFile(const std::string& folder) override;

    // The dialog's title and its file filter.
    static constexpr char kTitle[] = "Open the firmware file";
    static constexpr char kFilter[] = "Intel HEX files (*.hex);;All files (*)";

private:
    QWidget* m_parent;
};

// The firmware path for the run: named when not empty; empty (the fixed name beside the
// program, exeDirectory + FirmwareFileName()) when that file exists; else the dialog's pick.
// nullopt when the person cancelled the dialog: the app then ends without a verdict.
std::optional<std::string> ChooseFirmwarePath(const std::string& named,
                                              const std::string& exeDirectory,
                                              IFirmwareFileDialog& dialog);
