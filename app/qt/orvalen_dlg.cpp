#include "app/qt/orvalen_dlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextCursor>
#include <QUrl>
#include <algorithm>

#include "app/qt/about_dlg.h"
#include "app/qt/app_icon.h"
#include "app/qt/dialog_units.h"
#include "link/boot_protocol.h"

namespace {

// The main dialog's template, in dialog units.
constexpr int kWidth = 208, kHeight = 141;
constexpr DluRect kLogPlace{7, 7, 191, 71};
constexpr DluRect kProgressPlace{7, 84, 192, 12};
constexpr DluRect kExecPlace{7, 102, 124, 32};
constexpr DluRect kCancelPlace{139, 102, 60, 32};

// A box is as wide as its text, and the window manager cuts a caption that is wider
// ("Zelvo... r1.21"): a spacer row keeps room for the caption, written in a bold title font as
// a rule, beside the window's icon and buttons.
void KeepRoomForCaption(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr) return;
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    const int width = metrics.horizontalAdvance(box.windowTitle()) + 8 * metrics.height();
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace

COrvalenDlg::COrvalenDlg(RunSettings settings, IClock& clock, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_logEdit(new QPlainTextEdit(this)),
      m_progress(new QProgressBar(this)),
      m_execButton(new QPushButton(QStringLiteral("EXEC UPDATE"), this)),
      m_cancelButton(new QPushButton(QStringLiteral("CANCEL"), this)),
      m_aboutAction(new QAction(QString::fromLatin1(kAboutItemText), this)),
      m_sequence(*this, *this, std::move(settings), clock) {
    setObjectName(QStringLiteral("main"));
    m_logEdit->setObjectName(QStringLiteral("log"));
    m_progress->setObjectName(QStringLiteral("progress"));
    m_execButton->setObjectName(QStringLiteral("execUpdate"));
    m_cancelButton->setObjectName(QStringLiteral("cancel"));

    const DialogUnits units(font());
    m_logEdit->setGeometry(units.Map(kLogPlace));
    m_progress->setGeometry(units.Map(kProgressPlace));
    m_execButton->setGeometry(units.Map(kExecPlace));
    m_cancelButton->setGeometry(units.Map(kCancelPlace));
    setFixedSize(units.X(kWidth), units.Y(kHeight));

    // A read-only, word-wrapped log; AppendLog keeps its end in view, and a vertical scroll
    // bar, once the lines overflow, brings the earlier ones back.
    m_logEdit->setReadOnly(true);
    m_logEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_logEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_logEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A .hex file dropped anywhere on the window, the log included, goes to the dialog.
    m_logEdit->setAcceptDrops(false);
    setAcceptDrops(true);

    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);

    // Neither button is a default button: Enter must not start or abandon an update unless
    // that button has the focus (keyPressEvent).
    for (QPushButton* button : {m_execButton, m_cancelButton}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(m_execButton, &QPushButton::clicked, this, [this] { m_sequence.Go(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { CloseDialog(); });

    // Linux desktops have no window menu to extend: the About item sits in the dialog's
    // context menu (and the log's, after its own items) and on F1.
    m_aboutAction->setShortcut(QKeySequence(Qt::Key_F1));
    m_aboutAction->setShortcutContext(Qt::WindowShortcut);
    connect(m_aboutAction, &QAction::triggered, this, [this] { OnAbout(); });
    addAction(m_aboutAction);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    m_logEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_logEdit, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = m_logEdit->createStandardContextMenu(at);
        menu->addSeparator();
        menu->addAction(m_aboutAction);
        menu->exec(m_logEdit->viewport()->mapToGlobal(at));
        delete menu;
    });

    connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        if (!m_ended) {
            m_sequence.OnTick();
        }
    });
}

COrvalenDlg::~COrvalenDlg() {
    // The sequence, the last member, goes first and stops the worker before anything it posts
    // into; its link then closes the device and the file. Calls that were already queued die
    // with the QObject, unrun.
    m_ended = true;
    m_refreshTimer.stop();
}

void COrvalenDlg::OnInitDialog() {
    setWindowIcon(ApplicationIcon());
    setWindowTitle(QString::fromUtf8(m_sequence.FormatTitle()));
    m_sequence.StartSequence();
}

int COrvalenDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void COrvalenDlg::OnAbout() {
    CAboutDlg about(this);
    about.exec();
}

void COrvalenDlg::reject() {
    // Escape, the close box and the window manager all end here; mid-update they would leave
    // the device without a firmware (the log says so, once).
    if (m_sequence.RequestClose()) {
        CloseDialog();
    }
}

void COrvalenDlg::closeEvent(QCloseEvent* event) {
    if (!m_ended && !m_sequence.RequestClose()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void COrvalenDlg::dragEnterEvent(QDragEnterEvent* event) {
    // Taken after the go too, so that the drop can be refused with a word.
    if (!DroppedHexFile(*event->mimeData()).empty()) {
        event->acceptProposedAction();
    }
}

void COrvalenDlg::dropEvent(QDropEvent* event) {
    const std::string path = DroppedHexFile(*event->mimeData());
    if (path.empty()) return;
    event->acceptProposedAction();
    m_sequence.ReplaceFirmwareFile(path);
}

std::string COrvalenDlg::DroppedHexFile(const QMimeData& data) {
    // One local .hex file; several at once would leave the choice to chance.
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
    const QString path = urls.front().toLocalFile();
    if (!path.endsWith(QStringLiteral(".hex"), Qt::CaseInsensitive)) return {};
    return path.toStdString();
}

void COrvalenDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        auto* button = qobject_cast<QPushButton*>(focusWidget());
        if (button != nullptr && (button == m_execButton || button == m_cancelButton) &&
            button->isEnabled()) {
            button->click();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void COrvalenDlg::AppendLog(const std::string& text) {
    m_logText += text;
    m_logText += "\r\n";
    RefreshControls();
    ScrollLogToEnd();
}

void COrvalenDlg::OnState(BoardState state) {
    m_execButton->setEnabled(state == BoardState::ReadyForGo);
    // Once the update has begun, CANCEL stays off to the end.
    if (state == BoardState::Updating) m_cancelButton->setEnabled(false);
}

void COrvalenDlg::OnOutcome(const RunOutcome& outcome, const std::string& boxText) {
    ShowMessageBox(boxText, m_sequence.Title(), outcome.IsError());
    CloseDialog();
}

void COrvalenDlg::ShowMessageBox(const std::string& text, const std::string& caption, bool error) {
    // exec runs a nested event loop: timer ticks and the worker's posts go on arriving.
    QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information,
                    QString::fromUtf8(caption), QString::fromUtf8(text), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    KeepRoomForCaption(box);  // last: setting the text or the buttons lays the box out anew
    box.exec();
}

void COrvalenDlg::SetProgress(int upper, int position) {
    if (upper <= 0) {
        // An empty range would turn the bar into a busy indicator; show it empty instead.
        m_progress->setRange(0, 1);
        m_progress->setValue(0);
        return;
    }
    m_progress->setRange(0, upper);
    // QProgressBar ignores values outside its range; a progress bar control clamps them.
    m_progress->setValue(std::clamp(position, 0, upper));
}

void COrvalenDlg::RequestTicks(unsigned periodMs) {
    m_refreshTimer.start(static_cast<int>(periodMs));
}

void COrvalenDlg::CloseDialog() {
    m_ended = true;
    m_refreshTimer.stop();
    QDialog::reject();
}

INotifyTarget& COrvalenDlg::NotificationTarget() {
    return m_notifyTarget;
}

void COrvalenDlg::RefreshControls() {
    QString shown = QString::fromUtf8(m_logText);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (m_logEdit->toPlainText() != shown) {
        m_logEdit->setPlainText(shown);
    }
}

void COrvalenDlg::ScrollLogToEnd() {
    QTextCursor cursor = m_logEdit->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_logEdit->setTextCursor(cursor);
    m_logEdit->ensureCursorVisible();
}

void COrvalenDlg::Dispatch(const LinkEvent& event) {
    if (m_ended) {
        return;
    }
    m_sequence.OnLinkEvent(event);
}

void COrvalenDlg::QueuedNotifyTarget::Post(const LinkEvent& event) {
    // Called on the worker thread; the call runs later on the dialog's thread.
    COrvalenDlg* dialog = &m_dialog;
    QMetaObject::invokeMethod(
        dialog, [dialog, event] { dialog->Dispatch(event); }, Qt::QueuedConnection);
}
