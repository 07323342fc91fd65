#include "tests/qt/qt_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QMenu>
#include <QTest>
#include <memory>

namespace {

class QtApplicationEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[16] = "zelvor-qt-test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace

CModalWatcher::CModalWatcher() {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start(5);
}

CModalWatcher::~CModalWatcher() {
    m_timer.stop();
}

void CModalWatcher::Poll() {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        if (menu == m_handledMenu) {
            return;  // its item has been chosen; the menu closes when the queued key arrives
        }
        m_handledMenu = menu;
        // Walk down to the item, then take it, as a person with the keyboard would. Enter goes
        // through the menu's own loop: what the item opens must not run inside this timer's
        // slot, or this timer (which Qt never fires recursively) could not deal with it.
        for (int step = 0; step < menu->actions().size(); ++step) {
            QTest::keyClick(menu, Qt::Key_Down);
            if (menu->activeAction() != nullptr && menu->activeAction()->text() == m_menuItem) {
                QMetaObject::invokeMethod(
                    menu, [menu] { QTest::keyClick(menu, Qt::Key_Return); }, Qt::QueuedConnection);
                return;
            }
        }
        menu->close();  // the item is missing; the test sees no About box
        return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        if (box != m_openBox) {
            m_openBox = box;
            m_openSinceMs = QDateTime::currentMSecsSinceEpoch();
            m_boxes.push_back(SeenBox{box->text(), box->windowTitle(), box->icon(),
                                      static_cast<int>(box->buttons().size()), box->width(),
                                      box->font()});
        }
        if (QDateTime::currentMSecsSinceEpoch() - m_openSinceMs >= m_holdMs) {
            m_openBox = nullptr;
            QTest::keyClick(box, Qt::Key_Enter);
        }
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal); dialog != nullptr && m_onDialog) {
        m_onDialog(dialog);
    }
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    return QTest::qWaitFor(done, timeoutMs);
}
