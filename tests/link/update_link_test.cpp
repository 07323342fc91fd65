// CUpdateLink against a scripted device: the requests it builds, the program chain through a
// file, retries and time-outs on a virtual clock, how answers end requests and reach the
// window, and the worker thread's start and stop.

#include "link/update_link.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "checksum/crc16.h"
#include "link/boot_settings.h"
#include "sim/virtual_clock.h"
#include "tests/link/fake_device.h"
#include "tests/link/hex_fixture.h"
#include "tests/support/notify_recorder.h"

namespace {

NotifyMessage Response(std::uint8_t code, std::uint8_t byte0 = 0, std::uint8_t byte1 = 0) {
    return {WM_BOOT_RESPONSE, code, PackAnswerBytes(byte0, byte1)};
}
NotifyMessage Timeout(std::uint8_t command) {
    return {WM_BOOT_TIMEOUT, command, kTimeoutNoAnswer};
}
NotifyMessage Gone(std::uint8_t command) {
    return {WM_BOOT_TIMEOUT, command, kTimeoutDeviceGone};
}

// Answers every request with its own command code; the CRC request gets back the CRC that it
// carries, as a device holding exactly the file would answer.
FakeReply AnswerEverything(const FakeWrite& write) {
    const std::uint8_t command = write.message.at(0);
    switch (command) {
        case BOOT_CMD_READ_VERSION:
            return FakeReply::Answer(BuildFrame({command, 1, 4}));
        case BOOT_CMD_READ_CRC:
            return FakeReply::Answer(
                BuildFrame({command, write.message.at(9), write.message.at(10)}));
        default:
            return FakeReply::Answer(BuildFrame({command}));
    }
}

// A link with a scripted device plugged in and a recorder as its window.
struct Bench {
    explicit Bench(FakeDevice::Script script, std::uint32_t startMs = 0)
        : clock(startMs), device(clock, std::move(script)), link(clock) {
        EXPECT_EQ(link.OpenDevice(kBootVendorId, kBootProductId, nullptr), 1);
        link.SetNotifyTarget(&recorder);
    }
    bool OpenFile(const HexFixture& file) {
        link.HexFile().SetDirectory(file.Directory());
        return link.OpenHexFile();
    }
    // Worker passes on the test thread until something is posted, or maxPasses.
    void RunUntilPosted(int maxPasses) {
        for (int i = 0; i < maxPasses && recorder.All().empty(); ++i) link.WorkerPass();
    }

    VirtualClock clock;
    CNotifyRecorder recorder;
    FakeDevice device;
    CUpdateLink link;  // last: destroyed before the device that its channel points to
};

// What QueueRequest arms: the attempts and time-out asked for (BOOT_CMD_SILENT: one of 10 ms),
// or nothing for a request that cannot be built. The frames themselves are the request
// builder's (request_builder_test.cpp).
TEST(UpdateLinkRequests, ArmsTheAttemptsOfEachRequestItCouldBuild) {
    struct Case {
        const char* name;
        std::uint8_t command;
        std::uint16_t attempts;
        bool queued;
        std::size_t sends;           // to a silent device, until it gives up
        std::int32_t progressRange;  // progress right after queuing is 0 of this
    } const cases[] = {
        {.name = "version",
         .command = 1,
         .attempts = 30,
         .queued = true,
         .sends = 30,
         .progressRange = 30},
        {.name = "erase",
         .command = 2,
         .attempts = 3,
         .queued = true,
         .sends = 3,
         .progressRange = 3},
        {.name = "silent_forced_to_one_attempt",
         .command = 5,
         .attempts = 30,
         .queued = true,
         .sends = 1,
         .progressRange = 1},
        {.name = "code_6_refused",
         .command = 6,
         .attempts = 3,
         .queued = false,
         .sends = 0,
         .progressRange = 100},
        {.name = "program_without_a_file_refused",
         .command = 3,
         .attempts = 3,
         .queued = false,
         .sends = 0,
         .progressRange = 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench([](const FakeWrite&) { return FakeReply::Silence(); });
        std::int32_t position = -1;
        std::int32_t range = -1;
        bench.link.GetProgress(position, range);
        EXPECT_EQ(position, 0);
        EXPECT_EQ(range, 100) << "before any request";

        EXPECT_EQ(bench.link.QueueRequest(c.command, c.attempts, 200), c.queued);
        EXPECT_EQ(bench.link.CurrentCommand(), c.command);
        bench.link.GetProgress(position, range);
        EXPECT_EQ(position, 0);
        EXPECT_EQ(range, c.progressRange);
        for (int pass = 0; pass < 100; ++pass) bench.link.WorkerPass();
        EXPECT_EQ(bench.device.Writes().size(), c.sends);
    }
}

// Runs the program chain on the test thread: the window queues the first request, the worker
// every further one; each is answered at once.
struct ChainRun : ProgramChain {
    std::vector<Bytes> frames;
    std::vector<std::pair<std::int32_t, std::int32_t>> progress;  // each change, in order
    std::vector<NotifyMessage> posted;
    std::int32_t recordsRead = 0;
};

ChainRun RunProgramChain(const HexFixture& file) {
    ChainRun run;
    Bench bench(AnswerEverything);
    EXPECT_TRUE(bench.OpenFile(file));
    EXPECT_TRUE(bench.link.QueueRequest(BOOT_CMD_PROGRAM, kProgramAttempts, kProgramTimeoutMs));
    for (int pass = 0; pass < 5000 && bench.recorder.All().empty(); ++pass) {
        bench.link.WorkerPass();
        std::pair<std::int32_t, std::int32_t> progress;
        bench.link.GetProgress(progress.first, progress.second);
        if (run.progress.empty() || run.progress.back() != progress)
            run.progress.push_back(progress);
    }
    for (const FakeWrite& write : bench.device.Writes()) {
        // The message as written carries its CRC behind the records.
        run.Add(std::span(write.message).first(write.message.size() - 2));
        run.frames.push_back(write.frame);
    }
    run.posted = bench.recorder.All();
    run.recordsRead = bench.link.HexFile().RecordsRead();
    return run;
}

TEST(UpdateLinkProgram, WorkerChainsElevenRecordsPerRequestThroughTheFile) {
    // 23 lines: the address record, 21 data records, the end-of-file record.
    const HexFixture file(ImageRecords(21, 16, [](int i) { return static_cast<std::uint8_t>(i); }));
    ASSERT_EQ(file.Records().size(), 23u);
    const ChainRun run = RunProgramChain(file);

    // Eleven records a request; the end-of-file record begins the third.
    EXPECT_EQ(run.Counts(), (std::vector<std::size_t>{11, 11, 1}));
    EXPECT_EQ(run.Sent(), file.Records());
    // The window hears once, after the last answer; progress runs over the line total.
    EXPECT_EQ(run.posted, (std::vector<NotifyMessage>{Response(BOOT_CMD_PROGRAM)}));
    EXPECT_EQ(run.progress,
              (std::vector<std::pair<std::int32_t, std::int32_t>>{{11, 23}, {22, 23}, {23, 23}}));
}

TEST(UpdateLinkWorker, SilentDeviceGetsEverySendThenOneTimeout) {
    struct Case {
        const char* name;
        std::uint8_t command;
        std::uint16_t attempts;
        std::uint16_t timeout;
        std::uint32_t startMs;
    } const cases[] = {
        {"erase_3x500", BOOT_CMD_ERASE, 3, 500, 1000},
        {"version_30x200", BOOT_CMD_READ_VERSION, 30, 200, 0},
        {"crc_3x5000", BOOT_CMD_READ_CRC, 3, 5000, 0},
        {"erase_3x500_across_the_clock_wrap", BOOT_CMD_ERASE, 3, 500, 0xFFFFFFFFu - 700},
        {"version_30x200_across_the_clock_wrap", BOOT_CMD_READ_VERSION, 30, 200,
         0xFFFFFFFFu - 2000},
        {"elapsed_equal_to_the_timeout_is_not_enough", BOOT_CMD_ERASE, 3, 202, 0},
        {"timeout_ending_exactly_at_the_wrap", BOOT_CMD_ERASE, 3, 500, 0xFFFFFFFFu - 100 - 500},
    };
    constexpr std::uint32_t kSilentPassMs = 100 + CUpdateLink::kPassSleepMs;
    for (const Case& c : cases) {
        Bench bench([](const FakeWrite&) { return FakeReply::Silence(); }, c.startMs);
        ASSERT_TRUE(bench.link.QueueRequest(c.command, c.attempts, c.timeout));
        int postedPass = -1;
        std::uint32_t postedMs = 0;
        const int maxPasses = c.attempts * (c.timeout / 100 + 3) + 10;
        for (int pass = 0; pass < maxPasses && postedPass < 0; ++pass) {
            bench.link.WorkerPass();
            if (!bench.recorder.All().empty()) {
                postedPass = pass;
                postedMs = bench.clock.NowMs();
            }
        }
        const std::vector<FakeWrite> writes = bench.device.Writes();
        ASSERT_EQ(writes.size(), c.attempts) << c.name;
        for (std::size_t i = 1; i < writes.size(); ++i) {
            const std::uint32_t gap = writes[i].timeMs - writes[i - 1].timeMs;
            EXPECT_GT(gap, c.timeout) << c.name << " send " << i;
            EXPECT_LE(gap, c.timeout + kSilentPassMs) << c.name << " send " << i;
        }
        // The last send gets its time-out too: the failure is flagged once it has gone
        // unanswered for longer than the time-out, and reported by the pass after.
        ASSERT_GE(postedPass, 0) << c.name;
        const std::uint32_t sinceLastSend = postedMs - writes.back().timeMs;
        EXPECT_GT(sinceLastSend, c.timeout) << c.name;
        EXPECT_LE(sinceLastSend, c.timeout + 2 * kSilentPassMs + 1) << c.name;
        EXPECT_EQ(bench.recorder.All(), std::vector<NotifyMessage>{Timeout(c.command)}) << c.name;
    }
}

TEST(UpdateLinkWorker, EachRequestEndsInExactlyOneOutcome) {
    const Bytes version = BuildFrame({BOOT_CMD_READ_VERSION, 1, 4});
    Bytes badCrc = version;
    badCrc[badCrc.size() - 2] ^= 0x5A;
    const auto concat = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // 60 bytes of noise put the DLE in front of the payload's 0x10 last in the first report,
    // so the escaped byte begins the second.
    const Bytes noiseUpToDle(60, 0x22);
    struct Case {
        const char* name;
        std::uint8_t command;
        std::uint16_t attempts;
        std::uint16_t timeout;
        std::vector<FakeReply> replies;  // by write; silence after the last
        std::vector<NotifyMessage> posted;
        std::size_t writes;
        std::pair<std::int32_t, std::int32_t> progress;
    } const cases[] = {
        {"answered_within_the_first_wait",
         BOOT_CMD_READ_VERSION,
         30,
         200,
         {FakeReply::Answer(version)},
         {Response(1, 1, 4)},
         1,
         {30, 30}},
        {"answer_after_noise_split_right_after_a_dle",
         BOOT_CMD_READ_VERSION,
         30,
         200,
         {FakeReply::Answer(concat(noiseUpToDle, BuildFrame({1, 0x10, 0x02})))},
         {Response(1, 0x10, 0x02)},
         1,
         {30, 30}},
        {"answer_to_the_first_send_arriving_after_the_second",
         BOOT_CMD_ERASE,
         3,
         500,
         {FakeReply::Answer(BuildFrame({BOOT_CMD_ERASE}), 550)},
         {Response(BOOT_CMD_ERASE)},
         2,
         {3, 3}},
        {"answer_to_the_last_send_within_its_timeout",
         BOOT_CMD_ERASE,
         3,
         500,
         {FakeReply::Silence(), FakeReply::Silence(),
          FakeReply::Answer(BuildFrame({BOOT_CMD_ERASE}), 450)},
         {Response(BOOT_CMD_ERASE)},
         3,
         {3, 3}},
        {"late_answer_cancels_the_flagged_failure",
         BOOT_CMD_ERASE,
         1,
         500,
         {FakeReply::Answer(BuildFrame({BOOT_CMD_ERASE}), 550)},
         {Response(BOOT_CMD_ERASE)},
         1,
         {1, 1}},
        {"bad_crc_then_answer_to_the_resend",
         BOOT_CMD_READ_VERSION,
         30,
         200,
         {FakeReply::Answer(badCrc), FakeReply::Answer(version)},
         {Response(1, 1, 4)},
         2,
         {30, 30}},
        {"no_command_code_7_is_ignored",
         BOOT_CMD_READ_VERSION,
         2,
         200,
         {FakeReply::Answer(BuildFrame({0x07, 1, 4}))},
         {Timeout(1)},
         2,
         {2, 2}},
        {"no_command_code_0_is_ignored",
         BOOT_CMD_READ_CRC,
         2,
         200,
         {FakeReply::Answer(BuildFrame({0x00, 1, 4}))},
         {Timeout(BOOT_CMD_READ_CRC)},
         2,
         {2, 2}},
        {"answer_in_the_report_after_a_bad_code",
         BOOT_CMD_READ_VERSION,
         2,
         200,
         {FakeReply::Answer(concat(BuildFrame({0xFF}), version), 0, {BuildFrame({0xFF}).size()})},
         {Response(1, 1, 4)},
         1,
         {2, 2}},
        // Only an answer to the request in flight ends it; any other frame is dropped like one
        // with a bad CRC, and the retries go on.
        {"answer_with_another_commands_code_is_dropped",
         BOOT_CMD_ERASE,
         3,
         500,
         {FakeReply::Answer(BuildFrame({BOOT_CMD_READ_VERSION, 7, 8}))},
         {Timeout(BOOT_CMD_ERASE)},
         3,
         {3, 3}},
        {"code_5_while_a_command_is_in_flight_is_dropped",
         BOOT_CMD_READ_VERSION,
         2,
         200,
         {FakeReply::Answer(BuildFrame({BOOT_CMD_SILENT}))},
         {Timeout(BOOT_CMD_READ_VERSION)},
         2,
         {2, 2}},
        {"other_code_then_the_answer_to_the_resend",
         BOOT_CMD_READ_CRC,
         3,
         500,
         {FakeReply::Answer(BuildFrame({BOOT_CMD_PROGRAM})),
          FakeReply::Answer(BuildFrame({BOOT_CMD_READ_CRC, 0x34, 0x12}))},
         {Response(BOOT_CMD_READ_CRC, 0x34, 0x12)},
         2,
         {3, 3}},
        {"frame_after_the_answer_is_dropped",
         BOOT_CMD_READ_VERSION,
         30,
         200,
         {FakeReply::Answer(concat(version, BuildFrame({1, 9, 9})), 0, {version.size()})},
         {Response(1, 1, 4)},
         1,
         {30, 30}},
        // The version and the CRC are read from the first two payload bytes: an answer without
        // them is no answer, and the retries go on.
        {"version_answer_without_two_payload_bytes_is_dropped",
         BOOT_CMD_READ_VERSION,
         3,
         200,
         {FakeReply::Answer(BuildFrame({1, 0x33}))},
         {Timeout(BOOT_CMD_READ_VERSION)},
         3,
         {3, 3}},
        {"crc_answer_without_its_crc_then_the_answer_to_the_resend",
         BOOT_CMD_READ_CRC,
         3,
         500,
         {FakeReply::Answer(BuildFrame({BOOT_CMD_READ_CRC})),
          FakeReply::Answer(BuildFrame({BOOT_CMD_READ_CRC, 0x34, 0x12}))},
         {Response(BOOT_CMD_READ_CRC, 0x34, 0x12)},
         2,
         {3, 3}},
        {"longer_payload_is_fine",
         BOOT_CMD_READ_VERSION,
         30,
         200,
         {FakeReply::Answer(BuildFrame({1, 2, 3, 4, 5}))},
         {Response(1, 2, 3)},
         1,
         {30, 30}},
        {"silent_command_answered_reports_nothing",
         BOOT_CMD_SILENT,
         30,
         5000,
         {FakeReply::Answer(BuildFrame({BOOT_CMD_SILENT}))},
         {},
         1,
         {1, 1}},
        {"silent_command_unanswered_reports_nothing", BOOT_CMD_SILENT, 30, 5000, {}, {}, 1, {1, 1}},
        // The system says the device is gone: the request ends at once, not after its attempts.
        {"device_gone_at_the_send_ends_the_request_at_once",
         BOOT_CMD_READ_VERSION,
         3,
         200,
         {FakeReply::Gone()},
         {Gone(1)},
         1,
         {3, 3}},
        {"device_gone_while_the_answer_is_awaited",
         BOOT_CMD_ERASE,
         3,
         5000,
         {FakeReply::Silence(), FakeReply::Gone(700)},
         {Gone(BOOT_CMD_ERASE)},
         2,
         {3, 3}},
    };
    for (const Case& c : cases) {
        const std::vector<FakeReply> replies = c.replies;
        Bench bench([replies](const FakeWrite& write) {
            return write.index < replies.size() ? replies[write.index] : FakeReply::Silence();
        });
        ASSERT_TRUE(bench.link.QueueRequest(c.command, c.attempts, c.timeout)) << c.name;
        // Long enough for every attempt to run out, however the replies come.
        const std::uint32_t start = bench.clock.NowMs();
        const std::uint32_t budgetMs = c.attempts * (c.timeout + 250u) + 500;
        std::uint32_t postedMs = 0;
        while (bench.clock.NowMs() - start < budgetMs) {
            bench.link.WorkerPass();
            if (postedMs == 0 && !bench.recorder.All().empty()) postedMs = bench.clock.NowMs();
        }
        EXPECT_EQ(bench.recorder.All(), c.posted) << c.name;
        EXPECT_EQ(bench.device.Writes().size(), c.writes) << c.name;
        if (const std::optional<std::uint32_t> goneMs = bench.device.GoneAtMs()) {
            // Reported by the pass that learnt it, not after the request's time-outs.
            EXPECT_LE(postedMs - *goneMs, 100u + CUpdateLink::kPassSleepMs) << c.name;
        }
        std::pair<std::int32_t, std::int32_t> progress;
        bench.link.GetProgress(progress.first, progress.second);
        EXPECT_EQ(progress, c.progress) << c.name;
    }
}

// A device that answers late answers the resend too. After a request that needed more than one
// send is answered, the worker keeps quiet for one time-out before it sends the next request,
// and drops what arrives meanwhile, so that the second answer cannot end the next request of
// the same command. A request answered at its first send costs nothing.
TEST(UpdateLinkWorker, AnAnswerAfterAResendIsFollowedByOneQuietTimeout) {
    struct Case {
        const char* name;
        std::uint32_t firstAnswerDelayMs;  // to the first send
        bool resent;
    } const cases[] = {
        {"answered_after_the_resend", 550, true},
        {"answered_at_the_first_send", 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t delay = c.firstAnswerDelayMs;
        const std::size_t next = c.resent ? 2 : 1;  // the index of the next request's write
        Bench bench([delay, next](const FakeWrite& write) {
            if (write.index == 0) return FakeReply::Answer(BuildFrame({BOOT_CMD_ERASE}), delay);
            if (write.index < next) {  // the resend, answered as promptly as the device can
                return FakeReply::Answer(BuildFrame({BOOT_CMD_ERASE}), 50);
            }
            // The next request, told apart by its payload.
            return FakeReply::Answer(BuildFrame({BOOT_CMD_ERASE, 0x77}), 20);
        });
        ASSERT_TRUE(bench.link.QueueRequest(BOOT_CMD_ERASE, 3, 500));
        bench.RunUntilPosted(100);
        ASSERT_EQ(bench.recorder.All(), std::vector<NotifyMessage>{Response(BOOT_CMD_ERASE)});
        const std::uint32_t answeredMs = bench.clock.NowMs();
        const std::size_t sends = bench.device.Writes().size();
        EXPECT_EQ(sends, c.resent ? 2u : 1u);

        // The window queues the next request of the same command at once.
        ASSERT_TRUE(bench.link.QueueRequest(BOOT_CMD_ERASE, 3, 500));
        for (int pass = 0; pass < 100 && bench.recorder.All().size() < 2; ++pass) {
            bench.link.WorkerPass();
        }
        const std::vector<FakeWrite> writes = bench.device.Writes();
        ASSERT_EQ(writes.size(), sends + 1);
        if (c.resent) {
            EXPECT_GT(writes.back().timeMs - answeredMs, 500u) << "sent inside the quiet time";
        } else {
            // Sent by the next pass, as any request is.
            EXPECT_LE(writes.back().timeMs - answeredMs, 100u + CUpdateLink::kPassSleepMs)
                << "a first-send answer costs nothing";
        }
        EXPECT_EQ(
            bench.recorder.All(),
            (std::vector<NotifyMessage>{Response(BOOT_CMD_ERASE), Response(BOOT_CMD_ERASE, 0x77)}));
    }
}

// The last program answer, sent twice by the device: the window hears of the program phase
// once, the chain never runs again, and the CRC request that the window queues meanwhile gets
// its own answer.
TEST(UpdateLinkProgram, ADuplicateOfTheLastProgramAnswerChainsNothing) {
    const HexFixture file(ImageRecords(21, 16, [](int i) { return static_cast<std::uint8_t>(i); }));
    Bench bench([](const FakeWrite& write) {
        FakeReply reply = AnswerEverything(write);
        if (write.message.at(0) == BOOT_CMD_PROGRAM && write.index == 2) {
            const Bytes frame = reply.bytes;
            reply.bytes.insert(reply.bytes.end(), frame.begin(), frame.end());
            reply.cuts = {frame.size()};  // the copy comes in a report of its own
        }
        return reply;
    });
    ASSERT_TRUE(bench.OpenFile(file));
    ASSERT_TRUE(bench.link.QueueRequest(BOOT_CMD_PROGRAM, kProgramAttempts, kProgramTimeoutMs));
    bench.RunUntilPosted(100);
    ASSERT_EQ(bench.recorder.All(), std::vector<NotifyMessage>{Response(BOOT_CMD_PROGRAM)});
    ASSERT_TRUE(bench.link.QueueRequest(BOOT_CMD_READ_CRC, kCrcAttempts, kCrcTimeoutMs));
    for (int pass = 0; pass < 100 && bench.recorder.All().size() < 2; ++pass) {
        bench.link.WorkerPass();
    }
    const std::vector<NotifyMessage> posted = bench.recorder.All();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].wParam, BOOT_CMD_READ_CRC);
    std::vector<std::uint8_t> commands;
    for (const FakeWrite& write : bench.device.Writes()) commands.push_back(write.message.at(0));
    EXPECT_EQ(commands, (std::vector<std::uint8_t>{3, 3, 3, 4}));
}

// A report that begins with a lone EOT after each answer: the answer already taken must not
// count again, as the answer to the next request, which the device has not even seen yet. So
// each request goes out only once the device has answered the one before it.
TEST(UpdateLinkProgram, AStrayEotAfterEachAnswerAnswersNothing) {
    const HexFixture file(ImageRecords(21, 16, [](int i) { return static_cast<std::uint8_t>(i); }));
    constexpr std::uint32_t kAnswerMs = 30;
    Bench bench([](const FakeWrite& write) {
        FakeReply reply = AnswerEverything(write);
        reply.cuts = {reply.bytes.size()};  // the EOT comes in a report of its own
        reply.bytes.push_back(0x04);
        reply.delayMs = kAnswerMs;
        return reply;
    });
    ASSERT_TRUE(bench.OpenFile(file));
    ASSERT_TRUE(bench.link.QueueRequest(BOOT_CMD_PROGRAM, kProgramAttempts, kProgramTimeoutMs));
    bench.RunUntilPosted(200);
    EXPECT_EQ(bench.recorder.All(), std::vector<NotifyMessage>{Response(BOOT_CMD_PROGRAM)});
    const std::vector<FakeWrite> writes = bench.device.Writes();
    ASSERT_EQ(writes.size(), 3u);
    for (std::size_t i = 1; i < writes.size(); ++i) {
        EXPECT_GE(writes[i].timeMs - writes[i - 1].timeMs, kAnswerMs) << "request " << i + 1;
    }
}

TEST(UpdateLinkThread, WholeUpdateOnTheWorkerThreadThenStop) {
    const HexFixture file(
        ImageRecords(21, 16, [](int i) { return static_cast<std::uint8_t>(i * 3); }));
    VirtualClock clock;
    clock.RecordLongSleeps();
    CNotifyRecorder window;
    FakeDevice device(clock, AnswerEverything);
    {
        CUpdateLink link(clock);
        link.HexFile().SetDirectory(file.Directory());
        ASSERT_TRUE(link.OpenHexFile());
        ASSERT_EQ(link.OpenDevice(kBootVendorId, kBootProductId, nullptr), 1);
        link.StopWorker();  // no worker yet: returns at once
        EXPECT_TRUE(clock.LongSleeps().empty());
        link.StartWorker(&window);

        // The test thread plays the window: each step is queued on the previous answer.
        link.QueueRequest(BOOT_CMD_READ_VERSION, kVersionAttempts, kVersionTimeoutMs);
        EXPECT_EQ(window.WaitFor(0), Response(BOOT_CMD_READ_VERSION, 1, 4));
        link.QueueRequest(BOOT_CMD_ERASE, kEraseAttempts, kEraseTimeoutMs);
        EXPECT_EQ(window.WaitFor(1), Response(BOOT_CMD_ERASE));
        link.QueueRequest(BOOT_CMD_PROGRAM, kProgramAttempts, kProgramTimeoutMs);
        EXPECT_EQ(window.WaitFor(2), Response(BOOT_CMD_PROGRAM));
        link.QueueRequest(BOOT_CMD_READ_CRC, kCrcAttempts, kCrcTimeoutMs);
        const std::optional<NotifyMessage> crc = window.WaitFor(3);
        ASSERT_TRUE(crc.has_value());
        EXPECT_EQ(crc->wParam, BOOT_CMD_READ_CRC);
        EXPECT_EQ(AnswerByte(crc->lParam, 0) | (AnswerByte(crc->lParam, 1) << 8), link.LocalCrc());

        link.StopWorker();
        EXPECT_FALSE(link.IsWorkerRunning());
        EXPECT_TRUE(link.WorkerExited());
        // One wait of 1000 ms on the stopping thread, then the join.
        const auto sleeps = clock.LongSleeps();
        ASSERT_EQ(sleeps.size(), 1u);
        EXPECT_EQ(sleeps[0].first, std::this_thread::get_id());
        EXPECT_EQ(sleeps[0].second, CUpdateLink::kStopWaitMs);
        link.StopWorker();
        EXPECT_EQ(clock.LongSleeps().size(), 1u);
    }
    EXPECT_EQ(window.All().size(), 4u);
    std::vector<std::uint8_t> commands;
    for (const FakeWrite& write : device.Writes()) commands.push_back(write.message.at(0));
    EXPECT_EQ(commands, (std::vector<std::uint8_t>{1, 2, 3, 3, 3, 4}));
    const auto readers = device.ReaderThreads();
    ASSERT_EQ(readers.size(), 1u);
    EXPECT_NE(readers[0], std::this_thread::get_id());
}

TEST(UpdateLinkThread, SecondStartOnlyChangesTheWindowAndARestartGetsAFreshWorker) {
    VirtualClock clock;
    CNotifyRecorder first;
    CNotifyRecorder second;
    FakeDevice device(clock, AnswerEverything);
    CUpdateLink link(clock);
    ASSERT_EQ(link.OpenDevice(kBootVendorId, kBootProductId, nullptr), 1);

    link.StartWorker(&first);
    link.StartWorker(&second);
    link.QueueRequest(BOOT_CMD_READ_VERSION, 30, 200);
    EXPECT_EQ(second.WaitFor(0), Response(1, 1, 4));
    EXPECT_EQ(device.ReaderThreads().size(), 1u);  // one worker served both starts
    link.StopWorker();
    EXPECT_TRUE(first.All().empty());
    EXPECT_TRUE(link.WorkerExited());

    link.StartWorker(&first);
    EXPECT_TRUE(link.IsWorkerRunning());
    link.QueueRequest(BOOT_CMD_ERASE, 3, 5000);
    EXPECT_EQ(first.WaitFor(0), Response(BOOT_CMD_ERASE));
    link.StopWorker();
    EXPECT_FALSE(link.IsWorkerRunning());
    EXPECT_EQ(second.All().size(), 1u);
}

}  // namespace
