#pragma once
// The update sequence, written once for every shell: start, connect, erase, program, verify,
// and the one message box that ends each run. It reaches the window only through the window
// operations below; each shell's COrvalenDlg derives from its toolkit's dialog class and from
// this class and supplies them, and tests drive the whole sequence with a recorder.
//
// How a shell uses it, on its window thread:
//   constructor:   pass the clock (SystemClock() in the product, a virtual clock in tests)
//   on init:       SetFirmwareDirectory(app's ExecutableDirectory()); window text = FormatTitle();
//                  StartSequence()
//   timer id 2:    OnTimer(2)            (the timer that StartRefreshTimer asked for)
//   EXEC UPDATE:   OnExecUpdate()
//   CANCEL:        CloseDialog() directly (the button is enabled only while that is allowed)
//   close box, Escape, window manager: close only when CanClose()
//   worker posts:  WM_BOOT_RESPONSE -> OnBootResponse, WM_BOOT_TIMEOUT -> OnBootTimeout,
//                  delivered on the window thread (never call them from the worker)
//   destructor:    m_link.StopWorker() FIRST, before any member of the shell that the worker
//                  could post into (the notification target) is destroyed; the link's own
//                  destructor then closes the device and the file.

#include <cstdint>
#include <string>

#include "link/link_platform.h"
#include "link/update_link.h"

class CUpdateSequence {
public:
    enum StartState { StartIdle = 0, StartFileFailed = 1, StartDeviceFailed = 2, StartRunning = 3 };

    // How the run ended; set just before the final log line and message box. Front ends that
    // report by exit code (the terminal one) map it; the window shells need not look at it.
    enum class Outcome {
        None,                // still running, or closed by CANCEL before the update began
        Success,             // "Update Success"
        FileFailed,          // "Hex file loading failed"
        DeviceFailed,        // "Device opened failed"
        NoResponse,          // "No Response from the device. Operation failed"
        VerificationFailed,  // "Verification failed"
        NothingToProgram,    // the first program request could not be built
    };

    static constexpr std::uintptr_t kRefreshTimerId = 2;
    static constexpr unsigned kRefreshPeriodMs = 300;
    static constexpr unsigned kIconError = 0x10;        // MB_ICONERROR
    static constexpr unsigned kIconInformation = 0x40;  // MB_ICONINFORMATION
    static constexpr int kProgressLimit = 0xFFFF;       // the bar's limits are 16-bit

    // Texts, exactly as the user sees them (misspellings included).
    static constexpr char kTitleFormat[] = "Zelvor Updater Ver%s";
    static constexpr char kTextLoadingHexFile[] = "Loading Hex file...";
    static constexpr char kTextHexFileLoaded[] = "Hex file loaded successfully";
    static constexpr char kTextFirmwareFilePrefix[] = "Firmware file: ";  // and the path
    static constexpr char kTextHexFileFailed[] = "Hex file loading failed";
    static constexpr char kTextOpenDevice[] = "Open Device...";
    static constexpr char kTextDeviceOpened[] = "Device opened successfully";
    static constexpr char kTextDeviceFailed[] = "Device opened failed";
    static constexpr char kTextConnecting[] = "Connecting Device...";
    static constexpr char kTextConnected[] = "Device connected successfully";
    static constexpr char kTextVersionFormat[] = "Bootloader Firmware Version: %d.%d";
    static constexpr char kTextErasing[] = "Erace Flash...";
    static constexpr char kTextErased[] = "Flash erased successfully";
    static constexpr char kTextWriting[] = "Write Flash...";
    static constexpr char kTextNothingToProgram[] =
        "The firmware file holds no record to program. Operation failed";
    static constexpr char kTextProgrammed[] = "Programming completed";
    static constexpr char kTextVerifying[] = "Verify Flash...";
    static constexpr char kTextVerified[] = "Verification successfull";
    static constexpr char kTextVerifyFailed[] = "Verification failed";
    static constexpr char kTextSuccess[] = "Update Success";
    static constexpr char kTextNoResponse[] = "No Response from the device. Operation failed";

    explicit CUpdateSequence(IClock& clock = SystemClock());
    virtual ~CUpdateSequence();
    CUpdateSequence(const CUpdateSequence&) = delete;
    CUpdateSequence& operator=(const CUpdateSequence&) = delete;

    // Where StartSequence looks for the firmware file: the executable's directory with its
    // trailing separator (ExecutableDirectory() in firmware/hex_file.h), recorded by the app
    // object. Call before StartSequence.
    void SetFirmwareDirectory(const std::string& directory);

    // Formats m_title ("Zelvor Updater Ver1.21"), the window text and every box's caption, and
    // returns it. Call before StartSequence.
    const std::string& FormatTitle();
    const std::string& Title() const { return m_title; }

    // The five operations of the sequence; window thread only.
    void StartSequence();
    void OnTimer(std::uintptr_t timerId);
    void OnExecUpdate();
    // lParam carries the answer's first two payload bytes by value (AnswerByte in
    // link/boot_protocol.h). Both return 1.
    std::intptr_t OnBootResponse(std::uintptr_t wParam, std::intptr_t lParam);
    std::intptr_t OnBootTimeout(std::uintptr_t wParam, std::intptr_t lParam);

    // False from "EXEC UPDATE" on: while erasing, programming and verifying, the window must
    // not be closed by its close box, Escape or the window manager (the device would be left
    // without a firmware). The sequence's own close at the end of the run is not affected.
    bool CanClose() const { return m_cancelEnabled; }

    Outcome GetOutcome() const { return m_outcome; }

    // The bar's (upper limit, position) for the link's (position, range): unchanged for ranges
    // up to 65535, scaled into 16 bits above, so the bar never overflows or runs backwards.
    static void ScaleProgress(std::int32_t position, std::int32_t range, int& upper,
                              int& scaledPosition);

protected:
    // Window operations. All are called on the window thread, from the operations above.
    virtual void AppendLog(const std::string& text) = 0;
    // Single OK button, caption and icon (kIconError or kIconInformation). A window shell's box
    // is modal and returns when dismissed, while timer ticks and posted notifications go on
    // being dispatched; a headless one may return at once.
    virtual void ShowMessageBox(const std::string& text, const std::string& caption,
                                unsigned icon) = 0;
    virtual void EnableExecButton(bool enable) = 0;
    virtual void DisableCancelButton() = 0;
    virtual void SetProgress(int upper, int position) = 0;  // range 0..upper, both <= 0xFFFF
    virtual void StartRefreshTimer(std::uintptr_t timerId, unsigned periodMs) = 0;
    virtual void CloseDialog() = 0;    // ends the dialog (IDCANCEL); the shell then tears down
    virtual void* NativeWindow() = 0;  // for device notifications where they exist; may be null
    virtual INotifyTarget& NotificationTarget() = 0;  // where the worker posts
    virtual void RefreshControls() = 0;

    CUpdateLink m_link;
    int m_startState = StartIdle;
    std::string m_title;

private:
    // Logs the final line, shows the one box and closes: every end goes through here, once.
    // A notification that reaches the window while the first end's modal box is open (its
    // loop goes on dispatching) finds the run ended and does nothing.
    void Finish(Outcome outcome, const char* logText, const char* boxText, unsigned icon);

    bool m_cancelEnabled = true;
    Outcome m_outcome = Outcome::None;
};
