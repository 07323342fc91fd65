#pragma once
// Running Qt windows under GoogleTest: one QApplication for the test process (on the offscreen
// platform unless the environment names another), and a watcher that deals with the modal
// windows and popup menus that a test's clicks open, from inside their nested event loops.

#include <QFont>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <utility>
#include <vector>

class QDialog;

struct SeenBox {
    QString text;
    QString caption;
    QMessageBox::Icon icon;
    int buttons;  // number of buttons on the box
    int width;    // the box's width as shown, in pixels
    QFont font;   // the box's font
};

class CModalWatcher {
public:
    CModalWatcher();
    ~CModalWatcher();

    // Message boxes are recorded and dismissed with Enter once they have been open holdMs.
    void SetHoldMs(int holdMs) { m_holdMs = holdMs; }
    // A popup menu: the item with this text is chosen with the keyboard.
    void ChooseMenuItem(QString text) { m_menuItem = std::move(text); }
    // Any other modal dialog: onDialog runs on each poll while it is the active modal window
    // (so it may wait for something before it closes the dialog).
    void OnDialog(std::function<void(QDialog*)> onDialog) { m_onDialog = std::move(onDialog); }

    const std::vector<SeenBox>& Boxes() const { return m_boxes; }

private:
    void Poll();

    QTimer m_timer;
    int m_holdMs = 0;
    QString m_menuItem;
    std::function<void(QDialog*)> m_onDialog;
    std::vector<SeenBox> m_boxes;
    QMessageBox* m_openBox = nullptr;
    qint64 m_openSinceMs = 0;
    QPointer<QMenu> m_handledMenu;
};

// Processes events until done() holds or timeoutMs pass; the result of the last done().
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000);
