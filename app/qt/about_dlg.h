#pragma once
// The About box: the program's version, a line about what it does, the icon and OK.

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr char kCaption[] = "About Zelvor Updater";
    static constexpr char kVersionFormat[] = "Zelvor Updater Version %s";
    static constexpr char kSecondLine[] = "Firmware updates over USB HID";

    explicit CAboutDlg(QWidget* parent = nullptr);

    const QString& VersionText() const { return m_versionText; }

private:
    QString m_versionText;
    QLabel* m_iconLabel;
    QLabel* m_versionLabel;
    QLabel* m_secondLabel;
    QPushButton* m_okButton;
};
