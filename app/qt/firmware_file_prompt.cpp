/*
 * Settles on the first source that gives a path, so the dialog opens only when the others have
 * none; paths pass between std::string and Qt as UTF-8.
 */
#include "app/qt/firmware_file_prompt.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QString>

#include "firmware/hex_file.h"

std::optional<std::string> CSystemFirmwareFileDialog::PickHexFile(const std::string& folder) {
    const QString picked =
        QFileDialog::getOpenFileName(m_parent, QString::fromLatin1(kTitle),
                                     QString::fromUtf8(folder), QString::fromLatin1(kFilter));
    // Qt returns an empty string on cancel, which must become nullopt because an empty path has
    // its own meaning below.
    if (picked.isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(picked).toStdString();
}

std::optional<std::string> ChooseFirmwarePath(const std::string& named,
                                              const std::string& exeDirectory,
                                              IFirmwareFileDialog& dialog) {
    if (!named.empty()) return named;
    // Anything of that name counts: the run then says why it cannot be loaded, as before.
    if (!exeDirectory.empty() &&
        QFileInfo::exists(QString::fromUtf8(exeDirectory + FirmwareFileName()))) {
        // The name was joined to exeDirectory without a separator, so exeDirectory must end in
        // one.
        return std::string();
    }
    return dialog.PickHexFile(QDir::homePath().toStdString());
}
