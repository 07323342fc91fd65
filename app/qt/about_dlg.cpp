#include "app/qt/about_dlg.h"

#include <algorithm>

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "app/qt/app_icon.h"
#include "app/qt/dialog_units.h"
#include "zelvor_version.h"

namespace {

// The About box's template, in dialog units.
constexpr int kWidth = 235, kHeight = 55;
constexpr DluRect kIconPlace{11, 17, 20, 20};
constexpr DluRect kVersionPlace{40, 10, 119, 8};
constexpr DluRect kSecondPlace{40, 25, 136, 8};
constexpr DluRect kOkPlace{178, 7, 50, 16};

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_versionText(QString::asprintf(kVersionFormat, kZelvorVersionText)),
      m_iconLabel(new QLabel(this)),
      m_versionLabel(new QLabel(m_versionText, this)),
      m_secondLabel(new QLabel(QString::fromLatin1(kSecondLine), this)),
      m_okButton(new QPushButton(QStringLiteral("OK"), this)) {
    setWindowTitle(QString::fromLatin1(kCaption));
    setWindowIcon(ApplicationIcon());
    setObjectName(QStringLiteral("about"));
    m_versionLabel->setObjectName(QStringLiteral("versionText"));
    m_secondLabel->setObjectName(QStringLiteral("secondLine"));
    m_okButton->setObjectName(QStringLiteral("ok"));

    const DialogUnits units(font());
    // The static text shows '&' as it is, not as a mnemonic.
    m_versionLabel->setTextFormat(Qt::PlainText);
    m_secondLabel->setTextFormat(Qt::PlainText);
    m_versionLabel->setGeometry(units.Map(kVersionPlace));
    m_secondLabel->setGeometry(units.Map(kSecondPlace));
    // Eight units are one line of text; give the labels room for the font's descenders.
    for (QLabel* label : {m_versionLabel, m_secondLabel}) {
        label->resize(label->width(), std::max(label->height(), label->sizeHint().height()));
    }

    // The icon keeps its square shape, centred on its place.
    const QRect iconPlace = units.Map(kIconPlace);
    const int side = std::min(iconPlace.width(), iconPlace.height());
    QRect icon(0, 0, side, side);
    icon.moveCenter(iconPlace.center());
    m_iconLabel->setGeometry(icon);
    m_iconLabel->setPixmap(ApplicationIcon().pixmap(side, side));

    m_okButton->setGeometry(units.Map(kOkPlace));
    m_okButton->setDefault(true);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);

    setFixedSize(units.X(kWidth), units.Y(kHeight));
}
