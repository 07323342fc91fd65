#include "tests/soak/soak_gang.h"

#include <memory>
#include <thread>

#include "tests/soak/soak_random.h"

std::vector<SoakScenario> DrawBoards(std::uint32_t seed) {
    // A generator of the multi-board run's own: each board's draw is a whole run's, from a seed
    // of its own.
    std::mt19937 random(seed ^ 0xB0A2D5u);
    const std::uint32_t count = Uniform(random, 2, kMostBoards);
    std::vector<SoakScenario> boards;
    boards.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        SoakScenario board = DrawScenario(static_cast<std::uint32_t>(random()));
        board.serial = "SOAK" + std::to_string(i + 1);
        // Some boards are there from the start; the others come within a few seconds.
        board.plugAfterMs = Chance(random, 25) ? 0 : Uniform(random, 1, 4000);
        boards.push_back(std::move(board));
    }
    return boards;
}

std::vector<SoakObservation> RunBoards(std::vector<SoakScenario>& boards, const SoakLimits& limits,
                                       bool shareBus) {
    std::vector<SoakObservation> seen(boards.size());
    std::vector<std::unique_ptr<CSimBus>> buses;
    for (std::size_t i = 0; i < (shareBus ? 1 : boards.size()); ++i) {
        buses.push_back(std::make_unique<CSimBus>());
    }
    {
        std::vector<std::jthread> threads;
        threads.reserve(boards.size());
        for (std::size_t i = 0; i < boards.size(); ++i) {
            CSimBus& bus = *buses[shareBus ? 0 : i];
            threads.emplace_back([&, i] { seen[i] = RunSoak(boards[i], limits, bus); });
        }
    }  // every board's run has ended before its bus goes
    return seen;
}
