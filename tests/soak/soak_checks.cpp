/*
 * Judges the recording of one update run against tables of what such a run may log, send, show and
 * return, and collects the departures as findings. CheckRun replays the window's log against the
 * plan's steps, hands the last step reached to the check of the device's request log, then judges
 * the closing report, the verdict and the time taken. TimeBound derives the longest acceptable run
 * from the requests that the device saw. CheckAlone compares two observations of one scenario,
 * made with other boards and alone. The functions share no state but the constant tables, whose
 * row order the index constants and the lookup by line depend on.
 */
#include "tests/soak/soak_checks.h"

#include <algorithm>
#include <cstdio>

#include "app/cli/console_dialog.h"
#include "link/boot_protocol.h"
#include "tests/soak/request_limits.h"

namespace {

using Outcome = CUpdateSequence::Outcome;

// The longest worker pass: a read that waits 100 ms, the 1 ms pause, a frame of up to 16
// reports, with room to spare.
constexpr std::uint32_t kPassMs = 120;
// The device logs a frame when its last report has arrived: up to 16 ms after it was sent.
constexpr std::uint32_t kLongestFrameMs = 16;

// Each way a run can end: its last log line, its message box and the exit code that the README
// documents for it.
struct Verdict {
    // The key for VerdictOf, so an outcome may have one row at most: a second would not be found.
    Outcome outcome;
    // Compared whole with a log line, character for character, so the spelling here has to be the
    // one the run logs.
    const char* line;
    const char* box;
    bool information;  // else the error icon
    // Checked against ExitCodeFor in CheckReport, which makes this column an independent statement
    // of the codes.
    int exitCode;
};
// Outcome::None has no row, and CheckReport takes a missing row as a run that closed without an
// outcome. A new outcome needs a row here and a case in VerdictMayFollow, otherwise its runs are
// reported as faulty.
const Verdict kVerdicts[] = {
    {Outcome::Success, "Verification successfull", "Update Success", true, 0},
    {Outcome::Verified, "Verification successfull", "Verification successfull", true, 0},
    {Outcome::Unchanged, "The device already holds this firmware",
     "The device already holds this firmware", true, 0},
    {Outcome::FileFailed, "Hex file loading failed", "Hex file loading failed", false, 2},
    {Outcome::DeviceFailed, "Device opened failed", "Device opened failed", false, 3},
    {Outcome::NoResponse, "No Response from the device. Operation failed",
     "No Response from the device. Operation failed", false, 4},
    {Outcome::VerificationFailed, "Verification failed", "Verification failed", false, 5},
    {Outcome::NothingToProgram, "The firmware file holds no record to program. Operation failed",
     "The firmware file holds no record to program. Operation failed", false, 6},
};

// Gives null for an outcome without a row. CheckLog and CheckVerdict use the result unchecked for
// NoResponse, VerificationFailed and the outcomes that Deserved returns, so those rows have to
// stay in the table.
const Verdict* VerdictOf(Outcome outcome) {
    for (const Verdict& verdict : kVerdicts) {
        if (verdict.outcome == outcome) return &verdict;
    }
    return nullptr;
}
// Success and Verified end with the same line: either is the verdict line.
const Verdict* VerdictByLine(const std::string& line) {
    // The first row with the text wins. The line shared by Success and Verified therefore gives
    // the Success row, even in a verify only run: the result tells that the line is a verdict, not
    // which of the two it was.
    for (const Verdict& verdict : kVerdicts) {
        if (line == verdict.line) return &verdict;
    }
    return nullptr;
}

// The sequence's log lines before its verdict, in order.
struct Step {
    // The whole line, or just its beginning when prefix is set.
    const char* text;
    bool prefix;  // followed by a path, a board or a version
};
// A row's index is its step number everywhere below. Inserting or moving a row shifts the numbers,
// so the constants that follow, and offsets such as kOpenDevice + 1 for the opened line and
// kOpenDevice + 2 for the board line, have to move with it.
const Step kSteps[] = {
    {"Loading Hex file...", false},
    {"Hex file loaded successfully", false},
    {"Firmware file: ", true},
    {"Firmware: ", true},
    {"Open Device...", false},
    {"Device opened successfully", false},
    {"Board: ", true},
    {"Connecting Device...", false},
    {"Device connected successfully", false},
    {"Bootloader Firmware Version: ", true},
    {"Erace Flash...", false},
    {"Flash erased successfully", false},
    {"Write Flash...", false},
    {"Programming completed", false},
    {"Verify Flash...", false},
    {"The device holds other firmware", false},
};
// Indexes into kSteps, counted from 0: four lines about the file and its firmware precede "Open
// Device...", which makes kOpenDevice 4.
constexpr int kLoading = 0;
constexpr int kOpenDevice = 4;
constexpr int kConnecting = 7;
constexpr int kErasing = 10;
constexpr int kWriting = 12;
constexpr int kVerifying = 14;
constexpr int kHoldsOther = 15;

// The steps of each plan, in order: update if different verifies first and, when the board
// holds other firmware, goes on as an update.
std::vector<int> StepsOf(UpdatePlan plan) {
    // Verify only gives 11 entries (0 to 9, then 14), a plain update 15 (0 to 14), and update if
    // different 17: 0 to 9, 14, 15, then 10 to 14. In the last one step 14 stands twice, which is
    // why CheckLog tracks a position in this list and not just a step number.
    std::vector<int> steps;
    steps.reserve(std::size(kSteps));
    for (int i = 0; i < kErasing; ++i) steps.push_back(i);  // up to the version
    if (plan != UpdatePlan::Update) steps.push_back(kVerifying);
    if (plan == UpdatePlan::VerifyOnly) return steps;
    if (plan == UpdatePlan::UpdateIfDifferent) steps.push_back(kHoldsOther);
    // Runs through kVerifying, so the check after programming is part of both plans that write.
    for (int i = kErasing; i <= kVerifying; ++i) steps.push_back(i);
    return steps;
}

// The commands of each plan's requests, in order (a run of program requests as one).
std::vector<std::uint8_t> CommandsOf(UpdatePlan plan) {
    // A run may stop at any request, so CheckDeviceLog accepts any beginning of this list, the
    // empty one included.
    switch (plan) {
        case UpdatePlan::VerifyOnly:
            return {BOOT_CMD_READ_VERSION, BOOT_CMD_READ_CRC};
        case UpdatePlan::UpdateIfDifferent:
            return {BOOT_CMD_READ_VERSION, BOOT_CMD_READ_CRC, BOOT_CMD_ERASE, BOOT_CMD_PROGRAM,
                    BOOT_CMD_READ_CRC};
        case UpdatePlan::Update:
            break;
    }
    return {BOOT_CMD_READ_VERSION, BOOT_CMD_ERASE, BOOT_CMD_PROGRAM, BOOT_CMD_READ_CRC};
}

// Said right before the "No Response" verdict when the device was unplugged (and the step).
constexpr char kDisconnected[] = "The bootloader was disconnected";

// Gives the index in kSteps, or -1 for a line that is no step. Prefix rows match whatever follows
// them, the others need the whole line: "Board: x" is step 6, while "Open Device... x" is none. No
// prefix is the start of another, so the order of the search does not matter.
int StepOf(const std::string& line) {
    for (int i = 0; i < static_cast<int>(std::size(kSteps)); ++i) {
        const Step& step = kSteps[i];
        if (step.prefix ? line.rfind(step.text, 0) == 0 : line == step.text) return i;
    }
    return -1;
}

// The command in flight after a step line, or 0.
std::uint8_t CommandAfter(int step) {
    // Steps that report a completed action, such as "Flash erased successfully", give 0 because no
    // request is open then. VerdictMayFollow, the No Response check and TimeBound all rely on that
    // meaning.
    switch (step) {
        case kConnecting:
            return BOOT_CMD_READ_VERSION;
        case kErasing:
            return BOOT_CMD_ERASE;
        case kWriting:
            return BOOT_CMD_PROGRAM;
        case kVerifying:
            return BOOT_CMD_READ_CRC;
        default:
            return 0;
    }
}

// The steps after which the verdict may come.
bool VerdictMayFollow(Outcome outcome, int step) {
    // The step is the last one logged, or -1 when none was, which no case accepts. No Response
    // fits the four steps that wait for an answer; for example it may follow "Erace Flash..." but
    // not "Flash erased successfully".
    switch (outcome) {
        case Outcome::Success:
        case Outcome::VerificationFailed:
        case Outcome::Verified:
        case Outcome::Unchanged:
            return step == kVerifying;
        case Outcome::NoResponse:
            return CommandAfter(step) != 0;
        case Outcome::NothingToProgram:
            return step == kWriting;
        case Outcome::FileFailed:
            return step == kLoading;
        case Outcome::DeviceFailed:
            return step == kOpenDevice;
        case Outcome::None:
            break;
    }
    return false;
}

// Consecutive frames of one request: its sends.
struct RequestSends {
    std::uint8_t command;
    // The number in the device's record, which resends of a request share: together with the
    // command it tells a resend from a new request.
    int request;
    // Times from the device's log, in the order of arrival; GroupSends puts at least one in, so
    // front and back can be read.
    std::vector<std::uint32_t> sentAt;
};

// Starts a new group whenever the command or the request number changes from the frame before.
// Version 1, erase 1, erase 1, program 1 becomes three groups, the second with two times. Equal
// requests that are not adjacent stay apart, so a step that comes back later shows as a group of
// its own.
std::vector<RequestSends> GroupSends(const std::vector<SimRequestRecord>& log) {
    std::vector<RequestSends> requests;
    for (const SimRequestRecord& frame : log) {
        if (requests.empty() || requests.back().command != frame.command ||
            requests.back().request != frame.request) {
            requests.push_back({frame.command, frame.request, {}});
        }
        requests.back().sentAt.push_back(frame.timeMs);
    }
    return requests;
}

// Gathers the results of all checks of one run, so a departure found early does not hide a later
// one.
struct Findings {
    std::vector<SoakFinding> list;
    void Add(SoakFailure kind, const std::string& text) { list.push_back({kind, text}); }
};

const char* CommandName(std::uint8_t command) {
    switch (command) {
        case BOOT_CMD_READ_VERSION:
            return "version";
        case BOOT_CMD_ERASE:
            return "erase";
        case BOOT_CMD_PROGRAM:
            return "program";
        case BOOT_CMD_READ_CRC:
            return "CRC";
        default:
            return "unknown";
    }
}

// Two characters of prefix, eight digits and the terminator take 11 of the 16 bytes, whatever the
// value.
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Returns the last step line before the verdict (-1: none).
int CheckLog(const SoakScenario& scenario, const SoakObservation& seen, Findings& findings) {
    // Walks the log once, sorting each line into one of five kinds in this order: after the
    // verdict, the wait for a board, a verdict, a reason for a failure or an unknown line, and a
    // step. Only a step moves the position in the plan.
    const std::vector<int> order = StepsOf(scenario.plan);
    int at = -1;  // where in order the log stands
    // The index in kSteps of the latest accepted step, while at is its position in the plan's
    // list. The two part when a plan reorders steps: in update if different the first "Verify
    // Flash..." is position 10 but step 14.
    int last = -1;
    const Verdict* verdict = nullptr;
    bool waited = false;
    for (std::size_t i = 0; i < seen.log.size(); ++i) {
        const std::string& line = seen.log[i].text;
        // Nothing may follow the verdict in the log, so even a second verdict line lands here.
        if (verdict != nullptr) {
            findings.Add(SoakFailure::RepeatedStep, "\"" + line + "\" after the verdict");
            continue;
        }
        // A board plugged after the start is waited for, once, right after the first look.
        if (line == CUpdateSequence::kTextWaitingForDevice) {
            // The wait is a finding when the board was there from the start, when it was announced
            // before, or when the last step is not "Open Device...". It is no step of the plan, so
            // last stays as it is and "Device opened successfully" can still follow.
            if (scenario.plugAfterMs == 0 || waited || last != kOpenDevice) {
                findings.Add(SoakFailure::RepeatedStep,
                             "\"" + line + "\" after \"" +
                                 (last >= 0 ? kSteps[last].text : "nothing") + "\"" +
                                 (scenario.plugAfterMs == 0 ? " with the board there" : ""));
            }
            waited = true;
            continue;
        }
        // The other half of the rule: a board that comes late cannot have been opened by the first
        // look, so the opened line needs a wait before it.
        if (scenario.plugAfterMs > 0 && !waited && line == kSteps[kOpenDevice + 1].text) {
            findings.Add(SoakFailure::RepeatedStep,
                         "the board, plugged after the start, opened without a wait");
        }
        // Tested before the steps and the unknown lines, because a verdict is in neither table of
        // steps and would otherwise be reported as unexpected.
        if ((verdict = VerdictByLine(line)) != nullptr) {
            const Verdict* own = VerdictOf(seen.outcome);
            if (own != nullptr && own->line == verdict->line) verdict = own;
            if (!VerdictMayFollow(verdict->outcome, last)) {
                findings.Add(SoakFailure::RepeatedStep,
                             "\"" + line + "\" after \"" +
                                 (last >= 0 ? kSteps[last].text : "nothing") + "\"");
            }
            continue;
        }
        const int step = StepOf(line);
        if (step < 0) {
            // Only a failure says why, in a line of its own right before its verdict.
            const std::string next = i + 1 < seen.log.size() ? seen.log[i + 1].text : "";
            // Accepts an unknown line by what comes right after it: one of the four failure
            // verdicts that come with a reason. At the end of the log next is empty, so an unknown
            // last line is a finding. Two reason lines in a row also give one, for the first of
            // them.
            const bool reason = next == "Hex file loading failed" ||
                                next == "Device opened failed" ||
                                next == VerdictOf(Outcome::NoResponse)->line ||
                                next == VerdictOf(Outcome::VerificationFailed)->line;
            if (!reason) {
                findings.Add(SoakFailure::RepeatedStep, "unexpected line \"" + line + "\"");
            }
            continue;
        }
        int next = -1;
        // Looks for the step beyond the current position, so an earlier step cannot match again.
        // In update if different "Verify Flash..." is found at position 10 the first time and at
        // 16 after that, which lets its second appearance pass.
        for (int k = at + 1; k < static_cast<int>(order.size()) && next < 0; ++k) {
            if (order[static_cast<std::size_t>(k)] == step) next = k;
        }
        // The position stays where it was, so one stray line gives one finding and the lines after
        // it are still judged from the last good place.
        if (next < 0) {
            findings.Add(SoakFailure::RepeatedStep,
                         "\"" + line + "\" again, or out of the plan's order, after \"" +
                             (last >= 0 ? kSteps[last].text : "nothing") + "\"");
            continue;
        }
        // The step exists further on, so some were left out. The message names the one directly
        // before it, even if several are missing; next is at least 1 here, which keeps next - 1 in
        // range.
        if (next != at + 1) {
            findings.Add(SoakFailure::RepeatedStep,
                         "\"" + line + "\" without \"" +
                             std::string(kSteps[order[static_cast<std::size_t>(next - 1)]].text) +
                             "\" before it");
        }
        // Moves on even after a gap, so a missing line is reported once and not again for each
        // line that follows.
        at = next;
        last = step;
    }
    // CheckDeviceLog uses this to know which request was waiting when a run ended in No Response.
    return last;
}

// Judges the same run from the device's side: the order of requests, the number and spacing of
// sends, and whether the outcome fits what arrived. Sends that did not reach the device are not in
// its log, so the counts here are of frames it recorded.
void CheckDeviceLog(const SoakScenario& scenario, const SoakObservation& seen, int lastStep,
                    Findings& findings) {
    const std::vector<RequestSends> requests = GroupSends(seen.requests);
    // The requests' commands, a run of program requests as one, follow the plan's order.
    std::vector<std::uint8_t> commands;
    for (const RequestSends& request : requests) {
        // Adds a command unless it and the one before are both program requests. Version, erase,
        // program 1, program 2, CRC becomes four commands, while two separate erase groups stay
        // two and break the plan's order.
        if (commands.empty() || request.command != BOOT_CMD_PROGRAM ||
            commands.back() != BOOT_CMD_PROGRAM) {
            commands.push_back(request.command);
        }
    }
    const std::vector<std::uint8_t> planned = CommandsOf(scenario.plan);
    // The size is compared first because std::equal reads as many planned commands as there are
    // seen ones, and would run past the end of a shorter plan.
    if (commands.size() > planned.size() ||
        !std::equal(commands.begin(), commands.end(), planned.begin())) {
        std::string order;
        for (const std::uint8_t command : commands)
            order += std::string(" ") + CommandName(command);
        findings.Add(SoakFailure::RepeatedStep, std::string("the device's requests (") + order +
                                                    " ) are not of the " + PlanName(scenario.plan) +
                                                    " plan's order");
    }
    const RequestSends* before = nullptr;
    for (const RequestSends& request : requests) {
        const char* name = CommandName(request.command);
        const RequestLimits limits = LimitsOf(request.command);
        // LimitsOf gives zero attempts for a command it does not know. There are no limits to hold
        // it to, so the loop moves on, and before keeps pointing to the last known request.
        if (limits.attempts == 0) {
            findings.Add(SoakFailure::RepeatedStep,
                         "the device got a request with code " + std::to_string(request.command));
            continue;
        }
        // After a request sent more than once, the worker waits one time-out of it from its
        // answer before it sends again, so that the answers to the other sends are dropped.
        if (before != nullptr && before->sentAt.size() > 1) {
            // Measured from the last send that was logged. The quiet wait begins at the answer,
            // which cannot come before that send, so the gap has to be longer than the earlier
            // request's time-out; an equal one is already reported.
            const std::uint32_t gap = request.sentAt.front() - before->sentAt.back();
            if (gap <= LimitsOf(before->command).timeoutMs) {
                findings.Add(SoakFailure::RepeatedStep,
                             std::string(name) + " request " + std::to_string(request.request) +
                                 " sent " + std::to_string(gap) + " ms after the last of " +
                                 std::to_string(before->sentAt.size()) + " sends of " +
                                 CommandName(before->command) + " request " +
                                 std::to_string(before->request) + ", within its quiet time");
            }
        }
        // Set after the comparison with the preceding request and before the checks of this one,
        // so each known request is compared with the known one before it.
        before = &request;
        // Only the program step has more than one request (and update if different has two CRC
        // requests): any other step seen again is the device acting on it again (for the
        // erase: erasing what was written).
        const int most =
            request.command == BOOT_CMD_READ_CRC && scenario.plan == UpdatePlan::UpdateIfDifferent
                ? 2
                : 1;
        // Looks at the device's own numbering: a second erase request has number 2 and is
        // reported, while a resent first one keeps number 1 and is judged by the attempts instead.
        if (request.command != BOOT_CMD_PROGRAM && request.request > most) {
            findings.Add(SoakFailure::RepeatedStep, std::string("the device took ") + name +
                                                        " request number " +
                                                        std::to_string(request.request));
        }
        const int sends = static_cast<int>(request.sentAt.size());
        if (sends > limits.attempts) {
            findings.Add(SoakFailure::RepeatedStep, std::string(name) + " request " +
                                                        std::to_string(request.request) + " sent " +
                                                        std::to_string(sends) + " times");
        }
        // Compares neighbouring sends, so i is also the number, counted from 1, of the earlier one
        // in the message. A gap no longer than the time-out means that the request was sent again
        // before its answer was overdue.
        for (int i = 1; i < sends; ++i) {
            const std::uint32_t gap = request.sentAt[i] - request.sentAt[i - 1];
            if (gap <= limits.timeoutMs) {
                findings.Add(SoakFailure::RepeatedStep, std::string(name) + " request " +
                                                            std::to_string(request.request) +
                                                            " sent again " + std::to_string(gap) +
                                                            " ms after send " + std::to_string(i));
            }
        }
    }

    // Nothing goes to the device after the request that ended the run.
    if (seen.outcome == Outcome::Success || seen.outcome == Outcome::VerificationFailed ||
        seen.outcome == Outcome::Verified || seen.outcome == Outcome::Unchanged) {
        // These four outcomes rest on comparing a CRC, so the last thing the device got must be
        // the request for it. An empty log is caught first, since back() needs an entry.
        if (requests.empty() || requests.back().command != BOOT_CMD_READ_CRC) {
            findings.Add(SoakFailure::RepeatedStep, "the device's last request was no CRC request");
        }
    }
    // An unplug is told, at once; nothing else is told as one.
    bool saidDisconnected = false;
    // The line may go on after the fixed text, hence the comparison of its beginning.
    for (const TimedLine& line : seen.log)
        saidDisconnected = saidDisconnected || line.text.rfind(kDisconnected, 0) == 0;
    // No Response has two causes with separate rules: here the device is gone, which must be said
    // soon; further down it is still there, and all attempts must have been used.
    if (seen.outcome == Outcome::NoResponse && !seen.devicePresent) {
        if (!saidDisconnected) {
            findings.Add(SoakFailure::WrongVerdict,
                         "No Response after the device was unplugged, without saying so");
        } else if (!seen.log.empty() && !seen.turnDelays.empty()) {
            // Posted by the pass that learnt it; logged in the window's turn after that.
            const std::uint32_t posted = seen.log.back().atMs - seen.turnDelays.back();
            const std::uint32_t after = posted - seen.unpluggedAtMs;
            // Two passes of 120 ms allow 240 ms: the device may go during one pass and be noticed
            // in the next.
            if (after > 2 * kPassMs) {
                findings.Add(SoakFailure::Hang, "the disconnection was told " +
                                                    std::to_string(after) +
                                                    " ms after the device went");
            }
        }
    }
    if (saidDisconnected && seen.devicePresent) {
        findings.Add(SoakFailure::WrongVerdict, "told disconnected while the device was there");
    }
    if (seen.outcome == Outcome::NoResponse && seen.devicePresent) {
        // Holds a command, not a step number: the one whose answer was awaited when the log ended,
        // or 0 if there was none.
        const std::uint8_t step = CommandAfter(lastStep);
        // Comes first in the chain because the branches after it read the last request, which must
        // exist and belong to the step that failed.
        if (requests.empty() || requests.back().command != step) {
            findings.Add(SoakFailure::WrongVerdict,
                         std::string("No Response in the ") + CommandName(step) +
                             " step, but the device's last request was " +
                             (requests.empty() ? "none" : CommandName(requests.back().command)));
        } else if (static_cast<int>(requests.back().sentAt.size()) < LimitsOf(step).attempts) {
            findings.Add(SoakFailure::WrongVerdict,
                         std::string("No Response after ") +
                             std::to_string(requests.back().sentAt.size()) + " sends of the " +
                             CommandName(step) + " request");
        } else if (!seen.log.empty() && !seen.turnDelays.empty()) {
            // The verdict line comes in the window's turn, the turn's delay after the post.
            const std::uint32_t posted = seen.log.back().atMs - seen.turnDelays.back();
            const std::uint32_t after = posted - requests.back().sentAt.back();
            const std::uint32_t timeout = LimitsOf(step).timeoutMs;
            // The logged arrival may be up to 16 ms later than the send, which makes the wait look
            // shorter than it was. With a time-out of 1000 ms, 984 ms counts as waited out and 983
            // ms is a finding.
            if (after + kLongestFrameMs < timeout) {
                findings.Add(SoakFailure::WrongVerdict,
                             std::string("No Response ") + std::to_string(after) +
                                 " ms after the last send of the " + CommandName(step) +
                                 " request, before its time-out");
            }
        }
    }
}

// Checks that log, message box, caption and exit code tell the same ending, each taken from the
// verdict's row in the table.
void CheckReport(const SoakObservation& seen, Findings& findings) {
    const Verdict* verdict = VerdictOf(seen.outcome);
    // Leaves at once, since everything after it reads the row.
    if (verdict == nullptr) {
        findings.Add(SoakFailure::Report, "the run closed without an outcome");
        return;
    }
    int verdictLines = 0;
    for (const TimedLine& line : seen.log) {
        // Counts lines by text alone, so a verdict of another outcome counts too and makes the
        // total wrong.
        verdictLines += VerdictByLine(line.text) != nullptr ? 1 : 0;
    }
    if (verdictLines != 1 || seen.log.empty() || seen.log.back().text != verdict->line) {
        findings.Add(SoakFailure::Report, std::to_string(verdictLines) +
                                              " verdict lines, the last line not \"" +
                                              verdict->line + "\"");
    }
    const std::string box =
        std::string(verdict->information ? "[box info] " : "[box error] ") + verdict->box;
    const std::size_t size = seen.timeline.size();
    // The last three entries of the timeline must be the verdict line, its box and the closing, in
    // this order. The size is tested before them, because size - 3 would wrap round for a shorter
    // timeline.
    if (seen.boxes != 1 || size < 3 || seen.timeline[size - 3] != verdict->line ||
        seen.timeline[size - 2] != box || seen.timeline[size - 1] != "[closed]") {
        findings.Add(SoakFailure::Report, std::to_string(seen.boxes) +
                                              " message boxes; the run does not end with \"" +
                                              verdict->line + "\", " + box + ", [closed]");
    }
    // Builds the expected list with one title for each box, so a wrong title and a wrong number of
    // captions both make it differ. A run without boxes matches an empty list.
    if (seen.captions != std::vector<std::string>(seen.boxes, "Zelvor Updater Ver1.21")) {
        findings.Add(SoakFailure::Report, "a message box without the window's title");
    }
    if (ExitCodeFor(seen.outcome) != verdict->exitCode) {
        findings.Add(SoakFailure::Report, std::string("exit code ") +
                                              std::to_string(ExitCodeFor(seen.outcome)) +
                                              " for \"" + verdict->box + "\", documented " +
                                              std::to_string(verdict->exitCode));
    }
}

// The verdict that a run whose last attempts are answered must reach.
Outcome Deserved(const SoakScenario& scenario) {
    // Depends on the plan and on what the flash held at the start. A plain update ignores the
    // latter: it erases and programs in either case, so its end is Success.
    switch (scenario.plan) {
        case UpdatePlan::VerifyOnly:
            return scenario.flashHoldsTheFile ? Outcome::Verified : Outcome::VerificationFailed;
        case UpdatePlan::UpdateIfDifferent:
            return scenario.flashHoldsTheFile ? Outcome::Unchanged : Outcome::Success;
        case UpdatePlan::Update:
            break;
    }
    return Outcome::Success;
}

// Sets the outcome against facts the updater cannot see itself: the simulated flash compared with
// the file's image, and the requests the device recorded.
void CheckVerdict(const SoakScenario& scenario, const SoakObservation& seen, Findings& findings) {
    const Verdict* verdict = VerdictOf(seen.outcome);
    const std::string said = verdict != nullptr ? verdict->box : "nothing";
    bool written = false;
    for (const SimRequestRecord& request : seen.requests) {
        // Counts a frame whatever the device answered, so an erase that was dropped or rejected
        // still counts as an attempt to write.
        written =
            written || request.command == BOOT_CMD_ERASE || request.command == BOOT_CMD_PROGRAM;
    }
    if (scenario.plan == UpdatePlan::VerifyOnly && written) {
        findings.Add(SoakFailure::WrongVerdict, "verify only sent an erase or program request");
    }
    switch (seen.outcome) {
        case Outcome::Success:
            // A success that the flash contradicts is wrong in any kind of run, including one with
            // hostile faults.
            if (!seen.flashMatches) {
                findings.Add(SoakFailure::WrongVerdict,
                             "Update Success, but the flash differs from the file's image at " +
                                 Hex(seen.firstMismatch));
            }
            if (scenario.plan == UpdatePlan::VerifyOnly) {
                findings.Add(SoakFailure::WrongVerdict, "Update Success in a verify only run");
            }
            break;
        case Outcome::Verified:
        case Outcome::Unchanged: {
            // Each of these two outcomes belongs to a single plan, and both claim that the flash
            // already held the file, so nothing may have been written on the way.
            const UpdatePlan own = seen.outcome == Outcome::Verified
                                       ? UpdatePlan::VerifyOnly
                                       : UpdatePlan::UpdateIfDifferent;
            if (scenario.plan != own) {
                findings.Add(SoakFailure::WrongVerdict,
                             "\"" + said + "\" in a " + PlanName(scenario.plan) + " run");
            }
            if (!seen.flashMatches) {
                findings.Add(SoakFailure::WrongVerdict,
                             "\"" + said + "\", but the flash differs from the file's image at " +
                                 Hex(seen.firstMismatch));
            }
            if (written) {
                findings.Add(SoakFailure::WrongVerdict,
                             "\"" + said + "\" after an erase or program request");
            }
            break;
        }
        case Outcome::VerificationFailed:
            if (seen.flashMatches) {
                findings.Add(SoakFailure::WrongVerdict,
                             "Verification failed, but the flash holds the file's image");
            }
            break;
        case Outcome::NoResponse:
            // Nothing to compare with the flash: CheckDeviceLog judges whether giving up was
            // justified, and the comparison below whether this run could end so at all.
            break;
        default:
            // A valid file was beside the program and a device attached: the file changed on
            // disk at most, which must change nothing.
            findings.Add(SoakFailure::WrongVerdict, "the run ended in \"" + said + "\"");
            // Skips the comparison with the deserved outcome, which would report the same wrong
            // ending a second time.
            return;
    }
    const Outcome deserved = Deserved(scenario);
    // Hostile runs may fail for good, so their outcome is held just to the checks above. The other
    // kinds must reach the deserved one: a clean update that ends in No Response is reported here
    // even if every attempt was used.
    if (scenario.kind != SoakKind::Hostile && seen.outcome != deserved) {
        const char* which =
            scenario.kind == SoakKind::Clean ? "without faults" : "that had to succeed";
        findings.Add(SoakFailure::WrongVerdict, std::string("a ") + PlanName(scenario.plan) +
                                                    " run " + which + " ended in \"" + said +
                                                    "\", not \"" + VerdictOf(deserved)->box + "\"");
    }
}

// A log line without what differs between two runs of one draw: the run's own folder, and the
// board's path, which depends on the order of the plugs on a shared bus.
std::string Comparable(std::string line, const std::string& folder) {
    // Removes each occurrence of the folder and searches on from the same place, where the rest of
    // the line has moved up. An empty folder would be found at every place without shortening the
    // line, and the loop would not end, hence the test.
    for (std::size_t at = 0;
         !folder.empty() && (at = line.find(folder, at)) != std::string::npos;) {
        line.erase(at, folder.size());
    }
    const std::string prefix = kSteps[kOpenDevice + 2].text;
    if (line.rfind(prefix, 0) != 0) return line;
    // Cuts the path out from between the prefix and the serial: "Board: P, serial S, V" becomes
    // "Board: serial S, V". The 2 skips the comma and the space; a board line without a serial
    // stays whole.
    const std::size_t serial = line.find(", serial ");
    return serial == std::string::npos ? line : prefix + line.substr(serial + 2);
}

// Times are given from the start of the run, so two runs that began at different clock values can
// be equal. The answer appears as the number of its enumerator.
std::string Frame(const SimRequestRecord& frame, const SoakObservation& seen) {
    return std::to_string(frame.timeMs - seen.startMs) + " ms: " + CommandName(frame.command) +
           " request " + std::to_string(frame.request) + " attempt " +
           std::to_string(frame.attempt) + " " + std::to_string(static_cast<int>(frame.answer));
}

std::string Line(const TimedLine& line, const SoakObservation& seen) {
    return std::to_string(line.atMs - seen.startMs) + " ms: \"" +
           Comparable(line.text, seen.folder) + "\"";
}

// The first entry of two runs' lists that differs, each shown as of its run; true when they are
// equal.
template <typename Entry, typename Show>
bool FirstDifference(const std::vector<Entry>& together, const SoakObservation& togetherSeen,
                     const std::vector<Entry>& alone, const SoakObservation& aloneSeen, Show show,
                     std::string& text) {
    // The loop goes one past the shorter list on purpose. With 3 and 5 entries, index 3 shows
    // "nothing" against the fourth entry and reports #4; with equal lengths both sides show
    // "nothing" there and the lists count as equal.
    const std::size_t common = std::min(together.size(), alone.size());
    for (std::size_t i = 0; i <= common; ++i) {
        const std::string a = i < together.size() ? show(together[i], togetherSeen) : "nothing";
        const std::string b = i < alone.size() ? show(alone[i], aloneSeen) : "nothing";
        // Compares the shown texts, so a difference in a field that show leaves out goes
        // unnoticed. Whatever has to match must be part of that text.
        if (a != b) {
            text = "#" + std::to_string(i + 1) + " ";
            text += a;
            text += " together, ";
            text += b;
            text += " alone";
            return false;
        }
    }
    return true;
}

const char* BoxOf(Outcome outcome) {
    const Verdict* verdict = VerdictOf(outcome);
    return verdict != nullptr ? verdict->box : "nothing";
}

}  // namespace

// Expects both observations to come from the same scenario and reports every difference as the
// influence of other boards. It does not judge whether either run was right; that is CheckRun's
// part.
std::vector<SoakFinding> CheckAlone(const SoakScenario& scenario, const SoakObservation& together,
                                    const SoakObservation& alone) {
    Findings findings;
    // The comma at the end keeps a serial from matching a longer one that starts with it: ",
    // serial 12," does not contain ", serial 1,".
    const std::string own = ", serial " + scenario.serial + ",";
    for (const TimedLine& line : together.log) {
        if (line.text.rfind(kSteps[kOpenDevice + 2].text, 0) == 0 &&
            line.text.find(own) == std::string::npos) {
            findings.Add(SoakFailure::OtherBoard, "opened another board: \"" + line.text + "\"");
        }
    }
    if (together.outcome != alone.outcome) {
        findings.Add(SoakFailure::OtherBoard, std::string("ended in \"") + BoxOf(together.outcome) +
                                                  "\" together with other boards, in \"" +
                                                  BoxOf(alone.outcome) + "\" alone");
    }
    std::string text;
    // Stops at the first differing line, as the later ones often differ just because of it. text
    // is written only when a difference is found, so the request check can use it again.
    if (!FirstDifference(together.log, together, alone.log, alone, Line, text)) {
        findings.Add(SoakFailure::OtherBoard, "log line " + text);
    }
    if (!FirstDifference(together.requests, together, alone.requests, alone, Frame, text)) {
        findings.Add(SoakFailure::OtherBoard, "request frame " + text);
    }
    // Where the flash first differs from the file's image, and what it holds there, stand for
    // the whole: comparing 5 MiB twice per board would cost more than the run.
    if (together.flashMatches != alone.flashMatches ||
        together.firstMismatch != alone.firstMismatch || together.flashThere != alone.flashThere ||
        together.devicePresent != alone.devicePresent ||
        together.pluggedAtMs != alone.pluggedAtMs) {
        // The text tells whether the flash matched and the device was there. When the runs differ
        // only in the first mismatch, the content at it or the plug time, both halves of the
        // message read the same.
        findings.Add(SoakFailure::OtherBoard,
                     std::string("together with other boards the flash ") +
                         (together.flashMatches ? "holds" : "differs from") +
                         " the file's image and the device is " +
                         (together.devicePresent ? "there" : "gone") + ", alone the flash " +
                         (alone.flashMatches ? "holds" : "differs from") +
                         " it and the device is " + (alone.devicePresent ? "there" : "gone"));
    }
    return findings.list;
}

// Adds up the longest time that the recorded sends can explain. The bound thus grows with the
// faults a run met, and time beyond it was spent on nothing the device's log accounts for.
std::uint32_t TimeBound(const SoakObservation& seen) {
    const std::vector<RequestSends> requests = GroupSends(seen.requests);
    // Summed in 64 bits and cut to 32 at the end, so a long run cannot wrap round to a small
    // bound.
    std::uint64_t bound = 0;
    std::uint32_t previousTimeout = 0;
    std::size_t previousSends = 0;
    for (const RequestSends& request : requests) {
        const RequestLimits limits = LimitsOf(request.command);
        const std::uint32_t quiet = previousSends > 1 ? previousTimeout : 0;
        // Each send may wait out its time-out plus one pass, and each request gets two more
        // passes. With a time-out of 1000 ms, two sends give 2 * 1120 + 240 = 2480 ms, and the
        // request after them gets another 1000 ms for the quiet wait.
        bound += quiet + request.sentAt.size() * (limits.timeoutMs + kPassMs) + 2 * kPassMs;
        previousTimeout = limits.timeoutMs;
        previousSends = request.sentAt.size();
    }
    if (!seen.devicePresent) {
        // Sends to a device that is gone leave no trace in its log: the request in flight may
        // have used all of its attempts.
        int lastStep = -1;
        for (const TimedLine& line : seen.log) {
            // Lines that are no step are passed over, so the disconnection message and the verdict
            // at the end do not hide the step that was under way.
            if (const int step = StepOf(line.text); step >= 0) lastStep = step;
        }
        // When no request was open at the last step, the attempts are 0 and the addition shrinks
        // to the previous time-out and two passes.
        const RequestLimits limits = LimitsOf(CommandAfter(lastStep));
        bound += previousTimeout +
                 static_cast<std::uint64_t>(limits.attempts) * (limits.timeoutMs + kPassMs) +
                 2 * kPassMs;
    }
    // The delays of the window's turns are part of the logged times, so they are granted in full.
    for (const std::uint32_t delay : seen.turnDelays) bound += delay;
    // A board plugged late is found at a later look, so the bound grows by the plug time, one
    // period between looks and kPlugStepMs.
    if (seen.pluggedAtMs > 0) {
        bound += seen.pluggedAtMs + CUpdateSequence::kDeviceWaitPeriodMs + kPlugStepMs;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(bound, 0xFFFFFFFF));
}

// The log check comes first because the device check needs the step it returns. Both work on an
// unfinished run too, so they come before the test for one that was given up.
std::vector<SoakFinding> CheckRun(const SoakScenario& scenario, const SoakObservation& seen) {
    Findings findings;
    const int lastStep = CheckLog(scenario, seen, findings);
    CheckDeviceLog(scenario, seen, lastStep, findings);
    if (!seen.abandoned.empty()) {
        findings.Add(SoakFailure::Hang, "given up: " + seen.abandoned);
        // A run that was given up has no ending, so the checks of report, verdict and duration
        // would only add findings that follow from the hang.
        return findings.list;
    }
    CheckReport(seen, findings);
    CheckVerdict(scenario, seen, findings);
    // Without a verdict as the last line there is no end to measure, and CheckReport has already
    // reported that.
    if (!seen.log.empty() && VerdictByLine(seen.log.back().text) != nullptr) {
        const std::uint32_t took = seen.log.back().atMs - seen.startMs;
        const std::uint32_t bound = TimeBound(seen);
        if (took > bound) {
            findings.Add(SoakFailure::Hang, "the verdict came after " + std::to_string(took) +
                                                " ms, the bound is " + std::to_string(bound) +
                                                " ms");
        }
    }
    return findings.list;
}

const char* FailureName(SoakFailure kind) {
    switch (kind) {
        case SoakFailure::WrongVerdict:
            return "wrong verdict";
        case SoakFailure::RepeatedStep:
            return "repeated step";
        case SoakFailure::Hang:
            return "hang";
        case SoakFailure::Report:
            return "report";
        case SoakFailure::OtherBoard:
            return "another board's influence";
    }
    // Reached for a value outside the listed kinds; a new kind needs a case above to get a name of
    // its own.
    return "?";
}
