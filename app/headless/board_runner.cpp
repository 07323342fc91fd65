#include "app/headless/board_runner.h"

#include <optional>

namespace {

// The longest real wait for a notification before the loop looks at the clock and the drivers
// again; short enough for Ctrl-C and the ticks, long enough not to spin.
constexpr std::chrono::milliseconds kMaxRealWait(5);

// Run's front end: nothing of its own to wait for.
class CNoTurn final : public IRunnerTurn {
public:
    bool OnTurn() override { return false; }
};

}  // namespace

// One run: its sequence, and what the sequence needs of its host (the tagged target, the
// ticks). The observer's events pass through on their way, so that the run ends the moment
// its outcome has been told.
class CBoardRunner::CRun final : public IBoardObserver, public IBoardHost {
public:
    CRun(CBoardRunner& runner, std::size_t number, IBoardObserver& observer, IRunDriver* driver,
         INotifyTarget* postsTo, RunSettings settings)
        : m_runner(runner),
          m_number(number),
          m_observer(observer),
          m_driver(driver),
          m_postsTo(postsTo),
          m_target(runner.m_queue, number) {
        m_sequence.emplace(*this, *this, std::move(settings), m_runner.m_clock);
    }
    ~CRun() {
        m_sequence.reset();  // stops the worker before the target it posts into goes
    }
    CRun(const CRun&) = delete;
    CRun& operator=(const CRun&) = delete;

    void OnLogLine(const std::string& text) override { m_observer.OnLogLine(text); }
    void OnProgress(int upper, int position) override { m_observer.OnProgress(upper, position); }
    void OnState(BoardState state) override { m_observer.OnState(state); }
    void OnOutcome(const RunOutcome& outcome, const std::string& boxText) override {
        m_observer.OnOutcome(outcome, boxText);
        m_runner.End(m_number);
    }
    void OnVersion(int major, int minor) override { m_observer.OnVersion(major, minor); }
    void OnFirmwareLoaded(const FirmwareSnapshot& firmware) override {
        m_observer.OnFirmwareLoaded(firmware);
    }
    void OnBoardOpened(const BootloaderInfo& board) override { m_observer.OnBoardOpened(board); }
    void OnProgramCompleted(std::int32_t lineTotal) override {
        m_observer.OnProgramCompleted(lineTotal);
    }
    void OnRunLogFailed(const std::string& text) override { m_observer.OnRunLogFailed(text); }

    INotifyTarget& NotificationTarget() override {
        return m_postsTo != nullptr ? *m_postsTo : m_target;
    }
    void RequestTicks(unsigned periodMs) override {
        m_ticking = true;
        m_tickPeriodMs = periodMs;
        m_tickDueMs = m_runner.m_clock.NowMs() + periodMs;
    }

    void TickIfDue() {
        if (m_ended || !m_ticking) return;
        const std::uint32_t now = m_runner.m_clock.NowMs();
        // Wrap-safe: due when the time since the due moment is not negative. Like a window
        // system's timer, ticks that were missed collapse into one.
        if (static_cast<std::int32_t>(now - m_tickDueMs) < 0) return;
        m_tickDueMs = now + m_tickPeriodMs;
        m_sequence->OnTick();
    }

    CBoardRunner& m_runner;
    const std::size_t m_number;
    IBoardObserver& m_observer;
    IRunDriver* const m_driver;
    INotifyTarget* const m_postsTo;
    CRunNotifyTarget m_target;
    bool m_started = false;
    bool m_ended = false;
    bool m_releasing = false;  // let go: its worker asked to stop, the run goes once it has
    bool m_ticking = false;
    std::uint32_t m_tickPeriodMs = 0;
    std::uint32_t m_tickDueMs = 0;
    // Last: made once the run's host exists, destroyed first.
    std::optional<CUpdateSequence> m_sequence;
};

CBoardRunner::CBoardRunner(IClock& clock, std::size_t expectedRuns)
    : m_clock(clock), m_queue(expectedRuns) {
    m_runs.reserve(expectedRuns);
}

CBoardRunner::~CBoardRunner() {
    // Every worker asked first, then each joined as its run goes: their last passes (a read
    // waits up to 100 ms) end side by side, so the end of many boards costs what one costs.
    for (const auto& run : m_runs) {
        if (run != nullptr) run->m_sequence->AskWorkerToStop();
    }
}

std::size_t CBoardRunner::Add(IBoardObserver& observer, RunSettings settings, IRunDriver* driver,
                              INotifyTarget* postsTo) {
    const std::size_t number = m_runs.size();
    m_runs.push_back(
        std::make_unique<CRun>(*this, number, observer, driver, postsTo, std::move(settings)));
    ++m_live;
    return number;
}

CUpdateSequence& CBoardRunner::Sequence(std::size_t run) {
    return *m_runs.at(run)->m_sequence;
}

const CUpdateSequence& CBoardRunner::Sequence(std::size_t run) const {
    return *m_runs.at(run)->m_sequence;
}

INotifyTarget& CBoardRunner::Target(std::size_t run) {
    return m_runs.at(run)->m_target;
}

void CBoardRunner::End(std::size_t run) {
    if (m_runs.at(run) == nullptr) return;
    CRun& entry = *m_runs[run];
    if (entry.m_ended) return;
    // Its window is gone: its ticks with it, and notifications still queued are lost.
    entry.m_ended = true;
    entry.m_ticking = false;
    --m_live;
}

bool CBoardRunner::HasEnded(std::size_t run) const {
    return m_runs.at(run) == nullptr || m_runs[run]->m_ended;
}

void CBoardRunner::Release(std::size_t run) {
    End(run);
    if (m_runs.at(run) == nullptr) return;
    // Asked now and let go once its worker has ended its pass (ReapReleased), so that the
    // other runs' events are not held up meanwhile.
    m_runs[run]->m_releasing = true;
    m_runs[run]->m_sequence->AskWorkerToStop();
    ReapReleased();
}

void CBoardRunner::ReapReleased() {
    for (auto& run : m_runs) {
        // Its sequence first: the worker is joined (it has ended), then the device closes.
        if (run != nullptr && run->m_releasing && run->m_sequence->WorkerStopped()) run.reset();
    }
}

void CBoardRunner::StartPending() {
    // By number: a driver's turn may have added runs, which moves the vector.
    for (std::size_t i = 0; i < m_runs.size(); ++i) {
        if (m_runs[i] == nullptr) continue;
        CRun& run = *m_runs[i];
        if (run.m_started || run.m_ended) continue;
        run.m_started = true;
        if (run.m_sequence->Title().empty()) run.m_sequence->FormatTitle();
        run.m_sequence->StartSequence();
    }
}

void CBoardRunner::Run() {
    CNoTurn none;
    Serve(none);
}

void CBoardRunner::Serve(IRunnerTurn& turn) {
    StartPending();
    m_realMark = std::chrono::steady_clock::now();
    m_clockMark = m_clock.NowMs();
    for (bool goOn = true; m_live > 0 || goOn;) {
        for (std::size_t i = 0; i < m_runs.size(); ++i) {
            if (m_runs[i] == nullptr) continue;
            CRun& run = *m_runs[i];
            if (run.m_started && !run.m_ended && run.m_driver != nullptr) run.m_driver->OnIdle();
        }
        goOn = turn.OnTurn();
        ReapReleased();
        StartPending();
        if (m_live == 0 && !goOn) break;
        RunEvent event;
        if (m_queue.Take(event, kMaxRealWait)) {
            Dispatch(event);
        } else {
            KeepClockMoving();
        }
        TickDueRuns();
    }
}

void CBoardRunner::Dispatch(const RunEvent& event) {
    if (event.run >= m_runs.size() || m_runs[event.run] == nullptr) return;
    CRun& run = *m_runs[event.run];
    if (run.m_ended) return;
    run.m_sequence->OnLinkEvent(event.event);
}

void CBoardRunner::TickDueRuns() {
    for (std::size_t i = 0; i < m_runs.size(); ++i) {
        if (m_runs[i] != nullptr) m_runs[i]->TickIfDue();
    }
}

void CBoardRunner::KeepClockMoving() {
    const auto realNow = std::chrono::steady_clock::now();
    const std::uint32_t clockNow = m_clock.NowMs();
    if (clockNow != m_clockMark) {
        m_realMark = realNow;
        m_clockMark = clockNow;
        return;
    }
    // Only a virtual clock that nobody moves stands still for milliseconds of real time.
    const auto stalled =
        std::chrono::duration_cast<std::chrono::milliseconds>(realNow - m_realMark).count();
    if (stalled >= 2) {
        m_clock.SleepMs(static_cast<std::uint32_t>(stalled));
        m_realMark = realNow;
        m_clockMark = m_clock.NowMs();
    }
}
