#pragma once
// The terminal front end's dialog: the update sequence on the headless loop, with the log on
// stdout, a progress bar on stderr when that is a terminal, message boxes as lines of text, and
// "EXEC UPDATE" pressed by itself as soon as the device is connected.
//
// Exit codes (ExitCode), one per way the run can end:
//   0    Update Success
//   2    Hex file loading failed (no firmware file beside the program, or not a valid one)
//   3    Device opened failed (no bootloader attached, or no access to it)
//   4    No Response from the device (at any step)
//   5    Verification failed (the device's CRC differs from the file's)
//   6    the firmware file changed and held no record to program when programming began
//   64   wrong usage (the program takes no arguments) or the backend could not start
//   128 + signal   stopped by Ctrl-C (130) or SIGTERM (143) before erasing began
//   1    ended in any other way (not expected)

#include <cstdio>

#include "app/headless/headless_dialog.h"

enum ExitCode {
    kExitSuccess = 0,
    kExitUnexpected = 1,
    kExitFile = 2,
    kExitDevice = 3,
    kExitNoResponse = 4,
    kExitVerification = 5,
    kExitNothingToProgram = 6,
    kExitUsage = 64,
    kExitSignalBase = 128,
};

int ExitCodeFor(CUpdateSequence::Outcome outcome);

class CConsoleDialog final : public CHeadlessDialog {
public:
    CConsoleDialog(std::FILE* out, std::FILE* err, bool progressBar, IClock& clock = SystemClock());
    ~CConsoleDialog() override;

    int ExitCode() const;

private:
    void OnLogLine(const std::string& text) override;
    void OnMessageBox(const std::string& text, const std::string& caption, unsigned icon) override;
    void OnProgressChanged() override;
    void OnStarted() override;
    void OnIdle() override;
    void OnClosed() override;

    void ClearBar();

    std::FILE* m_out;
    std::FILE* m_err;
    bool m_progressBar;
    bool m_barShown = false;
    int m_barFilled = -1;
    int m_stoppedBySignal = 0;
};
