#pragma once
// The terminal front end's dialog: one run of the update sequence on the headless loop, told
// through a report (text or JSON, run_report.h), with "EXEC UPDATE" pressed by itself as soon
// as the device is connected. A stop signal (interrupt.h) ends the run while that is allowed
// (before erasing); from erasing to the verdict it is put off, said so, and remembered
// (DeferredStop), so that a loop over boards ends after this one.

#include <cstdint>

#include "app/cli/run_report.h"
#include "app/exit_codes.h"
#include "app/headless/headless_dialog.h"

class CConsoleDialog final : public CHeadlessDialog {
public:
    static constexpr char kTextStopped[] = "Stopped before erasing; the device was not changed.";
    static constexpr char kTextCannotStop[] =
        "Cannot stop now: erasing has begun, and stopping would leave the device without a "
        "firmware. Finishing the update.";

    CConsoleDialog(IRunReport& report, RunSettings settings, IClock& clock = SystemClock());
    ~CConsoleDialog() override;

    // ExitCodeFor the outcome; 128 + signal when a signal stopped the run before erasing.
    int ExitCode() const;
    // The signal that stopped the run before erasing, or 0.
    int StoppedBySignal() const { return m_stoppedBySignal; }
    // A signal that came while stopping was not allowed, or 0.
    int DeferredStop() const { return m_deferredSignal; }
    // The run's end for the report, its duration measured on the clock since construction.
    RunEnd End() const;
    // A loop's later boards: a board that does not come before the wait runs out ends the
    // loop, which is no failure, so "Device opened failed" is not reported as an error.
    void SetNoBoardEndsLoop(bool ends) { m_noBoardEndsLoop = ends; }

private:
    void OnLogLine(const std::string& text) override;
    void OnMessageBox(const std::string& text, const std::string& caption, bool error) override;
    void OnProgressChanged() override;
    void OnIdle() override;
    void OnBootloaderVersion(int major, int minor) override;
    void OnFirmwareLoaded(const FirmwareSnapshot& firmware) override;
    void OnBoardOpened(const BootloaderInfo& board) override;
    void OnProgramCompleted(std::int32_t lineTotal) override;
    void OnRunLogFailed(const std::string& text) override;

    IRunReport& m_report;
    IClock& m_clock;
    std::uint32_t m_startMs;
    std::uint32_t m_endMs = 0;
    int m_stoppedBySignal = 0;
    int m_deferredSignal = 0;
    bool m_noBoardEndsLoop = false;
};
