// The desktop app's main window and About box on Qt's offscreen platform, against the
// simulated bootloader on a virtual clock: whole runs clicked through, failures with their
// boxes, closing refused mid-update, the About box from both its entries, the layout.

#include "app/qt/orvalen_dlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/qt/about_dlg.h"
#include "firmware/hex_file.h"
#include "link/boot_protocol.h"
#include "sim/sim_device.h"
#include "sim/sim_hid_context.h"
#include "sim/virtual_clock.h"
#include "tests/qt/qt_test_support.h"
#include "tests/support/process_run.h"
#include "tests/support/temp_dir.h"
#include "tools/hexgen/hex_builder.h"
#include "tools/hexgen/synthetic_firmware.h"

namespace {

const QString kTitle = QStringLiteral("Zelvor Updater Ver1.21");

// A run's settings: the firmware in dir, the devices of bus.
RunSettings Settings(const CTempDir& dir, CSimBus& bus) {
    RunSettings settings;
    settings.devices = SimHidContext(bus);
    settings.firmwareDirectory = dir.DirText();
    // A run log of its own, which a failure's box names.
    settings.runLogFolder = dir.Path("state");
    settings.program = "zelvor-updater";
    return settings;
}

// The log and the bar as the run's events set them, reachable for the tests that check them
// one by one.
class CProbeDlg : public COrvalenDlg {
public:
    using COrvalenDlg::AppendLog;
    using COrvalenDlg::COrvalenDlg;
    using COrvalenDlg::SetProgress;
};

class OrvalenDlgTest : public ::testing::Test {
protected:
    void WriteFirmware(std::size_t lines = 60) {
        const SyntheticFirmware firmware = MakeFirmware(ShapeForLines(lines));
        ASSERT_FALSE(m_dir.Write(FirmwareFileName(), firmware.text).empty());
    }

    // Constructs the dialog, runs its initialisation (title, start sequence) and shows it.
    COrvalenDlg& OpenDialog() {
        m_dialog = std::make_unique<COrvalenDlg>(Settings(m_dir, m_bus), m_clock);
        m_dialog->OnInitDialog();
        m_dialog->show();
        m_dialog->activateWindow();
        return *m_dialog;
    }

    template <typename T>
    T* Child(const char* name) {
        T* child = m_dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QPushButton* ExecButton() { return Child<QPushButton>("execUpdate"); }
    QPushButton* CancelButton() { return Child<QPushButton>("cancel"); }
    QPlainTextEdit* Log() { return Child<QPlainTextEdit>("log"); }

    QStringList LogLines() {
        QStringList lines = Log()->toPlainText().split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.back().isEmpty()) {
            lines.pop_back();  // after the last line break
        }
        return lines;
    }
    bool WaitReady() {
        return WaitFor([this] { return ExecButton()->isEnabled(); });
    }
    bool WaitClosed() {
        return WaitFor([this] { return m_dialog->isHidden(); });
    }

    VirtualClock m_clock;
    CSimBus m_bus;
    SimDevice m_device{m_clock};  // outlives the dialog's link, which may hold it
    CTempDir m_dir;
    CModalWatcher m_watcher;
    std::unique_ptr<COrvalenDlg> m_dialog;  // destroyed first: the worker stops
};

// Each table's cases are named in test names and in failure messages.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}
struct FailureCase;
struct CloseCase;
struct AboutCase;
void PrintTo(const FailureCase& c, std::ostream* out);
void PrintTo(const CloseCase& c, std::ostream* out);
void PrintTo(const AboutCase& c, std::ostream* out);

QStringList Lines(std::initializer_list<const char*> texts) {
    QStringList lines;
    for (const char* text : texts) {
        lines.push_back(QString::fromUtf8(text));
    }
    return lines;
}

bool LineMatches(const QString& line, const QString& expected) {
    const QStringList parts = expected.split(QLatin1Char('*'));
    if (parts.size() == 1) return line == expected;
    if (!line.startsWith(parts.front()) || !line.endsWith(parts.back())) return false;
    qsizetype at = parts.front().size();
    for (qsizetype i = 1; i + 1 < parts.size(); ++i) {
        at = line.indexOf(parts[i], at);
        if (at < 0) return false;
        at += parts[i].size();
    }
    return at <= line.size() - parts.back().size();
}

// Each line against its expectation, where '*' stands for any text (the temporary folder).
::testing::AssertionResult LogMatches(const QStringList& lines, const QStringList& expected) {
    bool same = lines.size() == expected.size();
    for (qsizetype i = 0; same && i < lines.size(); ++i) same = LineMatches(lines[i], expected[i]);
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "log:\n  " << lines.join(QStringLiteral("\n  ")).toStdString() << "\nexpected:\n  "
           << expected.join(QStringLiteral("\n  ")).toStdString();
}

const QStringList kConnectLines = Lines(
    {"Loading Hex file...", "Hex file loaded successfully",
     "Firmware file: */Zelvor_Ver121_Main.hex", "Firmware: * bytes, range 0x9D000000 (*), CRC 0x*",
     "Open Device...", "Device opened successfully", "Board: sim:1, serial -, location unknown",
     "Connecting Device...", "Device connected successfully", "Bootloader Firmware Version: 1.4"});
const QStringList kUpdateLines =
    Lines({"Erace Flash...", "Flash erased successfully", "Write Flash...", "Programming completed",
           "Verify Flash...", "Verification successfull"});

// The box's text, line by line ('*' for any text, as in the log).
void ExpectOneBox(const CModalWatcher& watcher, const QStringList& text, QMessageBox::Icon icon) {
    ASSERT_EQ(watcher.Boxes().size(), 1u);
    const SeenBox& box = watcher.Boxes().front();
    EXPECT_TRUE(LogMatches(box.text.split(QLatin1Char('\n')), text));
    EXPECT_EQ(box.caption, kTitle);
    EXPECT_EQ(box.icon, icon);
    EXPECT_EQ(box.buttons, 1);
    // A window manager writes the caption in its title bar, in a bold font as a rule, beside the
    // window's icon and its buttons: the box is wide enough to show the caption whole.
    QFont bold = box.font;
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    EXPECT_GE(box.width, metrics.horizontalAdvance(box.caption) + 6 * metrics.height())
        << "the caption \"" << box.caption.toStdString() << "\" would be cut";
}

TEST_F(OrvalenDlgTest, CompleteUpdateClickedThrough) {
    WriteFirmware(60);
    m_device.Plug(m_bus);
    COrvalenDlg& dialog = OpenDialog();
    EXPECT_EQ(dialog.windowTitle(), kTitle);
    EXPECT_FALSE(ExecButton()->isEnabled());
    EXPECT_TRUE(CancelButton()->isEnabled());

    ASSERT_TRUE(WaitReady());
    EXPECT_TRUE(LogMatches(LogLines(), kConnectLines));
    // The bar stays empty until the update begins, over refresh ticks after the version answer.
    auto* progress = Child<QProgressBar>("progress");
    QTest::qWait(3 * static_cast<int>(CUpdateSequence::kRefreshPeriodMs));
    EXPECT_EQ(progress->value(), progress->minimum());

    QTest::mouseClick(ExecButton(), Qt::LeftButton);
    EXPECT_FALSE(ExecButton()->isEnabled());
    EXPECT_FALSE(CancelButton()->isEnabled());

    ASSERT_TRUE(WaitClosed());
    ExpectOneBox(m_watcher, Lines({"Update Success"}), QMessageBox::Information);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(LogMatches(LogLines(), kConnectLines + kUpdateLines));
    EXPECT_EQ(m_device.Stats().erases, 1u);
}

// Enter (or Return) presses the focused button, as on Windows, and nothing else: no default
// button takes it when the focus is elsewhere.
TEST_F(OrvalenDlgTest, EnterPressesTheFocusedButtonOnly) {
    struct Case {
        const char* name;
        const char* focus;  // object name of the widget with the focus
        Qt::Key key;
        bool updates;  // the update runs to "Update Success"
        bool closes;   // the window closes without a box
    };
    const Case cases[] = {
        {"Return on EXEC UPDATE", "execUpdate", Qt::Key_Return, true, false},
        {"keypad Enter on EXEC UPDATE", "execUpdate", Qt::Key_Enter, true, false},
        {"Return on CANCEL", "cancel", Qt::Key_Return, false, true},
        {"Return in the log", "log", Qt::Key_Return, false, false},
    };
    WriteFirmware(60);
    m_device.Plug(m_bus);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COrvalenDlg& dialog = OpenDialog();
        ASSERT_TRUE(WaitReady());
        auto* target = Child<QWidget>(c.focus);
        target->setFocus();
        QTest::keyClick(target, c.key);
        if (c.updates) {
            EXPECT_FALSE(ExecButton()->isEnabled());
            ASSERT_TRUE(WaitClosed());
            EXPECT_EQ(dialog.Sequence().GetOutcome(), CUpdateSequence::Outcome::Success);
        } else if (c.closes) {
            ASSERT_TRUE(WaitClosed());
            EXPECT_EQ(dialog.Sequence().GetOutcome(), CUpdateSequence::Outcome::None);
        } else {
            QTest::qWait(50);
            EXPECT_FALSE(dialog.isHidden());
            EXPECT_TRUE(ExecButton()->isEnabled()) << "nothing started";
            dialog.reject();  // CANCEL's way out, still allowed
            ASSERT_TRUE(WaitClosed());
        }
        m_dialog.reset();
    }
    EXPECT_EQ(m_watcher.Boxes().size(), 2u) << "one box per update";
}

// The first few bytes of a firmware file whose third line has a wrong record checksum.
std::string InvalidFirmware() {
    const std::array<std::uint8_t, 8> badRecord{0x03, 0x00, 0x10, 0x00, 0x01, 0x02, 0x03, 0x00};
    return CHexBuilder()
        .LinearAddress(0x1D00)
        .Data(0x0000, {0x01, 0x02, 0x03})
        .Line(FormatBytes(badRecord, false))
        .EndOfFile()
        .Text();
}

struct FailureCase {
    const char* name;
    enum { NoFile, InvalidFile, GoodFile } file;
    bool plugged;
    bool silent;
    QStringList log;  // '*' in an entry stands for any text
    // The box: the fixed text first, then why (the log's line before it) and where the run
    // log is.
    QStringList box;
    bool deviceAsked;  // did any request reach the device
};

class OrvalenDlgFailureTest : public OrvalenDlgTest,
                              public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OrvalenDlgFailureTest, ReportsOnceInABoxAndCloses) {
    const FailureCase& c = GetParam();
    if (c.file == FailureCase::GoodFile) {
        WriteFirmware(30);
    } else if (c.file == FailureCase::InvalidFile) {
        ASSERT_FALSE(m_dir.Write(FirmwareFileName(), InvalidFirmware()).empty());
    }
    if (c.silent) {
        SimOptions options;
        options.faults.silent = true;
        m_device.SetOptions(options);
    }
    if (c.plugged) {
        m_device.Plug(m_bus);
    }
    // Long enough for two more refresh ticks while the box is open: they must add nothing.
    m_watcher.SetHoldMs(700);

    COrvalenDlg& dialog = OpenDialog();
    ASSERT_TRUE(WaitClosed());
    ExpectOneBox(m_watcher, c.box, QMessageBox::Critical);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), c.log.size()) << lines.join(QLatin1Char('|')).toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(LineMatches(lines[i], c.log[i])) << lines[i].toStdString();
    }
    EXPECT_FALSE(ExecButton()->isEnabled());
    EXPECT_EQ(!m_device.RequestLog().empty(), c.deviceAsked);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, OrvalenDlgFailureTest,
    ::testing::Values(
        FailureCase{"no_file", FailureCase::NoFile, true, false,
                    Lines({"Loading Hex file...", "*/Zelvor_Ver121_Main.hex: *",
                           "Hex file loading failed"}),
                    Lines({"Hex file loading failed", "*/Zelvor_Ver121_Main.hex: *",
                           "Run log: */state/zelvor-updater.log"}),
                    false},
        // The file's first fault comes just before the failure line.
        FailureCase{"invalid_file", FailureCase::InvalidFile, true, false,
                    Lines({"Loading Hex file...", "*/Zelvor_Ver121_Main.hex: line 3*",
                           "Hex file loading failed"}),
                    Lines({"Hex file loading failed",
                           "*/Zelvor_Ver121_Main.hex: line 3: record checksum mismatch",
                           "Run log: */state/zelvor-updater.log"}),
                    false},
        FailureCase{
            "no_device", FailureCase::GoodFile, false, false,
            Lines({"Loading Hex file...", "Hex file loaded successfully",
                   "Firmware file: */Zelvor_Ver121_Main.hex", "Firmware: *", "Open Device...",
                   "No bootloader (USB 1209:0001) is attached", "Device opened failed"}),
            Lines({"Device opened failed", "No bootloader (USB 1209:0001) is attached",
                   "Run log: */state/zelvor-updater.log"}),
            false},
        FailureCase{"silent_device", FailureCase::GoodFile, true, true,
                    Lines({"Loading Hex file...", "Hex file loaded successfully",
                           "Firmware file: */Zelvor_Ver121_Main.hex", "Firmware: *",
                           "Open Device...", "Device opened successfully",
                           "Board: sim:1, serial -, location unknown", "Connecting Device...",
                           "No answer in the version step after 30 attempts of 200 ms",
                           "No Response from the device. Operation failed"}),
                    Lines({"No Response from the device. Operation failed",
                           "No answer in the version step after 30 attempts of 200 ms",
                           "Run log: */state/zelvor-updater.log"}),
                    true}),
    CaseName<FailureCase>);

struct CloseCase {
    const char* name;
    bool afterExec;  // tried after "EXEC UPDATE" was pressed
    void (*attempt)(COrvalenDlg& dialog, QWidget* focus, QPushButton* cancel);
    bool closes;
};

void PressEscape(COrvalenDlg&, QWidget* focus, QPushButton*) {
    QTest::keyClick(focus, Qt::Key_Escape);
}
void UseCloseBox(COrvalenDlg& dialog, QWidget*, QPushButton*) {
    dialog.close();
}
void ClickCancel(COrvalenDlg&, QWidget*, QPushButton* cancel) {
    QTest::mouseClick(cancel, Qt::LeftButton);
}

class OrvalenDlgCloseTest : public OrvalenDlgTest,
                            public ::testing::WithParamInterface<CloseCase> {};

TEST_P(OrvalenDlgCloseTest, ClosesOnlyWhileCancelIsEnabled) {
    const CloseCase& c = GetParam();
    WriteFirmware(60);
    m_device.Plug(m_bus);
    COrvalenDlg& dialog = OpenDialog();
    ASSERT_TRUE(WaitReady());
    if (c.afterExec) {
        ExecButton()->click();  // no events processed: the update has only begun
    }

    c.attempt(dialog, Log(), CancelButton());
    EXPECT_EQ(dialog.isHidden(), c.closes);
    if (!c.closes) {
        c.attempt(dialog, Log(), CancelButton());  // a second try is refused without a word
    }

    if (c.closes) {
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_TRUE(m_watcher.Boxes().empty());
        EXPECT_EQ(m_device.Stats().erases, 0u);
    } else {
        // The update goes on to its end, which closes the window.
        ASSERT_TRUE(WaitClosed());
        ExpectOneBox(m_watcher, Lines({"Update Success"}), QMessageBox::Information);
        // Why the window stays, said once, right after the first try.
        QStringList expected = kConnectLines + kUpdateLines;
        expected.insert(kConnectLines.size() + 1,
                        QStringLiteral("The update is running; closing now would leave the "
                                       "device without firmware"));
        EXPECT_TRUE(LogMatches(LogLines(), expected));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Closing, OrvalenDlgCloseTest,
    ::testing::Values(CloseCase{"escape_when_ready", false, PressEscape, true},
                      CloseCase{"close_box_when_ready", false, UseCloseBox, true},
                      CloseCase{"cancel_when_ready", false, ClickCancel, true},
                      CloseCase{"escape_mid_update", true, PressEscape, false},
                      CloseCase{"close_box_mid_update", true, UseCloseBox, false}),
    CaseName<CloseCase>);

// The CRC field of the last CRC request the device got: the file that the run wrote.
std::uint16_t CrcAsked(const SimDevice& device) {
    const std::vector<std::uint8_t> request = device.LastRequest(BOOT_CMD_READ_CRC);
    EXPECT_EQ(request.size(), 11u);
    return request.size() == 11 ? static_cast<std::uint16_t>(request[9] | request[10] << 8) : 0;
}

std::uint16_t FileCrc(const std::string& text) {
    CHexFile file;
    EXPECT_TRUE(file.OpenText(text));
    std::uint32_t start = 0, length = 0;
    std::uint16_t crc = 0;
    file.ImageChecksum(start, length, crc);
    return crc;
}

// Drags a list of files onto the dialog and drops them, as a file manager would; true when the
// dialog took the drag.
bool DropFiles(COrvalenDlg& dialog, const QStringList& paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : paths) urls.push_back(QUrl::fromLocalFile(path));
    mime.setUrls(urls);
    const QPoint at(dialog.width() / 2, dialog.height() / 4);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &drop);
    return true;
}

// A .hex file dropped onto the window before "EXEC UPDATE" is loaded, checked and logged, and
// is the file written; an invalid one leaves the file as it was; once the update has begun a
// drop changes nothing and the log says so.
TEST_F(OrvalenDlgTest, ADroppedHexFileReplacesTheFirmwareUntilTheUpdateBegins) {
    struct Case {
        const char* name;
        bool valid;
        bool afterExec;
        QStringList lines;  // what the drop adds to the log ('*': any text)
        bool droppedWritten;
    };
    const Case cases[] = {
        {"valid before EXEC UPDATE", true, false,
         Lines({"Loading Hex file...", "Hex file loaded successfully",
                "Firmware file: */dropped/Größe.hex",
                "Firmware: * bytes, range 0x9D000000 (*), CRC 0x*"}),
         true},
        {"invalid before EXEC UPDATE", false, false,
         Lines({"Loading Hex file...", "*/dropped/Größe.hex: line 3*",
                "The firmware file stays: */Zelvor_Ver121_Main.hex"}),
         false},
        {"after EXEC UPDATE", true, true,
         Lines({"The update has begun: the firmware file cannot be changed now"}), false},
    };
    WriteFirmware(30);
    const std::string beside = ReadWholeFile(m_dir.Path(FirmwareFileName()));
    const std::string other = MakeFirmware(ShapeForLines(90)).text;
    std::filesystem::create_directory(m_dir.Path("dropped"));
    m_device.Plug(m_bus);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dropped = m_dir.Path("dropped/Größe.hex");
        ASSERT_FALSE(m_dir.Write("dropped/Größe.hex", c.valid ? other : InvalidFirmware()).empty());
        COrvalenDlg& dialog = OpenDialog();
        ASSERT_TRUE(WaitReady());
        if (c.afterExec) ExecButton()->click();
        EXPECT_TRUE(DropFiles(dialog, {QString::fromUtf8(dropped)}));
        if (!c.afterExec) {
            ASSERT_TRUE(ExecButton()->isEnabled());
            ExecButton()->click();
        }
        ASSERT_TRUE(WaitClosed());
        EXPECT_EQ(dialog.Sequence().GetOutcome(), CUpdateSequence::Outcome::Success);
        QStringList expected = kConnectLines + kUpdateLines;
        const qsizetype at = kConnectLines.size() + (c.afterExec ? 1 : 0);
        for (qsizetype i = 0; i < c.lines.size(); ++i) expected.insert(at + i, c.lines[i]);
        EXPECT_TRUE(LogMatches(LogLines(), expected));
        EXPECT_EQ(CrcAsked(m_device), FileCrc(c.droppedWritten ? other : beside));
        m_dialog.reset();
    }
    // Only a single .hex file is taken.
    OpenDialog();
    ASSERT_TRUE(WaitReady());
    EXPECT_FALSE(DropFiles(*m_dialog, {QString::fromUtf8(m_dir.Path("notes.txt"))}));
    EXPECT_FALSE(DropFiles(*m_dialog, {QString::fromUtf8(m_dir.Path("a.hex")),
                                       QString::fromUtf8(m_dir.Path("b.hex"))}));
}

struct AboutCase {
    const char* name;
    void (*open)(COrvalenDlg& dialog, QPlainTextEdit* log);
};

void PressF1(COrvalenDlg&, QPlainTextEdit* log) {
    QTest::keyClick(log, Qt::Key_F1);
}
void DialogContextMenu(COrvalenDlg& dialog, QPlainTextEdit*) {
    // A right click on the dialog between the progress bar and the buttons.
    const QPoint at(dialog.width() / 2, dialog.height() * 99 / 141);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, dialog.mapToGlobal(at));
    QApplication::sendEvent(&dialog, &event);
}
void LogContextMenu(COrvalenDlg&, QPlainTextEdit* log) {
    const QPoint at(10, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, log->viewport()->mapToGlobal(at));
    QApplication::sendEvent(log->viewport(), &event);
}

class OrvalenDlgAboutTest : public OrvalenDlgTest,
                            public ::testing::WithParamInterface<AboutCase> {};

TEST_P(OrvalenDlgAboutTest, ShowsVersionAndKeepsTheUpdateGoing) {
    WriteFirmware(30);
    m_device.Plug(m_bus);
    m_watcher.ChooseMenuItem(QString::fromLatin1(COrvalenDlg::kAboutItemText));
    QString caption, version, secondLine;
    bool connectedWhileOpen = false;
    m_watcher.OnDialog([&](QDialog* dialog) {
        auto* about = qobject_cast<CAboutDlg*>(dialog);
        ASSERT_NE(about, nullptr);
        // The worker's answer is dispatched while the About box runs its own loop.
        if (!ExecButton()->isEnabled()) {
            return;
        }
        connectedWhileOpen = true;
        caption = about->windowTitle();
        version = about->findChild<QLabel*>(QStringLiteral("versionText"))->text();
        secondLine = about->findChild<QLabel*>(QStringLiteral("secondLine"))->text();
        QTest::keyClick(about, Qt::Key_Enter);  // OK is the default button
    });

    COrvalenDlg& dialog = OpenDialog();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    GetParam().open(dialog, Log());  // returns once the About box has closed

    EXPECT_TRUE(connectedWhileOpen);
    EXPECT_EQ(caption, QStringLiteral("About Zelvor Updater"));
    EXPECT_EQ(version, QStringLiteral("Zelvor Updater Version 1.21"));
    EXPECT_FALSE(secondLine.isEmpty());
    EXPECT_FALSE(dialog.isHidden());
}

INSTANTIATE_TEST_SUITE_P(Entries, OrvalenDlgAboutTest,
                         ::testing::Values(AboutCase{"f1", PressF1},
                                           AboutCase{"dialog_context_menu", DialogContextMenu},
                                           AboutCase{"log_context_menu", LogContextMenu}),
                         CaseName<AboutCase>);

// Template 102 in dialog units: 208 x 141, and each control's place.
TEST_F(OrvalenDlgTest, KeepsTheTemplatesArrangementAndProportions) {
    OpenDialog();
    const QSize size = m_dialog->size();
    EXPECT_EQ(m_dialog->minimumSize(), size);  // not resizable
    EXPECT_EQ(m_dialog->maximumSize(), size);
    const double unitX = size.width() / 208.0;
    const double unitY = size.height() / 141.0;

    struct Place {
        const char* name;
        int x, y, width, height;
    };
    const Place places[] = {{"log", 7, 7, 191, 71},
                            {"progress", 7, 84, 192, 12},
                            {"execUpdate", 7, 102, 124, 32},
                            {"cancel", 139, 102, 60, 32}};
    for (const Place& place : places) {
        const QRect got = Child<QWidget>(place.name)->geometry();
        // Each edge is rounded on its own: within one pixel and a half of the exact place.
        EXPECT_NEAR(got.left(), place.x * unitX, 1.5) << place.name;
        EXPECT_NEAR(got.top(), place.y * unitY, 1.5) << place.name;
        EXPECT_NEAR(got.left() + got.width(), (place.x + place.width) * unitX, 1.5) << place.name;
        EXPECT_NEAR(got.top() + got.height(), (place.y + place.height) * unitY, 1.5) << place.name;
    }
    for (QPushButton* button : {ExecButton(), CancelButton()}) {
        EXPECT_FALSE(button->isDefault() || button->autoDefault()) << button->text().toStdString();
    }
}

TEST(OrvalenDlgWindowOps, LogKeepsItsNewestLineInView) {
    CTempDir dir;
    CSimBus bus;
    CProbeDlg dialog(Settings(dir, bus));
    dialog.show();
    auto* log = dialog.findChild<QPlainTextEdit*>(QStringLiteral("log"));
    ASSERT_NE(log, nullptr);

    dialog.AppendLog("Loading Hex file...");
    dialog.AppendLog("Hex file loaded successfully");
    EXPECT_EQ(log->toPlainText(),
              QStringLiteral("Loading Hex file...\nHex file loaded successfully\n"));
    EXPECT_TRUE(log->textCursor().atEnd());
    QScrollBar* scroll = log->verticalScrollBar();
    QTest::qWait(20);
    EXPECT_FALSE(scroll->isVisible()) << "no scroll bar while every line fits";

    for (int line = 0; line < 40; ++line) {
        dialog.AppendLog("line " + std::to_string(line));
    }
    EXPECT_GT(scroll->maximum(), 0);
    // Lines that have scrolled out of view can be scrolled back to.
    EXPECT_TRUE(WaitFor([&] { return scroll->isVisible(); }, 2000));
    EXPECT_EQ(scroll->value(), scroll->maximum());
    EXPECT_TRUE(log->viewport()->rect().contains(log->cursorRect().center()));
}

struct ProgressCase {
    const char* name;
    int upper, position;
    int maximum, value;
};

TEST(OrvalenDlgWindowOps, ProgressBarShowsRangeAndPosition) {
    const ProgressCase cases[] = {
        {"in_range", 3123, 1000, 3123, 1000},
        {"full", 30, 30, 30, 30},
        // A control clamps a position past its range; QProgressBar would ignore it.
        {"past_the_end", 65535, 70000, 65535, 65535},
        // An empty range would make QProgressBar a busy indicator.
        {"empty_range", 0, 0, 1, 0},
    };
    CTempDir dir;
    CSimBus bus;
    CProbeDlg dialog(Settings(dir, bus));
    auto* progress = dialog.findChild<QProgressBar*>(QStringLiteral("progress"));
    ASSERT_NE(progress, nullptr);
    for (const ProgressCase& c : cases) {
        dialog.SetProgress(50, 25);  // something else first
        dialog.SetProgress(c.upper, c.position);
        EXPECT_EQ(progress->minimum(), 0) << c.name;
        EXPECT_EQ(progress->maximum(), c.maximum) << c.name;
        EXPECT_EQ(progress->value(), c.value) << c.name;
    }
}

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}
void PrintTo(const CloseCase& c, std::ostream* out) {
    *out << c.name;
}
void PrintTo(const AboutCase& c, std::ostream* out) {
    *out << c.name;
}

}  // namespace
