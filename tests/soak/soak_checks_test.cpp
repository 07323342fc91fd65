// Every check of the soak can fail: one clean run, then copies of what it left behind, each
// spoiled the way a broken worker or sequence would spoil it, and the finding each must give.

#include "tests/soak/soak_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "link/boot_protocol.h"
#include "tests/soak/soak_gang.h"
#include "tests/soak/soak_run.h"
#include "tests/soak/soak_scenario.h"

namespace {

// Goes into the log as it stands and into the timeline twice: once plain, once behind the "[box
// error] " prefix.
const char kNoResponse[] = "No Response from the device. Operation failed";

// A run without faults of a small firmware file (seed 7's: three program requests).
SoakScenario CleanScenario(std::uint32_t seed = 7) {
    // The fields are overwritten only after the draw, so the seed still decides the firmware file
    // while whatever faults, unplugging or disk change it drew are discarded. A scenario field
    // that can disturb a run has to be reset here too, or some seeds would stop giving a clean
    // run.
    SoakScenario scenario = DrawScenario(seed);
    scenario.kind = SoakKind::Clean;
    scenario.faultPercent = 0;
    scenario.lostRequests = false;
    scenario.duplicates = false;
    scenario.unplugAfter = 0;
    scenario.change = DiskChange::None;
    scenario.changeAtLine.clear();
    scenario.changeAtFrame = 0;
    // A flash that does not already hold the file, under the plain update plan, makes the run
    // erase and program, and the cases below need those requests and log lines to spoil.
    scenario.plan = UpdatePlan::Update;
    scenario.flashHoldsTheFile = false;
    return scenario;
}

// Finds the first entry whose whole text equals `text`, or end() when there is none. Callers that
// dereference the result or add 1 to it rely on the line being there, and any insertion into or
// erasure from the log invalidates it.
std::vector<TimedLine>::iterator LineAt(SoakObservation& seen, const std::string& text) {
    return std::find_if(seen.log.begin(), seen.log.end(),
                        [&](const TimedLine& line) { return line.text == text; });
}

// Matches by prefix, because the rest of the line names the particular board. The result is
// dereferenced unchecked, so the log must contain such a line.
TimedLine& BoardLine(SoakObservation& seen) {
    return *std::find_if(seen.log.begin(), seen.log.end(),
                         [](const TimedLine& line) { return line.text.rfind("Board: ", 0) == 0; });
}

// Turns the run into one that ended in "No Response" while programming: its second program
// request sent `sends` times, `gapMs` apart, the failure posted `afterMs` after the last send.
void EndInNoResponseWhileProgramming(SoakObservation& seen, int sends, std::uint32_t gapMs,
                                     std::uint32_t afterMs) {
    // Keeps the frames before the second program request: version, erase and the first program
    // request in the clean run. The last one kept then serves as the template for the sends added
    // below.
    std::vector<SimRequestRecord> requests;
    for (const SimRequestRecord& frame : seen.requests) {
        if (frame.command == BOOT_CMD_PROGRAM && frame.request == 2) break;
        requests.push_back(frame);
    }
    SimRequestRecord send = requests.back();
    send.request = 2;
    for (int i = 0; i < sends; ++i) {
        // The first send follows the previous request by 20 ms, the later ones follow each other
        // by gapMs. With the first program request at 100, three sends and a gap of 501, they go
        // out at 120, 621 and 1122, and an afterMs of 600 posts the failure at 1722.
        send.timeMs += i == 0 ? 20 : gapMs;
        send.attempt = i + 1;
        requests.push_back(send);
    }
    seen.requests = requests;
    seen.outcome = CUpdateSequence::Outcome::NoResponse;
    // Everything from this line on belongs to the success that no longer happens, so log and
    // timeline are both cut at the same text and given the failure's ending instead. Were only one
    // of them changed, the two would contradict each other and a case could be faulted for that
    // alone.
    seen.log.erase(LineAt(seen, "Programming completed"), seen.log.end());
    seen.log.push_back({send.timeMs + afterMs, kNoResponse});
    const auto completed =
        std::find(seen.timeline.begin(), seen.timeline.end(), "Programming completed");
    seen.timeline.erase(completed, seen.timeline.end());
    // The ending is three entries: the verdict, its message box and the closing. Other code here
    // counts back from the end by this layout, so end()[-3] is the verdict and end()[-2] the box.
    seen.timeline.insert(seen.timeline.end(),
                         {kNoResponse, std::string("[box error] ") + kNoResponse, "[closed]"});
    seen.turnDelays.back() = 0;
}

// Turns the run into one whose device went at the second program request's one send, the
// failure posted afterMs later; told or not.
void EndInUnplugWhileProgramming(SoakObservation& seen, std::uint32_t afterMs, bool told) {
    // One send and no repeats, so the last request's time is also the moment of the unplugging,
    // and afterMs measures how long the sequence took to end after it.
    EndInNoResponseWhileProgramming(seen, 1, 0, afterMs);
    seen.devicePresent = false;
    seen.unpluggedAtMs = seen.requests.back().timeMs;
    if (told) {
        const char kDisconnected[] = "The bootloader was disconnected in the program step";
        // The notice goes just before the failure line and shares its time. With afterMs at 30,
        // both stand 30 ms after the unplugging.
        seen.log.insert(seen.log.end() - 1, {seen.log.back().atMs, kDisconnected});
        // Steps back over the verdict, the box and the closing, so that the notice precedes the
        // verdict here as it does in the log.
        seen.timeline.insert(seen.timeline.end() - 3, kDisconnected);
    }
}

TEST(SoakChecks, EachCheckFindsWhatItIsFor) {
    SoakScenario scenario = CleanScenario();
    const SoakObservation clean = RunSoak(scenario, SoakLimits{});
    ASSERT_EQ(clean.outcome, CUpdateSequence::Outcome::Success);
    // The unspoiled run must give no finding at all; otherwise a case below could pass on a
    // finding that its spoiling did not cause.
    ASSERT_TRUE(CheckRun(scenario, clean).empty());
    // The cases address requests by position: index 1 is the erase and index 2 the first program
    // request. A file that needs another number of requests would make them spoil the wrong
    // frames.
    ASSERT_EQ(clean.requests.size(), 6u) << "version, erase, three program requests, CRC";

    using Spoil = std::function<void(SoakObservation&)>;
    // One way to spoil the clean run and what must come of it. When `fails` is false, `kind` does
    // not affect the result, since then no finding of any kind is accepted.
    struct Case {
        const char* name;
        Spoil spoil;
        bool fails;  // false: a consistent variation that no check may fault
        SoakFailure kind;
    };
    const Case cases[] = {
        {"success_over_a_flash_that_differs", [](SoakObservation& s) { s.flashMatches = false; },
         true, SoakFailure::WrongVerdict},
        {"verification_failed_over_the_files_image",
         [](SoakObservation& s) {
             // Outcome, log, timeline and box all change together, so the report agrees with
             // itself and the verdict's clash with a matching flash is what remains to be found.
             s.outcome = CUpdateSequence::Outcome::VerificationFailed;
             s.log.back().text = "Verification failed";
             s.timeline.end()[-3] = "Verification failed";
             s.timeline.end()[-2] = "[box error] Verification failed";
         },
         true, SoakFailure::WrongVerdict},
        {"no_response_after_every_send_and_its_time_out",
         [](SoakObservation& s) { EndInNoResponseWhileProgramming(s, 3, 501, 600); }, false,
         SoakFailure::WrongVerdict},
        {"no_response_in_a_run_that_had_to_succeed",
         [](SoakObservation& s) { EndInNoResponseWhileProgramming(s, 3, 501, 600); }, true,
         SoakFailure::WrongVerdict},
        {"no_response_after_two_sends",
         [](SoakObservation& s) { EndInNoResponseWhileProgramming(s, 2, 501, 600); }, true,
         SoakFailure::WrongVerdict},
        {"no_response_before_the_last_sends_time_out",
         [](SoakObservation& s) { EndInNoResponseWhileProgramming(s, 3, 501, 100); }, true,
         SoakFailure::WrongVerdict},
        {"unplugged_and_told_at_once",
         [](SoakObservation& s) { EndInUnplugWhileProgramming(s, 30, true); }, false,
         SoakFailure::WrongVerdict},
        {"unplugged_without_telling",
         [](SoakObservation& s) { EndInUnplugWhileProgramming(s, 30, false); }, true,
         SoakFailure::WrongVerdict},
        {"unplugged_and_told_only_after_the_time_out",
         [](SoakObservation& s) { EndInUnplugWhileProgramming(s, 600, true); }, true,
         SoakFailure::Hang},
        {"told_disconnected_while_the_device_was_there",
         [](SoakObservation& s) {
             // The helper marks the device as gone, so its presence has to be restored after the
             // call. The notice of a disconnection then contradicts the board's real state.
             EndInUnplugWhileProgramming(s, 30, true);
             s.devicePresent = true;
         },
         true, SoakFailure::WrongVerdict},
        {"a_step_logged_twice",
         [](SoakObservation& s) {
             // The copy keeps the original's time, so the log's times stay in order and the
             // repetition itself is what must be noticed.
             const auto erased = LineAt(s, "Flash erased successfully");
             s.log.insert(erased + 1, *erased);
         },
         true, SoakFailure::RepeatedStep},
        {"steps_out_of_order",
         [](SoakObservation& s) {
             // Swaps whole entries, times included, so the later time now comes first as well.
             std::iter_swap(LineAt(s, "Erace Flash..."), LineAt(s, "Flash erased successfully"));
         },
         true, SoakFailure::RepeatedStep},
        {"the_verdict_right_after_erasing",
         [](SoakObservation& s) {
             // Removes everything between the start of the erase and the last line, which leaves a
             // verdict that follows directly on a step that never reported its end.
             s.log.erase(LineAt(s, "Flash erased successfully"), s.log.end() - 1);
         },
         true, SoakFailure::RepeatedStep},
        {"an_erase_taken_as_a_new_request",
         [](SoakObservation& s) {
             // Keeps attempt 1 but takes a new request number, so the record reads as a second
             // erase and not as a repeat of the first. The next case does the reverse: same
             // request, attempt 2.
             SimRequestRecord again = s.requests[1];
             again.request = 2;
             again.timeMs += 6000;
             s.requests.insert(s.requests.begin() + 2, again);
         },
         true, SoakFailure::RepeatedStep},
        {"an_erase_sent_again_within_its_time_out",
         [](SoakObservation& s) {
             SimRequestRecord again = s.requests[1];
             again.attempt = 2;
             // Exactly 5000 ms after the first send still counts as too early; the cases that need
             // a properly timed repeat use 5001.
             again.timeMs += 5000;
             s.requests.insert(s.requests.begin() + 2, again);
         },
         true, SoakFailure::RepeatedStep},
        {"an_erase_sent_four_times",
         [](SoakObservation& s) {
             SimRequestRecord again = s.requests[1];
             // The time adds up over the loop, putting the repeats 5001, 10002 and 15003 ms after
             // the first send. Each gap is long enough, so the number of sends is what is wrong.
             // Inserting at begin() + attempt places them at indexes 2, 3 and 4, in order behind
             // the original.
             for (int attempt = 2; attempt <= 4; ++attempt) {
                 again.attempt = attempt;
                 again.timeMs += 5001;
                 s.requests.insert(s.requests.begin() + attempt, again);
             }
         },
         true, SoakFailure::RepeatedStep},
        // The erase sent twice, and programming begun 1000 ms after the second send.
        {"a_program_request_within_the_erases_quiet_time",
         [](SoakObservation& s) {
             SimRequestRecord again = s.requests[1];
             again.attempt = 2;
             again.timeMs += 5001;
             // Moves everything after the erase by one amount, keeping the distances between the
             // later requests. With the erase at 100 and the first program request at 300, the
             // repeat is at 5101 and the shift 5801, which puts programming at 6101, 1000 ms after
             // the repeat.
             const std::uint32_t shift = again.timeMs + 1000 - s.requests[2].timeMs;
             for (std::size_t i = 2; i < s.requests.size(); ++i) s.requests[i].timeMs += shift;
             // The log moves along with the requests, or its lines would come before the frames
             // that they report.
             for (TimedLine& line : s.log) {
                 if (line.atMs > s.requests[1].timeMs) line.atMs += shift;
             }
             // Inserted last, because the shift above takes index 2 to be the first program
             // request.
             s.requests.insert(s.requests.begin() + 2, again);
         },
         true, SoakFailure::RepeatedStep},
        {"an_erase_after_programming",
         [](SoakObservation& s) { std::swap(s.requests[1].command, s.requests[2].command); }, true,
         SoakFailure::RepeatedStep},
        {"given_up", [](SoakObservation& s) { s.abandoned = "still running"; }, true,
         SoakFailure::Hang},
        {"the_verdict_after_the_bound",
         [](SoakObservation& s) { s.log.back().atMs = s.startMs + TimeBound(s) + 1; }, true,
         SoakFailure::Hang},
        {"two_message_boxes", [](SoakObservation& s) { s.boxes = 2; }, true, SoakFailure::Report},
        {"a_box_without_the_title", [](SoakObservation& s) { s.captions = {"Zelvor"}; }, true,
         SoakFailure::Report},
        {"the_box_of_another_outcome",
         [](SoakObservation& s) { s.timeline.end()[-2] = "[box error] Update Success"; }, true,
         SoakFailure::Report},
        {"no_outcome", [](SoakObservation& s) { s.outcome = CUpdateSequence::Outcome::None; }, true,
         SoakFailure::Report},
        {"a_wait_for_a_board_that_was_there",
         [](SoakObservation& s) {
             // The scenario plugs the board in from the start, so a waiting line contradicts it
             // even though its time, the start of the run, is plausible.
             s.log.insert(LineAt(s, "Open Device...") + 1,
                          {s.startMs, CUpdateSequence::kTextWaitingForDevice});
         },
         true, SoakFailure::RepeatedStep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case spoils a fresh copy, so no damage carries over to the next one.
        SoakObservation seen = clean;
        c.spoil(seen);
        SoakScenario judged = scenario;
        // This case has the same spoiling as "no_response_after_every_send_and_its_time_out" and
        // differs only in being judged as a clean run. It is picked out by its name, so renaming
        // it in the table alone would have it judged as hostile, where no fault is expected.
        if (std::string(c.name) != "no_response_in_a_run_that_had_to_succeed") {
            judged.kind = SoakKind::Hostile;  // any verdict may be right; only a true one is
        }
        const std::vector<SoakFinding> findings = CheckRun(judged, seen);
        std::string all;
        bool found = false;
        for (const SoakFinding& finding : findings) {
            all += std::string(FailureName(finding.kind)) + ": " + finding.text + "\n";
            // One finding of the expected kind is enough; a spoiled run may break several rules at
            // once, and the extra findings appear only in the failure message.
            found = found || finding.kind == c.kind;
        }
        if (c.fails) {
            EXPECT_TRUE(found) << "findings:\n" << all;
        } else {
            EXPECT_TRUE(findings.empty()) << "findings:\n" << all;
        }
    }
}

// Each plan is judged by what it may do: the clean update's run, judged as a run of another
// plan or spoiled into another plan's verdict, must be faulted.
TEST(SoakChecks, EachPlanIsJudgedByWhatItMayDo) {
    // Here the run mostly stays as it was and the plan it is judged by changes, which shows that
    // the checks take the plan into account.
    SoakScenario scenario = CleanScenario();
    const SoakObservation clean = RunSoak(scenario, SoakLimits{});
    ASSERT_EQ(clean.outcome, CUpdateSequence::Outcome::Success);
    struct Case {
        const char* name;
        UpdatePlan plan;
        std::function<void(SoakObservation&)> spoil;
        SoakFailure kind;
    };
    const Case cases[] = {
        {"verify only that erased and programmed",
         UpdatePlan::VerifyOnly,
         {},
         SoakFailure::WrongVerdict},
        {"update if different that did not verify first",
         UpdatePlan::UpdateIfDifferent,
         {},
         SoakFailure::RepeatedStep},
        {"unchanged after erasing and programming", UpdatePlan::UpdateIfDifferent,
         [](SoakObservation& s) { s.outcome = CUpdateSequence::Outcome::Unchanged; },
         SoakFailure::WrongVerdict},
        {"verified in an update run", UpdatePlan::Update,
         [](SoakObservation& s) { s.outcome = CUpdateSequence::Outcome::Verified; },
         SoakFailure::WrongVerdict},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoakObservation seen = clean;
        // An empty std::function throws when called, and the first two cases have none because the
        // changed plan alone must bring the finding.
        if (c.spoil) c.spoil(seen);
        SoakScenario judged = scenario;
        // Judged as hostile, the run is not faulted merely for failing to succeed, so the finding
        // has to come from the plan.
        judged.kind = SoakKind::Hostile;
        judged.plan = c.plan;
        bool found = false;
        std::string all;
        for (const SoakFinding& finding : CheckRun(judged, seen)) {
            all += std::string(FailureName(finding.kind)) + ": " + finding.text + "\n";
            found = found || finding.kind == c.kind;
        }
        EXPECT_TRUE(found) << "findings:\n" << all;
    }
}

// A board among others is its own run alone: two boards on one bus, each plugged after the
// start, agree with their runs alone; then the first board's run spoiled the ways that boards
// can spoil each other's, each of which must be found, and the ways two runs of one draw may
// differ, which must not.
TEST(SoakChecks, ABoardAmongOthersIsItsRunAlone) {
    std::vector<SoakScenario> boards = {CleanScenario(7), CleanScenario(11)};
    boards[0].serial = "SOAK1";
    // The first board is plugged in last, at 700 ms against 30, so the boards' order on the bus is
    // not the order in which they appear.
    boards[0].plugAfterMs = 700;
    boards[1].serial = "SOAK2";
    boards[1].plugAfterMs = 30;
    boards[1].plan = UpdatePlan::VerifyOnly;  // over a flash that differs: a verdict of its own
    // Copied before either run, since a run may draw from its scenario's generator and both runs
    // must start from the same state.
    std::vector<SoakScenario> alone = boards;
    const std::vector<SoakObservation> together = RunBoards(boards, SoakLimits{}, true);
    const std::vector<SoakObservation> apart = RunBoards(alone, SoakLimits{}, false);
    // The two verdicts must differ, or handing one board the other's verdict below would change
    // nothing that could be found.
    ASSERT_EQ(together[0].outcome, CUpdateSequence::Outcome::Success);
    ASSERT_EQ(together[1].outcome, CUpdateSequence::Outcome::VerificationFailed);
    for (std::size_t i = 0; i < boards.size(); ++i) {
        SCOPED_TRACE(boards[i].serial);
        SoakObservation seen = together[i];
        // Shows that the board really was missing at the start, so the late plugging was
        // exercised.
        EXPECT_NE(LineAt(seen, CUpdateSequence::kTextWaitingForDevice), seen.log.end());
        for (const SoakFinding& finding : CheckRun(boards[i], together[i])) {
            ADD_FAILURE() << FailureName(finding.kind) << ": " << finding.text;
        }
        for (const SoakFinding& finding : CheckAlone(boards[i], together[i], apart[i])) {
            ADD_FAILURE() << FailureName(finding.kind) << ": " << finding.text;
        }
    }

    const SoakObservation& other = together[1];
    struct Case {
        const char* name;
        std::function<void(SoakObservation&)> spoil;
        bool fails;
        bool flashDiffersAlone = false;  // alone: 0xFF first differs at the flash's start
    };
    const Case cases[] = {
        {"the_other_boards_verdict_delivered_to_it",
         [&](SoakObservation& s) {
             s.outcome = other.outcome;
             s.log.back().text = other.log.back().text;
         },
         true},
        {"its_requests_written_to_the_other_board",
         [&](SoakObservation& s) {
             // A copy, because BoardLine needs an observation that it may change and `other` is
             // const. The board then bears the other one's identity and has received no request at
             // all.
             SoakObservation copy = other;
             BoardLine(s) = BoardLine(copy);
             s.requests.clear();
         },
         true},
        {"an_answer_lost_to_a_shared_channel",
         [](SoakObservation& s) { s.requests[2].answer = SimAnswer::Dropped; }, true},
        {"a_step_later_on_a_clock_that_another_board_moved",
         [](SoakObservation& s) { ++LineAt(s, "Write Flash...")->atMs; }, true},
        {"the_flash_written_by_another_board", [](SoakObservation& s) { s.flashMatches = false; },
         true},
        {"other_bytes_where_the_flash_differs",
         [](SoakObservation& s) {
             // The run alone gets a mismatch at the same address but with 0xFF there, so only the
             // comparison of the bytes found can tell the two apart.
             s.flashMatches = false;
             s.firstMismatch = 0x9D000000;
             s.flashThere = {0x00};
         },
         true, true},
        {"another_path_and_folder",
         [](SoakObservation& s) {
             // Replaces what stands before ", serial " and keeps the serial number, as when the
             // same board is found under another path.
             const std::string line = BoardLine(s).text;
             BoardLine(s).text = "Board: sim:9" + line.substr(line.find(", serial "));
             for (TimedLine& entry : s.log) {
                 const std::size_t at = entry.text.find(s.folder);
                 if (at != std::string::npos)
                     entry.text.replace(at, s.folder.size(), "/elsewhere/");
             }
             // Changed only after the loop, which still searches the log for the old folder.
             s.folder = "/elsewhere/";
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoakObservation seen = together[0];
        c.spoil(seen);
        // Copied for each case, so that a flash made to differ here does not stay different for
        // the cases after it.
        SoakObservation own = apart[0];
        if (c.flashDiffersAlone) {
            own.flashMatches = false;
            own.firstMismatch = 0x9D000000;
            own.flashThere = {0xFF};
        }
        std::string all;
        bool found = false;
        for (const SoakFinding& finding : CheckAlone(boards[0], seen, own)) {
            all += std::string(FailureName(finding.kind)) + ": " + finding.text + "\n";
            found = found || finding.kind == SoakFailure::OtherBoard;
        }
        // Only findings of the OtherBoard kind count, in both directions: a case that must pass
        // may not bring one.
        EXPECT_EQ(found, c.fails) << "findings:\n" << all;
    }
}

}  // namespace
