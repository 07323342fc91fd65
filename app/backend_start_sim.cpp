// The -sim executables: simulated bootloaders with the full-speed timing model on the real
// clock, plugged in under the bootloader's identity.
//
// ZELVOR_SIM_SCENARIO picks what happens, for tests and demonstrations (read here only; the
// product executables read no environment variable): one board, or a comma-separated list of
// boards that a simulated operator plugs one after another, the way a production line feeds
// the terminal tool's --loop. Each entry is the name of a scenario in sim/sim_scenarios.cpp
// (ok by default; no-device alone only), or late: an ok board plugged one second after the
// start, for --wait.
//
// The first board is plugged before the dialog searches (unless late). Each further board is
// plugged after the one before has been taken away: the operator takes a board away shortly
// after the run on it has ended (OnRunEnded), then plugs the next one after a gap.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/backend_start.h"
#include "link/boot_protocol.h"
#include "link/boot_settings.h"
#include "sim/sim_device.h"
#include "sim/sim_scenarios.h"

namespace {

constexpr std::uint32_t kLateMs = 1000;      // "late": plugged this long after the start
constexpr std::uint32_t kTakeAwayMs = 300;   // a board stays this long after its run
constexpr std::uint32_t kNextBoardMs = 500;  // the gap before the next board is plugged

struct Board {
    SimOptions options;
    std::uint32_t delayMs = 0;  // before it is plugged, from its turn
};

class CSimSession final : public CBackendSession {
public:
    explicit CSimSession(const std::vector<Board>& boards) : m_boards(boards) {
        for (const Board& board : m_boards) {
            m_devices.push_back(std::make_unique<SimDevice>(SystemClock(), board.options));
        }
        std::size_t first = 0;
        if (!m_boards.empty() && m_boards[0].delayMs == 0) {
            m_devices[0]->Plug(kBootVendorId, kBootProductId);  // before the dialog searches
            first = 1;
        }
        if (first < m_boards.size() || m_boards.size() > 1) {
            m_operator = std::thread([this, first] { Operate(first); });
        }
    }

    ~CSimSession() override {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_operator.joinable()) m_operator.join();
    }

    void OnRunEnded() override {
        {
            const std::lock_guard lock(m_mutex);
            ++m_runsEnded;
        }
        m_changed.notify_all();
    }

private:
    // The operator's thread: plugs board first (and each later one after the one before has
    // been taken away), takes each away once a run on it has ended.
    void Operate(std::size_t first) {
        std::unique_lock lock(m_mutex);
        for (std::size_t i = 0; i < m_boards.size(); ++i) {
            if (i >= first) {
                const std::uint32_t wait = (i == 0 ? 0 : kNextBoardMs) + m_boards[i].delayMs;
                if (Sleep(lock, wait)) return;
                m_devices[i]->Plug(kBootVendorId, kBootProductId);
            }
            const int ended = m_runsEnded;
            m_changed.wait(lock, [&] { return m_stop || m_runsEnded > ended; });
            if (m_stop || Sleep(lock, kTakeAwayMs)) return;
            m_devices[i]->Unplug();
        }
    }

    // True when the session is stopping.
    bool Sleep(std::unique_lock<std::mutex>& lock, std::uint32_t ms) {
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_stop; });
    }

    std::vector<Board> m_boards;
    std::vector<std::unique_ptr<SimDevice>> m_devices;  // alive until every channel is gone
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stop = false;
    int m_runsEnded = 0;
    std::thread m_operator;
};

void ListScenarios(const char* wanted) {
    std::fprintf(stderr, "ZELVOR_SIM_SCENARIO=%s is not one of, or a list of:", wanted);
    for (const SimScenario& scenario : SimScenarios()) {
        std::fprintf(stderr, " %s", scenario.name);
    }
    std::fprintf(stderr, " late (no-device alone only)\n");
}

}  // namespace

std::unique_ptr<CBackendSession> StartBackend() {
    const char* wanted = std::getenv("ZELVOR_SIM_SCENARIO");
    if (wanted == nullptr || *wanted == '\0') {
        wanted = "ok";
    }
    std::vector<std::string> names;
    for (const char* start = wanted;;) {
        const char* comma = std::strchr(start, ',');
        names.emplace_back(start, comma != nullptr ? comma : start + std::strlen(start));
        if (comma == nullptr) break;
        start = comma + 1;
    }
    std::vector<Board> boards;
    for (const std::string& name : names) {
        // late: a healthy board that the operator plugs a second after the start.
        const SimScenario* scenario = FindSimScenario(name == "late" ? "ok" : name);
        if (scenario == nullptr || (!scenario->plugged && names.size() > 1)) {
            ListScenarios(wanted);
            return nullptr;
        }
        if (!scenario->plugged) break;  // no-device: no board at all
        Board board;
        scenario->apply(board.options);
        board.delayMs = name == "late" ? kLateMs : 0;
        boards.push_back(board);
    }
    return std::make_unique<CSimSession>(boards);
}
