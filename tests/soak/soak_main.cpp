// zelvor-soak: many whole updates, each with faults drawn from its seed, each judged by the
// soak's checks (soak_checks.h).
//
//   zelvor-soak [--count N] [--first SEED] [--time-limit SECONDS] [--boards | --boards-every K]
//       runs seeds FIRST to FIRST + N - 1 (default 1 to 100), prints every failure with its seed
//       and then the counts; exit code 0 when no run failed, 1 otherwise. --boards makes every
//       seed a multi-board run (soak_gang.h), --boards-every K the seeds that K divides
//   zelvor-soak --seed SEED [--boards | --boards-every K]
//       replays one run and prints it all: what the seed drew, every request frame the device
//       took with the fault it got, every log line with its virtual time, and the findings;
//       of a multi-board run, each board's run among the others
//
// Exit code 2: a wrong command line, or a run that did not stop (its worker stuck).

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "tests/soak/soak_checks.h"
#include "tests/soak/soak_gang.h"
#include "tests/soak/soak_run.h"
#include "tests/soak/soak_scenario.h"

namespace {

using Outcome = CUpdateSequence::Outcome;
using Clock = std::chrono::steady_clock;

// What the command line decided, starting from the values that hold when an option is absent. A
// refused command line can leave it partly changed, so main uses it only after ParseArguments
// returned true.
struct Arguments {
    std::uint32_t first = 1;
    std::uint32_t count = 100;
    bool replay = false;
    std::uint32_t boardsEvery = 0;  // multi-board runs for the seeds it divides; 0: none
    SoakLimits limits;
};

// Takes a decimal number with nothing after it: "12" gives 12, while "12x" and an empty text are
// refused and leave value as it was. Where unsigned long has 64 bits, the upper limit keeps the
// cast from cutting a larger number down to some other seed.
bool ParseNumber(const char* text, std::uint32_t& value) {
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || parsed > 0xFFFFFFFFul) return false;
    value = static_cast<std::uint32_t>(parsed);
    return true;
}

// Options take effect from left to right and a later one wins: "--count 5 --seed 9" replays seed 9
// alone, but "--seed 9 --count 5" replays seeds 9 to 13.
bool ParseArguments(int argc, char** argv, Arguments& arguments) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--boards") {
            arguments.boardsEvery = 1;
            continue;
        }
        std::uint32_t value = 0;
        // Every option other than --boards needs a number, so this is settled before the name is
        // looked at. The bound is tested first, which keeps argv[i + 1] from being read after the
        // last argument.
        if (i + 1 >= argc || !ParseNumber(argv[i + 1], value)) {
            return false;
        }
        // Steps over the value, so that the loop's own increment lands on the next option.
        ++i;
        if (option == "--count") {
            arguments.count = value;
        } else if (option == "--first") {
            arguments.first = value;
        } else if (option == "--seed") {
            arguments.first = value;
            arguments.count = 1;
            // A replay takes the same path through main as any other seed and only prints more. A
            // seed that failed as a multi-board run needs its --boards or --boards-every option
            // again, or it is drawn as a single board.
            arguments.replay = true;
        } else if (option == "--boards-every" && value > 0) {
            arguments.boardsEvery = value;
        } else if (option == "--time-limit" && value > 0) {
            // Zero goes to the refusal below: the watchdog waits a multiple of this limit and
            // would end the program at its first look.
            arguments.limits.realTime = std::chrono::seconds(value);
        } else {
            return false;
        }
    }
    return true;
}

// The switch has no default, so a compiler that checks enum switches can point out an outcome
// added later; until that has a case here it prints as "?".
const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Success:
            return "Update Success";
        case Outcome::Verified:
            return "Verification successfull";
        case Outcome::Unchanged:
            return "already held";
        case Outcome::NoResponse:
            return "No Response";
        case Outcome::VerificationFailed:
            return "Verification failed";
        case Outcome::FileFailed:
            return "Hex file loading failed";
        case Outcome::DeviceFailed:
            return "Device opened failed";
        case Outcome::NothingToProgram:
            return "nothing to program";
        case Outcome::None:
            return "none";
    }
    return "?";
}

// PrintRun pads these to ten characters; the longer "no answer (command)" just pushes the fault
// text of its row to the right.
const char* AnswerName(SimAnswer answer) {
    switch (answer) {
        case SimAnswer::Answered:
            return "answered";
        case SimAnswer::Dropped:
            return "no answer";
        case SimAnswer::None:
            return "no answer (command)";
        case SimAnswer::Rejected:
            return "rejected";
        case SimAnswer::Lost:
            return "lost";
    }
    return "?";
}

// Prints a finished run from its records and runs nothing. Times are shown from the run's start by
// unsigned subtraction, which stays right when the virtual clock wraps: a start of 4294967290 and
// a frame at 4 give 10 ms.
void PrintRun(const SoakScenario& scenario, const SoakObservation& seen) {
    std::printf("%s\n", Describe(scenario).c_str());
    std::printf("request frames the device took (ms from the start):\n");
    std::size_t drawn = 0;
    for (const SimRequestRecord& frame : seen.requests) {
        std::string faults;
        // Frames and drawn faults are paired by order alone. A frame whose request number is 0
        // takes no entry from the history, and the size check covers a history shorter than the
        // frame list.
        if (frame.request > 0 && drawn < seen.faults.size()) {
            faults = seen.faults[drawn++].faults;
        }
        std::printf("  %8u  cmd %u request %d attempt %d  %-10s %s\n", frame.timeMs - seen.startMs,
                    frame.command, frame.request, frame.attempt, AnswerName(frame.answer),
                    faults.c_str());
    }
    std::printf("log:\n");
    for (const TimedLine& line : seen.log) {
        std::printf("  %8u  %s\n", line.atMs - seen.startMs, line.text.c_str());
    }
    std::printf("timeline:");
    for (const std::string& entry : seen.timeline) std::printf(" | %s", entry.c_str());
    std::printf("\nwindow delays:");
    for (const std::uint32_t delay : seen.turnDelays) std::printf(" %u", delay);
    std::printf("\nfile on disk: %s\n",
                seen.diskChange.empty() ? "unchanged" : seen.diskChange.c_str());
    if (!seen.flashMatches) {
        // Both rows begin at the first address that differs, so their first bytes are the ones to
        // compare.
        std::printf("flash at 0x%08X:", seen.firstMismatch);
        for (const std::uint8_t byte : seen.flashThere) std::printf(" %02X", byte);
        std::printf("\nthe file's image:");
        for (const std::uint8_t byte : seen.expectedThere) std::printf(" %02X", byte);
        std::printf("\n");
    }
    std::printf("outcome: %s; device %s; flash %s; bound %u ms; real time %lld ms\n",
                OutcomeName(seen.outcome), seen.devicePresent ? "present" : "gone",
                seen.flashMatches ? "holds the file's image" : "differs from the file's image",
                TimeBound(seen), static_cast<long long>(seen.realTime.count()));
}

// Ends the program when a run does not stop at all (a worker that never ends its pass): the
// run's own limits can only close the window, and tearing it down would wait for ever.
class Watchdog {
public:
    // Three times the run's own limit gives a slow run the chance to give up and tear itself down
    // first: with the default of 30 s this steps in after 90 s. The thread starts in the body,
    // once the atomics it reads are initialised.
    explicit Watchdog(std::chrono::milliseconds limit) : m_limit(3 * limit) {
        m_thread = std::thread([this] { Watch(); });
    }
    // The flag has to be set before the join, or Watch would never leave its loop. The join can
    // take about 200 ms, the length of one sleep.
    ~Watchdog() {
        m_done.store(true);
        m_thread.join();
    }
    // Restarts the time allowed. main calls it before each seed and once more between the two
    // passes of a multi-board seed, so the limit applies to a pass and not to the whole soak.
    void Start(std::uint32_t seed) {
        m_seed.store(seed);
        m_since.store(Clock::now().time_since_epoch().count());
    }

private:
    void Watch() {
        while (!m_done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const Clock::time_point since{Clock::duration(m_since.load())};
            if (Clock::now() - since > m_limit) {
                std::printf("seed %u: hang: the run did not stop\n", m_seed.load());
                // _Exit need not write out buffered output, so the line naming the seed is flushed
                // first.
                std::fflush(stdout);
                // Ends the process without running destructors, since joining the stuck worker
                // would block here too.
                std::_Exit(2);
            }
        }
    }

    const std::chrono::milliseconds m_limit;
    std::atomic<bool> m_done{false};
    std::atomic<std::uint32_t> m_seed{0};
    // The time is kept as a plain tick count, which an atomic can hold, and Watch builds the time
    // point from it again. It starts at the present, so a look before the first Start does not see
    // a huge age.
    std::atomic<Clock::rep> m_since{Clock::now().time_since_epoch().count()};
    std::thread m_thread;
};

// The counts over every board's run, and the seeds that failed.
struct Tally {
    // These maps hold a key only once it was counted, so the summary has to treat a missing key as
    // 0.
    std::map<Outcome, int> outcomes;
    std::map<SoakKind, int> kinds;
    std::map<UpdatePlan, int> plans;
    std::map<SoakFailure, int> failures;  // runs with a finding of the kind
    int multiSeeds = 0;
    int boards = 0;  // in multi-board runs
    // Each failed seed once, with a space before it, however many of its boards failed. Whether it
    // is empty also decides the exit code.
    std::string failedSeeds;

    // Counts one run and prints its findings (and all of it when replayed); true when it failed.
    bool Add(const std::string& name, const SoakScenario& scenario, const SoakObservation& seen,
             const std::vector<SoakFinding>& findings, bool replay) {
        // A multi-board seed comes here once for each board, with what was seen on the shared bus;
        // the runs alone are not counted.
        ++outcomes[seen.outcome];
        ++kinds[scenario.kind];
        ++plans[scenario.plan];
        if (replay) {
            PrintRun(scenario, seen);
        }
        // Gathers the kinds found, so that a run counts once for each kind: three wrong verdicts
        // in one run print three lines but add 1 to the failures.
        std::map<SoakFailure, bool> failed;
        for (const SoakFinding& finding : findings) {
            failed[finding.kind] = true;
            std::printf("%s (%s): %s: %s\n", name.c_str(), KindName(scenario.kind),
                        FailureName(finding.kind), finding.text.c_str());
        }
        for (const auto& [kind, yes] : failed) failures[kind] += yes ? 1 : 0;
        return !findings.empty();
    }
};

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!ParseArguments(argc, argv, arguments)) {
        std::fprintf(stderr,
                     "usage: zelvor-soak [--count N] [--first SEED] [--time-limit SECONDS]\n"
                     "       zelvor-soak --seed SEED\n");
        return 2;
    }
    const auto wallStart = Clock::now();
    Watchdog watchdog(arguments.limits.realTime);
    Tally tally;
    for (std::uint32_t n = 0; n < arguments.count; ++n) {
        // Counting n and adding it keeps the number of runs right even when the seed wraps:
        // --first 4294967295 --count 2 runs that seed and then seed 0.
        const std::uint32_t seed = arguments.first + n;
        const std::string name = "seed " + std::to_string(seed);
        watchdog.Start(seed);
        bool failed = false;
        // Zero is tested first, so the remainder is never taken by zero. With --boards-every 10,
        // seeds 10 and 20 are multi-board runs and seed 11 is not; --boards sets 1, which divides
        // every seed.
        if (arguments.boardsEvery == 0 || seed % arguments.boardsEvery != 0) {
            SoakScenario scenario = DrawScenario(seed);
            const SoakObservation seen = RunSoak(scenario, arguments.limits);
            failed = tally.Add(name, scenario, seen, CheckRun(scenario, seen), arguments.replay);
        } else {
            std::vector<SoakScenario> boards = DrawBoards(seed);
            const std::vector<SoakObservation> together = RunBoards(boards, arguments.limits, true);
            watchdog.Start(seed);
            // Drawn again from the seed instead of reusing boards: a run goes on drawing from its
            // scenario's generator, so the first pass has used up numbers that the second must get
            // as well.
            std::vector<SoakScenario> alone = DrawBoards(seed);
            const std::vector<SoakObservation> aloneSeen =
                RunBoards(alone, arguments.limits, false);
            ++tally.multiSeeds;
            tally.boards += static_cast<int>(boards.size());
            for (std::size_t i = 0; i < boards.size(); ++i) {
                std::vector<SoakFinding> findings = CheckRun(boards[i], together[i]);
                // What the comparison with the run alone finds joins the board's other findings,
                // so that one call of Add counts the board once.
                for (SoakFinding& finding : CheckAlone(boards[i], together[i], aloneSeen[i])) {
                    findings.push_back(std::move(finding));
                }
                const std::string board = name + " board " + std::to_string(i + 1);
                // Add stands on the left of the ||, so it runs for every board. The other way
                // round, the first failure would keep later boards from being counted and printed.
                failed =
                    tally.Add(board, boards[i], together[i], findings, arguments.replay) || failed;
            }
        }
        if (failed) {
            tally.failedSeeds += ' ';
            tally.failedSeeds += std::to_string(seed);
        }
        // Shows the seed's findings at once, also when the output goes to a file or a pipe, where
        // it would otherwise wait in the buffer.
        std::fflush(stdout);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();

    // Looks a key up without adding it, which the const maps below would not allow, and gives 0
    // for one that never occurred.
    const auto count = [](const auto& map, auto key) {
        const auto found = map.find(key);
        return found == map.end() ? 0 : found->second;
    };
    // Collects the outcomes that have no figure of their own in the summary, so that the printed
    // figures add up to all board runs.
    int otherOutcomes = 0;
    const auto& outcomes = tally.outcomes;
    const auto& plans = tally.plans;
    const auto& kinds = tally.kinds;
    const auto& failures = tally.failures;
    for (const auto& [outcome, runs] : outcomes) {
        if (outcome != Outcome::Success && outcome != Outcome::NoResponse &&
            outcome != Outcome::VerificationFailed && outcome != Outcome::Verified &&
            outcome != Outcome::Unchanged) {
            otherOutcomes += runs;
        }
    }
    // This counts seeds, while the outcomes below count boards: ten seeds, one of them with four
    // boards, give 10 runs but 13 outcomes.
    std::printf("runs: %u (seeds %u to %u), %.1f s\n", arguments.count, arguments.first,
                arguments.first + arguments.count - 1, wall);
    std::printf("multi-board runs: %d, of %d boards; outcomes and kinds count every board\n",
                tally.multiSeeds, tally.boards);
    std::printf(
        "outcomes: Update Success %d, verified %d, unchanged %d, No Response %d, Verification "
        "failed %d, other %d\n",
        count(outcomes, Outcome::Success), count(outcomes, Outcome::Verified),
        count(outcomes, Outcome::Unchanged), count(outcomes, Outcome::NoResponse),
        count(outcomes, Outcome::VerificationFailed), otherOutcomes);
    std::printf("plans: update %d, verify only %d, update if different %d\n",
                count(plans, UpdatePlan::Update), count(plans, UpdatePlan::VerifyOnly),
                count(plans, UpdatePlan::UpdateIfDifferent));
    std::printf("kinds: clean %d, must succeed %d, hostile %d\n", count(kinds, SoakKind::Clean),
                count(kinds, SoakKind::MustSucceed), count(kinds, SoakKind::Hostile));
    // The five failure lines count runs by kind, so a run with two kinds of finding appears in two
    // of them and their sum can exceed the number of failed runs.
    std::printf("wrong verdicts: %d\n", count(failures, SoakFailure::WrongVerdict));
    std::printf("repeated steps: %d\n", count(failures, SoakFailure::RepeatedStep));
    std::printf("hangs: %d\n", count(failures, SoakFailure::Hang));
    std::printf("report errors: %d\n", count(failures, SoakFailure::Report));
    std::printf("another board's influence: %d\n", count(failures, SoakFailure::OtherBoard));
    std::printf("failed seeds:%s\n",
                tally.failedSeeds.empty() ? " none" : tally.failedSeeds.c_str());
    return tally.failedSeeds.empty() ? 0 : 1;
}
