// The -sim executables: simulated bootloaders with the full-speed timing model on the real
// clock, plugged in under the bootloader's identity.
//
// ZELVOR_SIM_SCENARIO picks what happens, for tests and demonstrations (read here only; the
// product executables read no environment variable): one board, or a comma-separated list of
// boards, one scenario each. Each entry is the name of a scenario in sim/sim_scenarios.cpp
// (ok by default; no-device alone only), or late: an ok board plugged one second after the
// start, for --wait, or later: one plugged five seconds after the start (for a loop that a
// stop has ended by then), or overlap: an ok board that the operator of a --loop plugs while the
// board before is still attached (and stays so until this one's run has ended). The n-th board of
// the list has serial SIM000n and location sim-n.
//
// ZELVOR_SIM_ID=VVVV:PPPP plugs the boards under that USB identity instead of the build's, for
// trying the terminal tool's --id.
//
// BoardFeed::AllAtOnce (every program but the terminal tool's --loop): every board of the
// list is attached at once, each in its own socket, late ones a second after the start.
// BoardFeed::OneAfterAnother (--loop): a simulated operator plugs the boards one after
// another, the way a production line feeds the loop. The first board is plugged before the
// dialog searches (unless late). Each further board is plugged after the one before has been
// taken away: the operator takes a board away shortly after the run on it has ended
// (OnRunEnded), then plugs the next one after a gap. An overlap board is plugged as soon as
// the run before has ended, beside the board before, which stays attached until the overlap
// board is taken away too, as on a line with two sockets whose operator pulls the old board
// late. A board that gets no request for 10 s after it was plugged is taken away as if its
// run had ended, as a person would who sees that it is not being updated.
// BoardFeed::SocketsOnTheirOwn (--loop --all): every board in its own socket, plugged at its
// own moment (at the start, or a second later when late) on a plug schedule; each is taken
// away shortly after a run that had it open has let it go (or 10 s after it was plugged when
// nothing opened it), whatever the other sockets do.

#include <algorithm>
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
#include "hid/usb_identity.h"
#include "link/boot_protocol.h"
#include "link/boot_settings.h"
#include "sim/sim_bus.h"
#include "sim/sim_device.h"
#include "sim/sim_hid_context.h"
#include "sim/sim_plug_schedule.h"
#include "sim/sim_scenarios.h"

namespace {

constexpr std::uint32_t kLateMs = 1000;      // "late": plugged this long after the start
constexpr std::uint32_t kLaterMs = 5000;     // "later": plugged this long after the start
constexpr std::uint32_t kTakeAwayMs = 300;   // a board stays this long after its run
constexpr std::uint32_t kNextBoardMs = 500;  // the gap before the next board is plugged
constexpr std::uint32_t kIgnoredMs = 10000;  // a board without a request is taken away then

struct Board {
    SimOptions options;
    std::uint32_t delayMs = 0;  // before it is plugged, from its turn
    bool overlap = false;       // plugged before the board before is taken away
};

class CSimSession final : public CBackendSession {
public:
    CSimSession(const std::vector<Board>& boards, BoardFeed feed, int vendorId, int productId)
        : m_boards(boards), m_vendorId(vendorId), m_productId(productId) {
        for (const Board& board : m_boards) {
            m_devices.push_back(std::make_unique<SimDevice>(SystemClock(), board.options));
        }
        if (feed == BoardFeed::SocketsOnTheirOwn) {
            for (std::size_t i = 0; i < m_boards.size(); ++i) {
                m_schedule.Plug(m_boards[i].delayMs, *m_devices[i], AttachmentOf(i));
            }
            const std::uint32_t startMs = SystemClock().NowMs();
            m_schedule.ApplyDue(0);  // before the loop first looks
            m_operator = std::thread([this, startMs] { TendSockets(startMs); });
            return;
        }
        if (feed == BoardFeed::AllAtOnce) {
            bool late = false;
            for (std::size_t i = 0; i < m_boards.size(); ++i) {
                if (m_boards[i].delayMs == 0) {
                    PlugBoard(i);  // before the dialog searches
                } else {
                    late = true;
                }
            }
            if (late) m_operator = std::thread([this] { PlugLateOnes(); });
            return;
        }
        std::size_t first = 0;
        if (!m_boards.empty() && m_boards[0].delayMs == 0) {
            PlugBoard(0);  // before the dialog searches
            first = 1;
        }
        // Every board is taken away after its run, the last one too: a loop whose wait is
        // bounded then ends as on a production line where no further board comes.
        if (!m_boards.empty()) {
            m_operator = std::thread([this, first] { Operate(first); });
        }
    }

    CHidContext Devices() override { return SimHidContext(m_bus); }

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
    // Board i in socket i + 1, named so that a test can choose it.
    void PlugBoard(std::size_t i) {
        const CSimBus::Attachment attachment = AttachmentOf(i);
        m_devices[i]->Plug(m_bus, m_vendorId, m_productId, attachment.serial, attachment.location);
    }

    // All at once: the late boards, each after its delay from the start.
    void PlugLateOnes() {
        std::unique_lock lock(m_mutex);
        std::uint32_t slept = 0;
        for (std::size_t i = 0; i < m_boards.size(); ++i) {
            if (m_boards[i].delayMs == 0) continue;
            if (m_boards[i].delayMs > slept) {
                if (Sleep(lock, m_boards[i].delayMs - slept)) return;
                slept = m_boards[i].delayMs;
            }
            PlugBoard(i);
        }
    }

    // The operator's thread: plugs board first (and each later one after the one before has
    // been taken away, or beside it when it overlaps), takes each away once a run on it has
    // ended (a board that an overlap board was plugged beside: with that one).
    void Operate(std::size_t first) {
        std::unique_lock lock(m_mutex);
        std::size_t attachedFrom = 0;  // the boards from here to i are attached
        for (std::size_t i = 0; i < m_boards.size(); ++i) {
            if (i >= first && !m_boards[i].overlap) {
                const std::uint32_t wait = (i == 0 ? 0 : kNextBoardMs) + m_boards[i].delayMs;
                if (Sleep(lock, wait)) return;
                PlugBoard(i);
                attachedFrom = i;
            }
            const int ended = m_runsEnded;
            const auto runEnded = [&] { return m_stop || m_runsEnded > ended; };
            if (!m_changed.wait_for(lock, std::chrono::milliseconds(kIgnoredMs), runEnded) &&
                !m_devices[i]->RequestLog().empty()) {
                m_changed.wait(lock, runEnded);  // being updated: its run ends in time
            }
            if (m_stop) return;
            if (i + 1 < m_boards.size() && m_boards[i + 1].overlap) {
                PlugBoard(i + 1);  // this one stays beside it
                continue;
            }
            if (Sleep(lock, kTakeAwayMs)) return;
            for (std::size_t j = attachedFrom; j <= i; ++j) m_devices[j]->Unplug();
        }
    }

    // Sockets on their own: plugs each board at its moment, takes each away once a run has
    // opened and let go of it (the operator sees its verdict), each socket on its own.
    void TendSockets(std::uint32_t startMs) {
        constexpr std::uint32_t kTendPeriodMs = 20;
        struct Socket {
            bool plugged = false;
            bool opened = false;  // a run has had it open
            bool gone = false;
            std::uint32_t pluggedAtMs = 0;
            std::uint32_t freeSinceMs = 0;
        };
        std::vector<Socket> sockets(m_boards.size());
        std::unique_lock lock(m_mutex);
        for (;;) {
            const std::uint32_t now = SystemClock().NowMs() - startMs;
            m_schedule.ApplyDue(now);
            const std::vector<BootloaderInfo> listed = m_bus.List(m_vendorId, m_productId);
            for (std::size_t i = 0; i < m_boards.size(); ++i) {
                Socket& socket = sockets[i];
                if (socket.gone || !m_devices[i]->IsPresent()) continue;
                if (!socket.plugged) {
                    socket.plugged = true;
                    socket.pluggedAtMs = now;
                }
                const std::string serial = AttachmentOf(i).serial;
                const bool inUse =
                    std::any_of(listed.begin(), listed.end(), [&](const BootloaderInfo& board) {
                        return board.serial == serial && board.inUse;
                    });
                if (inUse) {
                    socket.opened = true;
                    socket.freeSinceMs = now;
                    continue;
                }
                const bool done = socket.opened && now - socket.freeSinceMs >= kTakeAwayMs;
                const bool ignored = !socket.opened && now - socket.pluggedAtMs >= kIgnoredMs;
                if (done || ignored) {
                    m_devices[i]->Unplug();
                    socket.gone = true;
                }
            }
            if (Sleep(lock, kTendPeriodMs)) return;
        }
    }

    CSimBus::Attachment AttachmentOf(std::size_t i) const {
        char serial[16];
        std::snprintf(serial, sizeof serial, "SIM%04u", static_cast<unsigned>(i + 1));
        return {m_vendorId, m_productId, serial, "sim-" + std::to_string(i + 1)};
    }

    // True when the session is stopping.
    bool Sleep(std::unique_lock<std::mutex>& lock, std::uint32_t ms) {
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_stop; });
    }

    std::vector<Board> m_boards;
    int m_vendorId;
    int m_productId;
    CSimBus m_bus;  // before the devices, which unplug themselves from it when they go
    std::vector<std::unique_ptr<SimDevice>> m_devices;  // alive until every channel is gone
    CSimPlugSchedule m_schedule{
        m_bus};  // sockets on their own: the operator's thread's after the start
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
    std::fprintf(stderr, " late later overlap (no-device alone only)\n");
}

}  // namespace

std::unique_ptr<CBackendSession> StartBackend(BoardFeed feed) {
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
        // late: a healthy board that the operator plugs a second after the start; overlap:
        // one that the operator plugs before taking the board before away.
        const bool healthy = name == "late" || name == "later" || name == "overlap";
        const SimScenario* scenario = FindSimScenario(healthy ? "ok" : name);
        if (scenario == nullptr || (!scenario->plugged && names.size() > 1)) {
            ListScenarios(wanted);
            return nullptr;
        }
        if (!scenario->plugged) break;  // no-device: no board at all
        Board board;
        scenario->apply(board.options);
        board.delayMs = name == "late" ? kLateMs : name == "later" ? kLaterMs : 0;
        board.overlap = name == "overlap";
        boards.push_back(board);
    }
    int vendorId = kBootVendorId;
    int productId = kBootProductId;
    if (const char* id = std::getenv("ZELVOR_SIM_ID");
        id != nullptr && *id != '\0' && !ParseUsbIdentity(id, vendorId, productId)) {
        std::fprintf(stderr, "ZELVOR_SIM_ID=%s is not VVVV:PPPP (four hex digits each)\n", id);
        return nullptr;
    }
    return std::make_unique<CSimSession>(boards, feed, vendorId, productId);
}
