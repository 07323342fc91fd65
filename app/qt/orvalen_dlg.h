#pragma once
// The main window: one board's run (its observer and its host, board_events.h) on Qt Widgets. A log
// on top, the progress bar under it, "EXEC UPDATE" and "CANCEL" side by side at the bottom, laid
// out in dialog units as the dialog template has them. The About box opens from the dialog's
// context menu and from F1. A .hex file dropped onto the window before "EXEC UPDATE" replaces
// the run's firmware file (CUpdateSequence::ReplaceFirmwareFile).

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <string>

#include "app/update_sequence.h"
#include "link/link_platform.h"

class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QKeyEvent;
class QMimeData;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class COrvalenDlg : public QDialog, private IBoardObserver, private IBoardHost {
    Q_OBJECT

public:
    // The About item's text (the '&' marks its mnemonic).
    static constexpr char kAboutItemText[] = "&About Zelvor Updater...";

    // settings: the run's (firmware directory or file, devices, board, run log).
    explicit COrvalenDlg(RunSettings settings, IClock& clock = SystemClock(),
                         QWidget* parent = nullptr);
    ~COrvalenDlg() override;

    // Title, then the start sequence; the window is not shown yet. DoModal runs it and then
    // the dialog's own event loop until the dialog ends.
    void OnInitDialog();
    int DoModal();

    void OnAbout();

    // The sequence this window runs: ask it how the run ended.
    CUpdateSequence& Sequence() { return m_sequence; }

public slots:
    // Refused while the update runs, with a word why; see RequestClose.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Enter or Return presses the focused button, as the Windows dialog manager does; with
    // neither button focused it does nothing (neither is a default button).
    void keyPressEvent(QKeyEvent* event) override;

    // The log and the bar as the run's events set them (and as the tests check them one by
    // one).
    void AppendLog(const std::string& text);
    void SetProgress(int upper, int position);

private:
    // The run's events and what it needs of its host.
    void OnLogLine(const std::string& text) override { AppendLog(text); }
    void OnProgress(int upper, int position) override { SetProgress(upper, position); }
    void OnState(BoardState state) override;
    void OnOutcome(const RunOutcome& outcome, const std::string& boxText) override;
    INotifyTarget& NotificationTarget() override;
    void RequestTicks(unsigned periodMs) override;

    // A modal box with a single OK button: the run's end.
    void ShowMessageBox(const std::string& text, const std::string& caption, bool error);
    void CloseDialog();
    void RefreshControls();

    // Turns the worker's posts into queued calls on the window thread.
    class QueuedNotifyTarget final : public INotifyTarget {
    public:
        explicit QueuedNotifyTarget(COrvalenDlg& dialog) : m_dialog(dialog) {}
        void Post(const LinkEvent& event) override;

    private:
        COrvalenDlg& m_dialog;
    };

    void Dispatch(const LinkEvent& event);
    void ScrollLogToEnd();
    // The one local .hex file that data carries (UTF-8 path), else empty.
    static std::string DroppedHexFile(const QMimeData& data);

    std::string m_logText;  // the whole log, each line ended by CR LF
    QPlainTextEdit* m_logEdit;
    QProgressBar* m_progress;
    QPushButton* m_execButton;
    QPushButton* m_cancelButton;
    QAction* m_aboutAction;
    QTimer m_refreshTimer;
    bool m_ended = false;  // closed: later posts and ticks find no window, as after EndDialog
    QueuedNotifyTarget m_notifyTarget{*this};
    // Last: destroyed first, so the worker stops before the target it posts into is gone.
    CUpdateSequence m_sequence;
};
