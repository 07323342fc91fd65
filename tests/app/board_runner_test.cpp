// Several boards run by one runner in one process: the real links and their workers against
// simulated bootloaders on one bus, over one firmware snapshot. The clock is the real one: on
// a shared virtual clock every worker that waits moves time for all (by its read's 100 ms
// bound), so one board's idle worker could run out another's time-outs while that one's
// thread is not scheduled. The faults here end in moments, so a run takes about a second. Each
// run's events reach its own observer only, and each run's verdict is its own, whatever the
// other boards do and in whichever order they were added.

#include "app/headless/board_runner.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "firmware/hex_file.h"
#include "link/boot_protocol.h"
#include "sim/sim_bus.h"
#include "sim/sim_device.h"
#include "sim/sim_hid_context.h"
#include "sim/sim_scenarios.h"
#include "tests/support/temp_dir.h"
#include "tools/hexgen/hex_builder.h"
#include "tools/hexgen/synthetic_firmware.h"

namespace {

// Far more time than any of these runs takes with every attempt of every request.
constexpr std::uint32_t kCapMs = 60000;

// One board's observer and driver: what its run told, in order, and the go pressed as soon as
// the run waits for it (or the run ended there instead, for a board that is cancelled). A run
// still going after kCapMs is ended and marked abandoned, so a lost notification fails the
// test rather than hanging it.
class CBoardProbe final : public IBoardObserver, public IRunDriver {
public:
    CBoardProbe(CBoardRunner& runner, IClock& clock, bool cancel)
        : m_runner(runner), m_clock(clock), m_startMs(clock.NowMs()), m_cancel(cancel) {}

    void SetRun(std::size_t run) { m_run = run; }

    void OnLogLine(const std::string& text) override {
        Told();
        lines.push_back(text);
    }
    void OnProgress(int /*upper*/, int /*position*/) override { Told(); }
    void OnState(BoardState state) override {
        Told();
        states.push_back(state);
    }
    void OnOutcome(const RunOutcome& outcome, const std::string& /*boxText*/) override {
        Told();
        ++outcomes;
        kind = outcome.kind;
        reason = outcome.reason;
    }
    void OnIdle() override {
        if (m_clock.NowMs() - m_startMs > kCapMs) {
            abandoned = true;
            m_runner.End(m_run);
            return;
        }
        if (m_runner.Sequence(m_run).State() != BoardState::ReadyForGo) return;
        if (m_cancel) {
            m_runner.End(m_run);  // CANCEL before the go: the board is left as it was
        } else {
            m_runner.Sequence(m_run).Go();
        }
    }

    std::vector<std::string> lines;
    std::vector<BoardState> states;
    int outcomes = 0;
    int toldAfterOutcome = 0;
    bool abandoned = false;
    RunOutcomeKind kind = RunOutcomeKind::None;
    std::string reason;

private:
    void Told() {
        if (outcomes > 0) ++toldAfterOutcome;
    }

    CBoardRunner& m_runner;
    IClock& m_clock;
    const std::uint32_t m_startMs;
    const bool m_cancel;
    std::size_t m_run = 0;
};

struct Board {
    const char* scenario;  // as ZELVOR_SIM_SCENARIO names it
    bool cancel;           // ended before the go
    RunOutcomeKind kind;
    const char* lastLine;  // the run's last log line
    const char* reason;    // how the line before it, the reason, begins; empty: none
    int crcRequests;       // the CRC requests its device heard (each however often resent)
};

const Board kOk{"ok", false, RunOutcomeKind::Success, "Verification successfull", "", 1};
const Board kMismatch{"crc-mismatch",        false,           RunOutcomeKind::VerificationFailed,
                      "Verification failed", "Device CRC 0x", 1};
const Board kUnplugged{"unplug-early",
                       false,
                       RunOutcomeKind::NoResponse,
                       "No Response from the device. Operation failed",
                       "The bootloader was disconnected in the program step",
                       0};
const Board kCancelled{"ok", true, RunOutcomeKind::None, "Bootloader Firmware Version: 1.4", "", 0};

TEST(BoardRunner, EachBoardsVerdictIsItsOwnAndReachesOnlyItsObserver) {
    CTempDir dir;
    const std::string path = dir.Write(
        "fw.hex",
        CHexBuilder().Block(0x1D000000, PseudoRandomBytes(3, 3000), 16).EndOfFile().Text());
    CHexFile loaded;
    ASSERT_TRUE(loaded.OpenPath(path));

    // The same boards in two orders: a board's place among the others changes nothing.
    const std::vector<std::vector<Board>> orders = {
        {kOk, kMismatch, kUnplugged, kCancelled},
        {kUnplugged, kCancelled, kMismatch, kOk},
    };
    for (const std::vector<Board>& boards : orders) {
        IClock& clock = SystemClock();
        CSimBus bus;
        std::vector<std::unique_ptr<SimDevice>> devices;
        for (std::size_t i = 0; i < boards.size(); ++i) {
            SimOptions options;
            const SimScenario* scenario = FindSimScenario(boards[i].scenario);
            ASSERT_NE(scenario, nullptr);
            scenario->apply(options);
            devices.push_back(std::make_unique<SimDevice>(clock, options));
            devices.back()->Plug(bus, kBootVendorId, kBootProductId, "SN" + std::to_string(i));
        }
        std::vector<std::unique_ptr<CBoardProbe>> probes;
        {
            CBoardRunner runner(clock, boards.size());
            for (std::size_t i = 0; i < boards.size(); ++i) {
                probes.push_back(std::make_unique<CBoardProbe>(runner, clock, boards[i].cancel));
                RunSettings settings;
                settings.devices = SimHidContext(bus);
                settings.board = BoardChoice::BySerial("SN" + std::to_string(i));
                settings.firmware = loaded.Snapshot();  // loaded once for every board
                probes.back()->SetRun(
                    runner.Add(*probes.back(), std::move(settings), probes.back().get()));
            }
            runner.Run();

            for (std::size_t i = 0; i < boards.size(); ++i) {
                const Board& board = boards[i];
                const CBoardProbe& probe = *probes[i];
                SCOPED_TRACE(std::string(board.scenario) + (board.cancel ? " cancelled" : "") +
                             " as board " + std::to_string(i));
                EXPECT_TRUE(runner.HasEnded(i));
                EXPECT_FALSE(probe.abandoned);
                EXPECT_EQ(runner.Sequence(i).GetOutcome(), board.kind);
                EXPECT_EQ(probe.kind, board.kind);
                EXPECT_EQ(probe.outcomes, board.cancel ? 0 : 1);
                EXPECT_EQ(probe.toldAfterOutcome, 0);
                ASSERT_GE(probe.lines.size(), 2U);
                EXPECT_EQ(probe.lines.back(), board.lastLine);
                EXPECT_EQ(probe.reason.rfind(board.reason, 0), 0U) << probe.reason;
                if (!probe.reason.empty()) {
                    EXPECT_EQ(probe.lines[probe.lines.size() - 2], probe.reason);
                }
                // Its own board, and only its own: the line naming the board opened, once.
                int boardLines = 0;
                for (const std::string& line : probe.lines) {
                    if (line.rfind("Board: ", 0) == 0) {
                        ++boardLines;
                        EXPECT_NE(line.find("serial SN" + std::to_string(i)), std::string::npos)
                            << line;
                    }
                }
                EXPECT_EQ(boardLines, 1);
                const std::vector<BoardState> started = {BoardState::Starting,
                                                         BoardState::ReadyForGo};
                ASSERT_GE(probe.states.size(), 2U);
                EXPECT_EQ(std::vector<BoardState>(probe.states.begin(), probe.states.begin() + 2),
                          started);
                EXPECT_EQ(probe.states.back(),
                          board.cancel ? BoardState::ReadyForGo : BoardState::Updating);
                if (board.kind == RunOutcomeKind::Success) {
                    std::uint16_t deviceCrc = 0;
                    std::uint16_t fileCrc = 0;
                    ASSERT_TRUE(runner.Sequence(i).VerifiedCrcs(deviceCrc, fileCrc));
                    EXPECT_EQ(deviceCrc, loaded.Snapshot()->checksum.crc);
                    EXPECT_EQ(fileCrc, loaded.Snapshot()->checksum.crc);
                }
            }
        }  // the runner goes: every worker stops, every board closes

        for (std::size_t i = 0; i < boards.size(); ++i) {
            SCOPED_TRACE(std::string(boards[i].scenario) + " as board " + std::to_string(i));
            // Each device heard its own run's requests: one version request, one erase request
            // (however often resent) unless the run ended before the go, and its CRC requests.
            int erases = 0;
            int crcs = 0;
            for (const SimRequestRecord& record : devices[i]->RequestLog()) {
                if (!record.crcGood) continue;
                if (record.command == BOOT_CMD_READ_VERSION) {
                    EXPECT_EQ(record.request, 1);
                }
                if (record.command == BOOT_CMD_ERASE) erases = record.request;
                if (record.command == BOOT_CMD_READ_CRC) crcs = record.request;
            }
            EXPECT_EQ(erases, boards[i].cancel ? 0 : 1);
            EXPECT_EQ(crcs, boards[i].crcRequests);
        }
    }
}

// A run let go while another goes on: its board is closed (free again on the bus) while the
// runner still serves, without the runner's end, and the other run reaches its own verdict.
TEST(BoardRunner, AReleasedRunClosesItsBoardWhileTheOthersGoOn) {
    CTempDir dir;
    const std::string path = dir.Write(
        "fw.hex",
        CHexBuilder().Block(0x1D000000, PseudoRandomBytes(4, 3000), 16).EndOfFile().Text());
    CHexFile loaded;
    ASSERT_TRUE(loaded.OpenPath(path));
    IClock& clock = SystemClock();
    CSimBus bus;
    std::vector<std::unique_ptr<SimDevice>> devices;
    for (const char* serial : {"SN0", "SN1"}) {
        devices.push_back(std::make_unique<SimDevice>(clock, SimOptions{}));
        devices.back()->Plug(bus, kBootVendorId, kBootProductId, serial);
    }

    // Releases run 0 once it has its verdict; done once run 0's board is free again and run 1
    // has its verdict, or when the cap runs out.
    class CReleaseTurn final : public IRunnerTurn {
    public:
        CReleaseTurn(CBoardRunner& runner, CSimBus& bus, IClock& clock)
            : m_runner(runner), m_bus(bus), m_clock(clock), m_startMs(clock.NowMs()) {}
        bool OnTurn() override {
            if (!released && m_runner.HasEnded(0)) {
                m_runner.Release(0);
                released = true;
            }
            if (released && !freed) {
                for (const BootloaderInfo& info : m_bus.List(kBootVendorId, kBootProductId)) {
                    if (info.serial == "SN0" && !info.inUse) freed = true;
                }
            }
            if (m_clock.NowMs() - m_startMs > kCapMs) return false;
            return !(freed && m_runner.HasEnded(1));
        }
        bool released = false;
        bool freed = false;

    private:
        CBoardRunner& m_runner;
        CSimBus& m_bus;
        IClock& m_clock;
        const std::uint32_t m_startMs;
    };

    CBoardRunner runner(clock, 2);
    std::vector<std::unique_ptr<CBoardProbe>> probes;
    for (const char* serial : {"SN0", "SN1"}) {
        probes.push_back(std::make_unique<CBoardProbe>(runner, clock, false));
        RunSettings settings;
        settings.devices = SimHidContext(bus);
        settings.board = BoardChoice::BySerial(serial);
        settings.firmware = loaded.Snapshot();
        probes.back()->SetRun(runner.Add(*probes.back(), std::move(settings), probes.back().get()));
    }
    CReleaseTurn turn(runner, bus, clock);
    runner.Serve(turn);

    EXPECT_TRUE(turn.released);
    EXPECT_TRUE(turn.freed) << "the released run's board stayed open while the runner served";
    EXPECT_EQ(probes[0]->kind, RunOutcomeKind::Success);
    EXPECT_EQ(probes[1]->kind, RunOutcomeKind::Success);
    EXPECT_EQ(runner.Sequence(1).GetOutcome(), RunOutcomeKind::Success);
}

}  // namespace
