#pragma once
// The update sequence, written once for every shell: one board's run of a plan (run_settings.h:
// update, verify only, update if different): start, connect, then erase, program and verify as
// the plan says, and the one outcome that ends each run. It tells what happens as typed events
// to its observer and asks its host for notifications and ticks (board_events.h); it knows no
// window, button, box or timer. Each shell's COrvalenDlg is both for its one run and holds the
// sequence as its last member; the headless runner hosts any number of runs, and tests drive
// whole runs with a recorder as their observer.
//
// How a driver uses it, on its one thread:
//   constructor:   pass the observer, the host, the run's settings (firmware directory or
//                  file, devices, board, plan, device wait, run log) and the clock
//                  (SystemClock() in the product, a virtual clock in tests)
//   on init:       window text = FormatTitle(); StartSequence()
//   ticks:         OnTick() every period the host was asked for (RequestTicks)
//   the go:        Go() ("EXEC UPDATE"; only in BoardState::ReadyForGo)
//   ending early:  a driver may end the run before the go (CANCEL, a stop signal): it just
//                  stops dispatching; asked by a person (close box, Escape, window manager),
//                  it ends only when RequestClose() says so
//   worker posts:  each LinkEvent -> OnLinkEvent, on the driving thread (never call it from
//                  the worker)
//   teardown:      destroying the sequence stops the worker first, so the driver must destroy
//                  it before anything the worker could post into (the notification target);
//                  its link then closes the device and the file.

#include <cstdint>
#include <string>

#include "app/board_events.h"
#include "app/run_log.h"
#include "app/run_outcome.h"
#include "app/run_settings.h"
#include "link/link_platform.h"
#include "link/update_link.h"

class CUpdateSequence final {
public:
    enum StartState {
        StartIdle = 0,
        StartFileFailed = 1,
        StartDeviceFailed = 2,
        StartRunning = 3,
        StartWaitingForDevice = 4,  // waitForDevice: looking for the board on every tick
    };

    // How the run ended; set just before the final log line and message box. Each program
    // turns it into its exit code (app/exit_codes.h); Result() has the whole value.
    using Outcome = RunOutcomeKind;

    static constexpr unsigned kRefreshPeriodMs = 300;
    static constexpr int kProgressLimit = 0xFFFF;  // the bar's limits are 16-bit
    static constexpr unsigned kDeviceWaitPeriodMs = 250;
    static constexpr std::uint32_t kWaitForever = RunSettings::kWaitForever;

    // Texts, exactly as the user sees them (misspellings included).
    static constexpr char kTitleFormat[] = "Zelvor Updater Ver%s";
    static constexpr char kTextLoadingHexFile[] = "Loading Hex file...";
    static constexpr char kTextHexFileLoaded[] = "Hex file loaded successfully";
    static constexpr char kTextFirmwareFilePrefix[] = "Firmware file: ";  // and the path
    // The firmware's size, range and CRC, after its path: FirmwareLine's text.
    static constexpr char kTextFirmwarePrefix[] = "Firmware: ";
    static constexpr char kTextHexFileFailed[] = "Hex file loading failed";
    static constexpr char kTextOpenDevice[] = "Open Device...";
    static constexpr char kTextDeviceOpened[] = "Device opened successfully";
    static constexpr char kTextBoardPrefix[] = "Board: ";  // and DescribeBoard's text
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
    static constexpr char kTextAlreadyHeld[] = "The device already holds this firmware";
    static constexpr char kTextHoldsOther[] = "The device holds other firmware";
    static constexpr char kTextNoResponse[] = "No Response from the device. Operation failed";
    // Once per run, when a person asks to close the window while the update runs.
    static constexpr char kTextCloseRefused[] =
        "The update is running; closing now would leave the device without firmware";
    // A firmware file offered once the update has begun, or one that is not valid (after the
    // line with its fault, and the path of the file that stays).
    static constexpr char kTextFileFixed[] =
        "The update has begun: the firmware file cannot be changed now";
    static constexpr char kTextFileStaysPrefix[] = "The firmware file stays: ";
    // In the run log: the board's number in a --loop (and the loop's tally, board_loop.h).
    static constexpr char kTextLoopBoardPrefix[] = "Loop: board ";

    CUpdateSequence(IBoardObserver& observer, IBoardHost& host, RunSettings settings,
                    IClock& clock = SystemClock());
    // Stops the worker first: nothing it could post into may go before it.
    ~CUpdateSequence();
    // For an owner about to destroy many runs: asks this run's worker to stop without waiting
    // (the destructor then waits for it). Nothing but the destruction may follow.
    void AskWorkerToStop() { m_link.AskWorkerToStop(); }
    // True when no worker runs or it has ended after being asked: destruction then waits for
    // nothing.
    bool WorkerStopped() const { return !m_link.IsWorkerRunning() || m_link.WorkerExited(); }
    CUpdateSequence(const CUpdateSequence&) = delete;
    CUpdateSequence& operator=(const CUpdateSequence&) = delete;

    const RunSettings& Settings() const { return m_settings; }
    // The path StartSequence opens: the one named, else the directory followed by the fixed
    // name.
    std::string FirmwarePath() const;
    CRunLog& RunLog() { return m_runLog; }

    // Formats m_title ("Zelvor Updater Ver1.21"), the window text and every box's caption, and
    // returns it.
    const std::string& FormatTitle();
    const std::string& Title() const { return m_title; }

    // The four operations of the sequence; driving thread only.
    void StartSequence();
    void OnTick();
    void Go();
    // A worker's event: a response (its command and first two answer bytes), no response, or
    // the device gone (the log says that the bootloader was disconnected first). Events that
    // reach an ended run do nothing.
    void OnLinkEvent(const LinkEvent& event);

    // False from the go on: while erasing, programming and verifying, the run must not be
    // ended from outside (the device would be left without a firmware). The run's own end,
    // its outcome, is not affected.
    bool CanClose() const { return m_state != BoardState::Updating; }
    // A person asks to close (the close box, Escape or the window manager): CanClose(), and
    // when that is false the log says why (kTextCloseRefused), once per run however often it
    // is asked.
    bool RequestClose();
    BoardState State() const { return m_state; }

    // A firmware file in place of the run's own (the desktop app's drop), until the go:
    // loaded and checked as at the start, with the same log lines, and written by the update.
    // False, the run's file kept, when it is not a valid firmware file (its fault logged), when
    // the update has begun (logged), or when the run has no file loaded or has ended. Meant
    // for the Update plan, the dialogs' own: a comparison already made is not made again.
    bool ReplaceFirmwareFile(const std::string& path);

    Outcome GetOutcome() const { return m_result.kind; }
    // The whole outcome: its kind, the step it ended in and why (run_outcome.h). Kind None
    // while the run goes on.
    const RunOutcome& Result() const { return m_result; }
    // The step the run is in (or ended in).
    RunStep CurrentStep() const { return m_step; }
    // The board that the run opened (empty path before it opened one).
    const BootloaderInfo& Board() const { return m_board; }
    // The CRCs that the last verification compared: the device's answer and the file's.
    // False before a CRC answer came.
    bool VerifiedCrcs(std::uint16_t& deviceCrc, std::uint16_t& fileCrc) const;

    // "Firmware: 11028 bytes, range 0x9D000000 (4000 bytes), CRC 0x885B": the line after the
    // firmware file's path.
    static std::string FirmwareLine(const FirmwareSnapshot& firmware);

    // Records read of the line total while the program requests run (true); false otherwise.
    bool ProgramProgress(std::int32_t& done, std::int32_t& total);

    // A line for the run log only (not the observer's log): what a front end did on its own,
    // e.g. a stop by a signal.
    void WriteRunLog(const std::string& text) { WriteRunLogLine(text); }

    // The bar's (upper limit, position) for the link's (position, range): unchanged for ranges
    // up to 65535, scaled into 16 bits above, so the bar never overflows or runs backwards.
    static void ScaleProgress(std::int32_t position, std::int32_t range, int& upper,
                              int& scaledPosition);

private:
    // "Hex file loaded successfully", the file's path and what it holds (log and observer).
    void AnnounceFirmware();
    // Every log line of the sequence: the observer's log and the run log.
    void Log(const std::string& text);
    // A line for the run log; the observer hears once when the run log cannot be written.
    void WriteRunLogLine(const std::string& text);
    // Queues a request of step with its attempts and time-out, remembered for the reason of
    // a request that gets no answer.
    bool Queue(std::uint8_t command, RunStep step, std::uint16_t attempts, std::uint16_t timeoutMs);
    // Opens the board that the settings choose; true when it is open.
    bool OpenBoard();
    // The device is open: start the worker and ask for the bootloader's version.
    void Connect();
    // Queues the CRC request of a verification.
    void Verify();
    // Erasing may start: wait for the go (EXEC UPDATE; the terminal tool presses it itself).
    void AwaitGo();
    // Logs the reason (when there is one) and the final line, then tells the outcome: every
    // end goes through here, once. A notification that reaches the run while the first end's
    // modal box is open (its loop goes on dispatching) finds the run ended and does nothing.
    void Finish(Outcome outcome, const char* logText, const char* boxText,
                const std::string& reason = {});

    void SetState(BoardState state);
    // Dispatches a worker's answer: the command answered and its first two bytes.
    void OnResponse(std::uint8_t command, std::uint8_t byte0, std::uint8_t byte1);
    void OnNoResponse(std::uint8_t command, bool deviceGone);

    IBoardObserver& m_observer;
    IBoardHost& m_host;
    const RunSettings m_settings;
    CUpdateLink m_link;
    int m_startState = StartIdle;
    std::string m_title;
    BoardState m_state = BoardState::Starting;
    bool m_closeRefusalSaid = false;
    bool m_fileLoaded = false;
    RunOutcome m_result;
    RunStep m_step = RunStep::File;
    std::uint16_t m_attempts = 0;  // of the request in flight
    std::uint16_t m_timeoutMs = 0;
    bool m_runLogFailureTold = false;
    IClock& m_clock;
    std::uint32_t m_deviceWaitStartMs = 0;
    BootloaderInfo m_board;
    bool m_boardMissing = false;  // the board asked for was not in the list
    // UpdateIfDifferent: the first CRC answer only decides whether to update.
    bool m_checkingFirst = false;
    bool m_crcKnown = false;
    std::uint16_t m_deviceCrc = 0;
    std::uint16_t m_fileCrc = 0;
    CRunLog m_runLog;
};
