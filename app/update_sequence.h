#pragma once
// The update sequence, written once for every shell: start, connect, erase, program, verify,
// and the one message box that ends each run. It reaches the window only through the window
// operations of IUpdateWindow, which each shell's COrvalenDlg implements; the shell holds the
// sequence as its last member, and tests drive the whole sequence with a recorder.
//
// How a shell uses it, on its window thread:
//   constructor:   pass the window and the clock (SystemClock() in the product, a virtual clock
//                  in tests)
//   on init:       SetFirmwareDirectory(app's ExecutableDirectory()), or SetFirmwarePath(a file
//                  the person named); window text = FormatTitle(); StartSequence()
//   timer id 2:    OnTimer(2)            (the timer that StartRefreshTimer asked for)
//   EXEC UPDATE:   OnExecUpdate()
//   CANCEL:        CloseDialog() directly (the button is enabled only while that is allowed)
//   close box, Escape, window manager: close only when CanClose()
//   worker posts:  WM_BOOT_RESPONSE -> OnBootResponse, WM_BOOT_TIMEOUT -> OnBootTimeout,
//                  delivered on the window thread (never call them from the worker)
//   teardown:      the sequence, declared last in the shell, is destroyed first: it stops the
//                  worker before any member of the shell that the worker could post into (the
//                  notification target) is gone; its link then closes the device and the file.

#include <cstdint>
#include <string>

#include "app/run_log.h"
#include "app/update_window.h"
#include "link/link_platform.h"
#include "link/update_link.h"

class CUpdateSequence final {
public:
    enum StartState {
        StartIdle = 0,
        StartFileFailed = 1,
        StartDeviceFailed = 2,
        StartRunning = 3,
        StartWaitingForDevice = 4,  // SetDeviceWait: looking for the device on every tick
    };

    // How the run ended; set just before the final log line and message box. Each program
    // turns it into its exit code (app/exit_codes.h).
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
    static constexpr unsigned kDeviceWaitPeriodMs = 250;
    static constexpr std::uint32_t kWaitForever = 0;

    // Texts, exactly as the user sees them (misspellings included).
    static constexpr char kTitleFormat[] = "Zelvor Updater Ver%s";
    static constexpr char kTextLoadingHexFile[] = "Loading Hex file...";
    static constexpr char kTextHexFileLoaded[] = "Hex file loaded successfully";
    static constexpr char kTextFirmwareFilePrefix[] = "Firmware file: ";  // and the path
    static constexpr char kTextHexFileFailed[] = "Hex file loading failed";
    static constexpr char kTextOpenDevice[] = "Open Device...";
    static constexpr char kTextDeviceOpened[] = "Device opened successfully";
    static constexpr char kTextDeviceFailed[] = "Device opened failed";
    static constexpr char kTextWaitingForDevice[] = "Waiting for the device...";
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
    // Before kTextNoResponse when the system said that the device is gone.
    static constexpr char kTextDisconnected[] = "The bootloader was disconnected";

    explicit CUpdateSequence(IUpdateWindow& window, IClock& clock = SystemClock());
    // Stops the worker first: nothing it could post into may go before it.
    ~CUpdateSequence();
    CUpdateSequence(const CUpdateSequence&) = delete;
    CUpdateSequence& operator=(const CUpdateSequence&) = delete;

    // Where StartSequence looks for the firmware file: the executable's directory with its
    // trailing separator (ExecutableDirectory() in firmware/hex_file.h), recorded by the app
    // object. Call before StartSequence.
    void SetFirmwareDirectory(const std::string& directory);
    // A firmware file of the person's choosing (the Linux programs' FILE argument): when set,
    // StartSequence opens and checks this path instead of the fixed name in the directory. The
    // log lines and boxes are the same; the line that says why an invalid file was refused
    // names the path as given. Call before StartSequence.
    void SetFirmwarePath(const std::string& path);
    // The path StartSequence opens: the one set, else the directory followed by the fixed name.
    std::string FirmwarePath() const;

    // Instead of failing at once when no device opens: look for it again every 250 ms (on
    // the refresh timer, which runs at that period meanwhile) until it opens, or until waitMs
    // have passed on the clock ("Device opened failed" then, as without waiting; kWaitForever:
    // no limit). "Waiting for the device..." is logged once. CANCEL works while it waits.
    // Call before StartSequence.
    void SetDeviceWait(bool wait, std::uint32_t waitMs = kWaitForever);

    // Appends every log line of the run to the run log in folder (RunLogFolder() in the
    // programs; a test's own folder in tests), with the program's name, the firmware file's
    // path and the outcome. Off unless called. Call before StartSequence.
    void EnableRunLog(const std::string& folder, const std::string& program);
    CRunLog& RunLog() { return m_runLog; }

    // Formats m_title ("Zelvor Updater Ver1.21"), the window text and every box's caption, and
    // returns it. Call before StartSequence.
    const std::string& FormatTitle();
    const std::string& Title() const { return m_title; }

    // The five operations of the sequence; window thread only.
    void StartSequence();
    void OnTimer(std::uintptr_t timerId);
    void OnExecUpdate();
    // OnBootResponse's lParam carries the answer's first two payload bytes by value
    // (AnswerByte in link/boot_protocol.h); OnBootTimeout's says why (kTimeoutDeviceGone: the
    // log says that the bootloader was disconnected first). Both return 1.
    std::intptr_t OnBootResponse(std::uintptr_t wParam, std::intptr_t lParam);
    std::intptr_t OnBootTimeout(std::uintptr_t wParam, std::intptr_t lParam);

    // False from "EXEC UPDATE" on: while erasing, programming and verifying, the window must
    // not be closed by its close box, Escape or the window manager (the device would be left
    // without a firmware). The sequence's own close at the end of the run is not affected.
    bool CanClose() const { return m_cancelEnabled; }

    Outcome GetOutcome() const { return m_outcome; }

    // Records read of the line total while the program requests run (true); false otherwise.
    bool ProgramProgress(std::int32_t& done, std::int32_t& total);

    // A line for the run log only (not the window's log): what a front end did on its own,
    // e.g. a stop by a signal.
    void WriteRunLog(const std::string& text) { m_runLog.Write(text); }

    // The bar's (upper limit, position) for the link's (position, range): unchanged for ranges
    // up to 65535, scaled into 16 bits above, so the bar never overflows or runs backwards.
    static void ScaleProgress(std::int32_t position, std::int32_t range, int& upper,
                              int& scaledPosition);

private:
    // Every log line of the sequence: the window's log and the run log.
    void Log(const std::string& text);
    // The device is open: start the worker and ask for the bootloader's version.
    void Connect();
    // Logs the final line, shows the one box and closes: every end goes through here, once.
    // A notification that reaches the window while the first end's modal box is open (its
    // loop goes on dispatching) finds the run ended and does nothing.
    void Finish(Outcome outcome, const char* logText, const char* boxText, unsigned icon);

    IUpdateWindow& m_window;
    CUpdateLink m_link;
    int m_startState = StartIdle;
    std::string m_title;
    bool m_cancelEnabled = true;
    Outcome m_outcome = Outcome::None;
    std::string m_firmwareDirectory;
    std::string m_firmwarePath;  // empty: the fixed name in m_firmwareDirectory
    IClock& m_clock;
    bool m_deviceWait = false;
    std::uint32_t m_deviceWaitMs = kWaitForever;
    std::uint32_t m_deviceWaitStartMs = 0;
    CRunLog m_runLog;
};
