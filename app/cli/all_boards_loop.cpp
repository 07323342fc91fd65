#include "app/cli/all_boards_loop.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "app/cli/board_loop.h"
#include "app/cli/cli_run_settings.h"
#include "app/cli/console_board.h"
#include "app/cli/console_dialog.h"
#include "app/cli/socket_loop.h"
#include "app/cli/tally.h"
#include "app/exit_codes.h"
#include "app/headless/board_runner.h"

namespace {

// A board started and not yet let go, with what reports it.
struct ActiveBoard {
    int number = 0;
    BootloaderInfo info;
    std::unique_ptr<IRunReport> report;
    std::unique_ptr<CConsoleBoard> board;
    std::size_t run = 0;
};

class CAllBoardsLoop final : public IBoardStarter, public IRunnerTurn {
public:
    CAllBoardsLoop(const CliOptions& options, IRunReport& report, CBackendSession& backend,
                   const std::string& runLogFolder, IClock& clock, FirmwareSnapshotPtr firmware)
        : m_options(options),
          m_report(report),
          m_backend(backend),
          m_runLogFolder(runLogFolder),
          m_clock(clock),
          m_devices(backend.Devices()),
          m_firmware(std::move(firmware)),
          m_loop(clock, *this, m_devices, options.vendorId, options.productId,
                 options.wait ? options.waitSeconds * 1000 : CSocketLoop::kWaitForever) {}

    CAllBoardsLoop(const CAllBoardsLoop&) = delete;
    CAllBoardsLoop& operator=(const CAllBoardsLoop&) = delete;

    int Run() {
        m_runner.Serve(*this);
        return EndWithTally(m_report, m_runLogFolder, "Loop", m_loop.Updated(), m_loop.Failed(),
                            m_loop.ExitCode());
    }

    void StartBoard(int number, const BootloaderInfo& info) override {
        auto active = std::make_unique<ActiveBoard>();
        active->number = number;
        active->info = info;
        active->report = m_report.ForBoard(number, info);
        active->board = std::make_unique<CConsoleBoard>(*active->report, m_stops, m_clock);
        // Exactly the board seen: never another one that a search by identity might find.
        RunSettings settings = SettingsFor(m_options, m_devices, BoardChoice::ByPath(info.path),
                                           m_firmware, m_runLogFolder);
        settings.program = std::string(kCliProgramName) + "#" + std::to_string(number);
        settings.loopBoard = number;
        active->run = m_runner.Add(*active->board, std::move(settings), active->board.get());
        active->board->Attach(m_runner, active->run);
        m_active.push_back(std::move(active));
    }

    bool OnTurn() override {
        if (const int signal = m_stops.Next(m_signalsSeen); signal != 0 && !m_loop.Stopping()) {
            m_loop.Stop(signal);
            // The boards running say for themselves what a stop does to them.
            if (m_loop.Running() == 0) m_report.Notice(CConsoleDialog::kTextStopped);
        }
        for (std::size_t i = 0; i < m_active.size();) {
            if (!m_runner.HasEnded(m_active[i]->run)) {
                ++i;
                continue;
            }
            Finish(*m_active[i]);
            m_active.erase(m_active.begin() + static_cast<std::ptrdiff_t>(i));
        }
        m_loop.Turn();
        return !m_loop.Done();
    }

private:
    // A board's verdict is in: its line now, its run let go, its socket free for the next one.
    void Finish(ActiveBoard& active) {
        const RunEnd end = active.board->End();
        const bool opened = !m_runner.Sequence(active.run).Board().path.empty();
        m_runner.Release(active.run);  // its worker asked to stop; its device closes soon after
        m_backend.OnRunEnded();
        // Stopped before erasing: not changed. Gone before it was opened: it never came.
        const bool counts =
            !end.stoppedBySignal && !(end.outcome.kind == CUpdateSequence::Outcome::DeviceFailed &&
                                      !opened && !IsAttached(active.info));
        LoopVerdict verdict = LoopVerdict::NotCounted;
        if (counts) {
            verdict = end.exitCode == kExitSuccess ? LoopVerdict::Updated : LoopVerdict::Failed;
        }
        m_report.BoardSummary(active.number, active.info, end);
        m_loop.Ended(active.number, verdict, end.exitCode);
    }

    bool IsAttached(const BootloaderInfo& board) const {
        const std::vector<BootloaderInfo> listed =
            m_devices.List(m_options.vendorId, m_options.productId);
        return std::any_of(listed.begin(), listed.end(),
                           [&](const BootloaderInfo& info) { return IsSameBoard(info, board); });
    }

    const CliOptions& m_options;
    IRunReport& m_report;
    CBackendSession& m_backend;
    const std::string& m_runLogFolder;
    IClock& m_clock;
    const CHidContext m_devices;
    const FirmwareSnapshotPtr m_firmware;
    CStopSignals m_stops;
    unsigned m_signalsSeen = 0;
    std::vector<std::unique_ptr<ActiveBoard>> m_active;
    // After the boards, which observe its runs: it goes first, stopping every worker.
    CBoardRunner m_runner{m_clock};
    CSocketLoop m_loop;
};

}  // namespace

int RunAllBoardsLoop(const CliOptions& options, IRunReport& report, CBackendSession& backend,
                     const std::string& runLogFolder, IClock& clock) {
    const FirmwareSnapshotPtr firmware = LoadFirmwareOnce(options);
    if (!firmware) {
        // No board can be updated with this file: said once, as a single run says it.
        CliOptions single = options;
        single.all = false;
        single.loop = false;
        single.wait = false;
        return RunBoards(single, report, backend, runLogFolder, clock);
    }
    CAllBoardsLoop loop(options, report, backend, runLogFolder, clock, firmware);
    return loop.Run();
}
