// CUpdateLink against a scripted device: the requests it builds, the program chain through a
// file, retries and time-outs on a virtual clock, how answers end requests and reach the
// window, and the worker thread's start and stop.

#include "link/update_link.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>

#include "link/boot_settings.h"
#include "link/crc16.h"
#include "tests/link/fake_device.h"
#include "tests/link/hex_fixture.h"
#include "tests/link/manual_clock.h"
#include "tests/link/notify_recorder.h"

namespace {

using Records = std::vector<Bytes>;

Posted Response(std::uint8_t code, std::uint8_t byte0 = 0, std::uint8_t byte1 = 0) {
    return {WM_BOOT_RESPONSE, code, PackAnswerBytes(byte0, byte1)};
}
Posted Timeout(std::uint8_t command) {
    return {WM_BOOT_TIMEOUT, command, 0};
}

// The records of a program request's message (command, records, CRC).
Records SplitRecords(const Bytes& message) {
    Records records;
    std::size_t at = 1;
    while (at + 2 < message.size()) {
        const std::size_t size = std::size_t{message[at]} + 5;
        records.emplace_back(message.begin() + static_cast<std::ptrdiff_t>(at),
                             message.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    }
    return records;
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

    ManualClock clock;
    NotifyRecorder recorder;
    FakeDevice device;
    CUpdateLink link;  // last: destroyed before the device that its channel points to
};

TEST(UpdateLinkRequests, FramesFixedRequestsAndRefusesTheRest) {
    struct Case {
        const char* name;
        std::uint8_t command;
        std::uint16_t attempts;
        std::uint16_t timeout;
        bool queued;
        Bytes frame;
        std::uint16_t armedAttempts;
        std::uint16_t armedTimeout;
        std::int32_t progressRange;  // progress right after queuing is 0 of this
    } const cases[] = {
        {"version",
         BOOT_CMD_READ_VERSION,
         30,
         200,
         true,
         {0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04},
         30,
         200,
         30},
        {"erase", BOOT_CMD_ERASE, 3, 5000, true, {0x01, 0x02, 0x42, 0x20, 0x04}, 3, 5000, 3},
        {"silent_forced_to_one_attempt_of_10ms",
         BOOT_CMD_SILENT,
         30,
         5000,
         true,
         {0x01, 0x05, 0xA5, 0x50, 0x04},
         1,
         10,
         1},
        {"code_0_refused", 0, 3, 500, false, {}, 0, 0, 100},
        {"code_6_refused", 6, 3, 500, false, {}, 0, 0, 100},
        {"code_255_refused", 255, 3, 500, false, {}, 0, 0, 100},
        {"program_without_a_file_refused", BOOT_CMD_PROGRAM, 3, 500, false, {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ManualClock clock;
        CUpdateLink link(clock);
        std::int32_t position = -1;
        std::int32_t range = -1;
        link.GetProgress(position, range);
        EXPECT_EQ(position, 0) << c.name;
        EXPECT_EQ(range, 100) << c.name << ": before any request";

        EXPECT_EQ(link.QueueRequest(c.command, c.attempts, c.timeout), c.queued) << c.name;
        EXPECT_EQ(link.CurrentCommand(), c.command) << c.name;
        EXPECT_EQ(Bytes(link.TransmitFrame().begin(), link.TransmitFrame().end()), c.frame)
            << c.name;
        EXPECT_EQ(link.AttemptsLeft(), c.armedAttempts) << c.name;
        if (c.queued) {
            EXPECT_EQ(link.AttemptsTotal(), c.armedAttempts) << c.name;
            EXPECT_EQ(link.TimeoutMs(), c.armedTimeout) << c.name;
        }
        link.GetProgress(position, range);
        EXPECT_EQ(position, 0) << c.name;
        EXPECT_EQ(range, c.progressRange) << c.name;
    }
}

TEST(UpdateLinkRequests, CrcRequestCarriesTheImageChecksum) {
    // 256 bytes at 0x9D000000: start 0x9D000000, length 0x100 and the CRC of those bytes.
    const auto value = [](int i) { return static_cast<std::uint8_t>(i * 37 + 1); };
    const HexFixture file("crc", ImageRecords(16, 16, value));
    Bytes image(256);
    for (int i = 0; i < 256; ++i) image[static_cast<std::size_t>(i)] = value(i);
    const std::uint16_t crc = Crc16(image.data(), 256);

    Bench bench(AnswerEverything);
    ASSERT_TRUE(bench.OpenFile(file));
    ASSERT_TRUE(bench.link.QueueRequest(BOOT_CMD_READ_CRC, kCrcAttempts, kCrcTimeoutMs));
    bench.link.WorkerPass();
    const std::vector<FakeWrite> writes = bench.device.Writes();
    ASSERT_EQ(writes.size(), 1u);
    const Bytes expected = {0x04,
                            0x00,
                            0x00,
                            0x00,
                            0x9D,
                            0x00,
                            0x01,
                            0x00,
                            0x00,
                            static_cast<std::uint8_t>(crc & 0xFF),
                            static_cast<std::uint8_t>(crc >> 8)};
    EXPECT_EQ(Bytes(writes[0].message.begin(), writes[0].message.end() - 2), expected);
    EXPECT_EQ(bench.link.LocalCrc(), crc);
}

bool IsAddressRecord(const Bytes& record) {
    return record.size() > 3 && (record[3] == 0x02 || record[3] == 0x04);
}

// Runs the program chain on the test thread: the window queues the first request, the worker
// every further one; each is answered at once.
struct ChainRun {
    std::vector<Records> requests;  // records of each program request, in order
    // The same split into what came from the file and the copy of the address record in force
    // that leads a chained request (empty where there is none).
    std::vector<Records> fileRequests;
    std::vector<Bytes> copies;
    std::vector<Bytes> frames;
    std::vector<std::pair<std::int32_t, std::int32_t>> progress;  // each change, in order
    std::vector<Posted> posted;
    std::int32_t recordsRead = 0;
};

ChainRun RunProgramChain(const HexFixture& file, HexCheck check = HexCheck::Validate) {
    ChainRun run;
    Bench bench(AnswerEverything);
    EXPECT_TRUE(check == HexCheck::Validate ? bench.OpenFile(file)
                                            : bench.link.HexFile().OpenPath(file.Path(), check));
    EXPECT_TRUE(bench.link.QueueRequest(BOOT_CMD_PROGRAM, kProgramAttempts, kProgramTimeoutMs));
    for (int pass = 0; pass < 5000 && bench.recorder.All().empty(); ++pass) {
        bench.link.WorkerPass();
        std::pair<std::int32_t, std::int32_t> progress;
        bench.link.GetProgress(progress.first, progress.second);
        if (run.progress.empty() || run.progress.back() != progress)
            run.progress.push_back(progress);
    }
    Bytes inForce;
    for (const FakeWrite& write : bench.device.Writes()) {
        run.requests.push_back(SplitRecords(write.message));
        run.frames.push_back(write.frame);
        const Records& request = run.requests.back();
        // A copy leads only a chained request whose first record from the file is no address
        // record (the fixtures never repeat the address record in force).
        const bool copied = run.requests.size() > 1 && !inForce.empty() && request.size() > 1 &&
                            request[0] == inForce && !IsAddressRecord(request[1]);
        run.copies.push_back(copied ? request[0] : Bytes{});
        run.fileRequests.emplace_back(request.begin() + (copied ? 1 : 0), request.end());
        for (const Bytes& record : run.fileRequests.back()) {
            if (IsAddressRecord(record)) {
                inForce = record;
            } else if (record.size() > 3 && record[3] != 0x00) {
                inForce.clear();  // any other record but data clears the bases
            }
        }
    }
    run.posted = bench.recorder.All();
    run.recordsRead = bench.link.HexFile().RecordsRead();
    return run;
}

TEST(UpdateLinkProgram, WorkerChainsElevenRecordsPerRequestThroughTheFile) {
    // 23 lines: the address record, 21 data records, the end-of-file record.
    const HexFixture file("chain23",
                          ImageRecords(21, 16, [](int i) { return static_cast<std::uint8_t>(i); }));
    ASSERT_EQ(file.Records().size(), 23u);
    const ChainRun run = RunProgramChain(file);

    // Eleven records of the file, then ten behind a copy of the address record in force.
    ASSERT_EQ(run.requests.size(), 3u);
    EXPECT_EQ(run.fileRequests[0].size(), 11u);
    EXPECT_EQ(run.fileRequests[1].size(), 10u);
    EXPECT_EQ(run.fileRequests[2].size(), 2u);
    EXPECT_EQ(run.copies, (std::vector<Bytes>{{}, file.Records()[0], file.Records()[0]}));
    Records sent;
    for (const Records& request : run.fileRequests)
        sent.insert(sent.end(), request.begin(), request.end());
    EXPECT_EQ(sent, file.Records());
    // The window hears once, after the last answer; progress runs over the line total.
    EXPECT_EQ(run.posted, (std::vector<Posted>{Response(BOOT_CMD_PROGRAM)}));
    EXPECT_EQ(run.progress,
              (std::vector<std::pair<std::int32_t, std::int32_t>>{{11, 23}, {21, 23}, {23, 23}}));
}

TEST(UpdateLinkProgram, RequestQueuedByTheWindowStartsAtTheFirstLine) {
    // Records of 121 data bytes: eight go into the first request (the address record and
    // seven data records) and the ninth is held back for the next one.
    const HexFixture file("restart", ImageRecords(30, 121, [](int) { return std::uint8_t{0x55}; }));
    const auto firstRecords = [&](std::size_t begin, std::size_t end) {
        return Records(file.Records().begin() + static_cast<std::ptrdiff_t>(begin),
                       file.Records().begin() + static_cast<std::ptrdiff_t>(end));
    };
    // Only the first request is answered.
    Bench bench([](const FakeWrite& write) {
        return write.index == 0 ? AnswerEverything(write) : FakeReply::Silence();
    });
    ASSERT_TRUE(bench.OpenFile(file));  // leaves the file at its end
    ASSERT_TRUE(bench.link.QueueRequest(BOOT_CMD_PROGRAM, 3, 500));
    bench.link.WorkerPass();  // sent
    bench.link.WorkerPass();  // answered: the worker chains the next records and sends them
    ASSERT_EQ(bench.device.Writes().size(), 2u);
    EXPECT_EQ(SplitRecords(bench.device.Writes()[0].message), firstRecords(0, 8));
    Records chained = firstRecords(0, 1);  // the address record in force leads it
    const Records next = firstRecords(8, 15);
    chained.insert(chained.end(), next.begin(), next.end());
    EXPECT_EQ(SplitRecords(bench.device.Writes()[1].message), chained);
    EXPECT_TRUE(bench.link.RestartFilePending());

    // The window queues a program request again once the chained one has ended: it begins
    // at line one, and the record held back from the chain is not carried over.
    bench.link.ResetTransmitter();
    ASSERT_TRUE(bench.link.QueueRequest(BOOT_CMD_PROGRAM, 3, 500));
    bench.link.WorkerPass();
    ASSERT_EQ(bench.device.Writes().size(), 3u);
    EXPECT_EQ(SplitRecords(bench.device.Writes()[2].message), firstRecords(0, 8));
    EXPECT_EQ(bench.link.HexFile().RecordsRead(), 9);  // the held ninth record is read once
}

TEST(UpdateLinkProgram, LineThatIsNoRecordAddsNothingUnlessItBeginsARequest) {
    // Files that the updater refuses to open, read anyway: what the request builder does
    // with a line that is no record.
    const auto data = [](int count) {
        Records records;
        for (int i = 0; i < count; ++i) {
            records.push_back(HexRecord(0x00, static_cast<std::uint16_t>(i * 16), Bytes(16, 0x33)));
        }
        return records;
    };
    const Bytes address = HexRecord(0x04, 0, {0x1D, 0x00});
    const Bytes end = HexRecord(0x01, 0, {});
    const Bytes blank;
    const auto join = [](std::initializer_list<Records> parts) {
        Records all;
        for (const Records& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        const char* name;
        Records lines;
        std::vector<std::size_t> counts;  // records per request
        std::size_t sentLines;            // the lines, from the first, whose records were sent
    } const cases[] = {
        {"blank_line_inside_a_request",
         join({{address}, data(3), {blank}, data(9), {end}}),
         {10, 4},
         15},
        {"blank_line_where_a_request_begins",
         join({{address}, data(10), {blank}, data(3), {end}}),
         {11},
         11},
    };
    for (const Case& c : cases) {
        const HexFixture file(c.name, c.lines);
        const ChainRun run = RunProgramChain(file, HexCheck::CountOnly);
        std::vector<std::size_t> counts;
        Records sent;
        for (const Records& request : run.fileRequests) {
            counts.push_back(request.size());
            sent.insert(sent.end(), request.begin(), request.end());
        }
        Records expected;
        for (std::size_t i = 0; i < c.sentLines; ++i) {
            if (!c.lines[i].empty()) expected.push_back(c.lines[i]);
        }
        EXPECT_EQ(counts, c.counts) << c.name;
        EXPECT_EQ(sent, expected) << c.name;
        EXPECT_EQ(run.posted, (std::vector<Posted>{Response(BOOT_CMD_PROGRAM)})) << c.name;
    }
}

// The device keeps the address base that the last request it took leaves; it takes a request
// twice when the answer was lost, and a duplicated answer can pass a lost request off as
// answered. A chained request therefore begins with the address record in force (a copy, on top
// of the file's records), unless its own first record is an address record: however the device
// came by it, its records land where the file puts them.
TEST(UpdateLinkProgram, AChainedRequestBeginsWithTheAddressRecordInForce) {
    const auto data = [](int count) {
        Records records;
        for (int i = 0; i < count; ++i) {
            records.push_back(HexRecord(0x00, static_cast<std::uint16_t>(i * 16), Bytes(16, 0x5A)));
        }
        return records;
    };
    const Bytes linear = HexRecord(0x04, 0, {0x1D, 0x00});
    const Bytes nextPage = HexRecord(0x04, 0, {0x1D, 0x01});
    const Bytes segment = HexRecord(0x02, 0, {0x10, 0x00});
    const Bytes start = HexRecord(0x05, 0, {0x9D, 0x00, 0x00, 0x00});
    const Bytes end = HexRecord(0x01, 0, {});
    const auto join = [](std::initializer_list<Records> parts) {
        Records all;
        for (const Records& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        const char* name;
        Records lines;
        std::vector<Bytes> copies;  // leading each request
    } const cases[] = {
        {"one_base_for_every_request", join({{linear}, data(25), {end}}), {{}, linear, linear}},
        {"a_base_changed_part_way", join({{linear}, data(15), {nextPage}, data(10), {end}}),
         {{}, linear, nextPage}},
        {"an_address_record_beginning_a_request_needs_no_copy",
         join({{linear}, data(10), {nextPage}, data(12), {end}}), {{}, {}, nextPage}},
        {"segment_base", join({{segment}, data(12), {end}}), {{}, segment}},
        {"a_cleared_base_is_not_copied", join({{linear}, data(9), {start}, {end}, data(3)}),
         {{}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HexFixture file(c.name, c.lines);
        const ChainRun run = RunProgramChain(file, HexCheck::CountOnly);
        std::vector<Bytes> leading;
        Records sent;
        for (std::size_t i = 0; i < run.requests.size(); ++i) {
            leading.push_back(run.copies[i]);
            sent.insert(sent.end(), run.fileRequests[i].begin(), run.fileRequests[i].end());
            EXPECT_LE(run.fileRequests[i].size(), 11u);
        }
        EXPECT_EQ(leading, c.copies);
        EXPECT_EQ(sent, c.lines);
        EXPECT_EQ(run.posted, (std::vector<Posted>{Response(BOOT_CMD_PROGRAM)}));
    }
}

TEST(UpdateLinkProgram, LongRecordsAreHeldBackAndNeverOverflowTheBuffers) {
    struct Case {
        const char* name;
        int dataRecords;
        int dataLength;
        std::uint8_t fill;                // every data byte; 0x10 needs an escape each
        std::vector<std::size_t> counts;  // records per request, when fixed by the sizes
    } const cases[] = {
        {"forty_byte_records_eleven_then_ten_behind_the_copy", 40, 40, 0x10, {11, 10, 10, 10, 1}},
        {"plain_121_byte_records_seven_to_a_message", 20, 121, 0x55, {8, 7, 7}},
        {"escaped_121_byte_records", 25, 121, 0x10, {}},
        {"mixed_lengths_near_the_frame_limit", 60, 97, 0x04, {}},
    };
    for (const Case& c : cases) {
        const std::uint8_t fill = c.fill;
        const HexFixture file(
            c.name, ImageRecords(c.dataRecords, c.dataLength, [fill](int) { return fill; }));
        const ChainRun run = RunProgramChain(file);
        ASSERT_FALSE(run.requests.empty()) << c.name;

        Records sent;
        for (std::size_t i = 0; i < run.requests.size(); ++i) {
            const Records& request = run.fileRequests[i];
            EXPECT_LE(run.frames[i].size(), kTransmitBufferSize) << c.name << " request " << i;
            // Eleven records of the file, or ten behind a copy of the address record.
            const std::size_t most = run.copies[i].empty() ? 11 : 10;
            EXPECT_GE(request.size(), 1u) << c.name;
            EXPECT_LE(request.size(), most) << c.name;
            sent.insert(sent.end(), request.begin(), request.end());
            // A request that stopped short of that stopped only because the next record would
            // not have fitted into the transmit buffer.
            if (request.size() < most && i + 1 < run.requests.size()) {
                Bytes message = {BOOT_CMD_PROGRAM};
                for (const Bytes& record : run.requests[i])
                    message.insert(message.end(), record.begin(), record.end());
                const Bytes& next = run.fileRequests[i + 1].front();
                message.insert(message.end(), next.begin(), next.end());
                std::uint8_t buffer[2 * kRequestMessageSize];
                std::copy(message.begin(), message.end(), buffer);
                std::uint8_t frame[2 * kTransmitBufferSize];
                const std::uint16_t size = FrameEncoder(
                    buffer, static_cast<std::uint16_t>(message.size()), frame, sizeof frame);
                EXPECT_GT(size, kTransmitBufferSize)
                    << c.name << " request " << i << " stopped early";
            }
        }
        EXPECT_EQ(sent, file.Records()) << c.name << ": each record once, in order";
        EXPECT_EQ(run.recordsRead, static_cast<std::int32_t>(file.Records().size())) << c.name;
        EXPECT_EQ(run.posted, (std::vector<Posted>{Response(BOOT_CMD_PROGRAM)})) << c.name;
        if (!c.counts.empty()) {
            std::vector<std::size_t> counts;
            for (const Records& request : run.fileRequests) counts.push_back(request.size());
            EXPECT_EQ(counts, c.counts) << c.name;
        }
    }
}

TEST(UpdateLinkProgram, RecordThatFillsTheFrameToItsLastByteFitsOnlyWithoutCrcEscapes) {
    struct Case {
        const char* name;
        bool crcNeedsEscape;
        std::size_t firstRequestRecords;
    } const cases[] = {
        {"crc_without_escapes_gives_a_1000_byte_frame", false, 9},
        {"crc_needing_an_escape_holds_the_record_back", true, 8},
    };
    for (const Case& c : cases) {
        Records records = {HexRecord(0x04, 0, {0x1D, 0x00})};
        std::uint16_t offset = 0;
        for (int i = 0; i < 7; ++i, offset += 121)
            records.push_back(HexRecord(0x00, offset, Bytes(121, 0x55)));
        Bytes message = {BOOT_CMD_PROGRAM};
        for (const Bytes& record : records)
            message.insert(message.end(), record.begin(), record.end());
        // A ninth record whose escaped bytes bring the message to 996 frame bytes: with SOH,
        // EOT and two CRC bytes that need no escape, exactly 1000.
        Bytes ninth;
        for (std::size_t length = 60; length <= 121 && ninth.empty(); ++length) {
            for (int first = 0x20; first < 0x80 && ninth.empty(); ++first) {
                Bytes data(length, 0x55);
                data[0] = static_cast<std::uint8_t>(first);
                const Bytes record = HexRecord(0x00, offset, data);
                if (EscapedSize(message.data(), message.size()) +
                        EscapedSize(record.data(), record.size()) !=
                    996) {
                    continue;
                }
                Bytes full = message;
                full.insert(full.end(), record.begin(), record.end());
                const std::uint16_t crc =
                    Crc16(full.data(), static_cast<std::uint32_t>(full.size()));
                if ((NeedsEscape(static_cast<std::uint8_t>(crc)) ||
                     NeedsEscape(static_cast<std::uint8_t>(crc >> 8))) == c.crcNeedsEscape)
                    ninth = record;
            }
        }
        ASSERT_FALSE(ninth.empty()) << c.name;
        records.push_back(ninth);
        offset = static_cast<std::uint16_t>(offset + ninth[0]);
        for (int i = 0; i < 3; ++i, offset += 121)
            records.push_back(HexRecord(0x00, offset, Bytes(121, 0x55)));
        records.push_back(HexRecord(0x01, 0, {}));

        const HexFixture file(c.name, records);
        const ChainRun run = RunProgramChain(file);
        ASSERT_FALSE(run.requests.empty()) << c.name;
        EXPECT_EQ(run.requests[0].size(), c.firstRequestRecords) << c.name;
        EXPECT_LE(run.frames[0].size(), kTransmitBufferSize) << c.name;
        if (!c.crcNeedsEscape) {
            EXPECT_EQ(run.frames[0].size(), kTransmitBufferSize) << c.name;
        }
        Records sent;
        for (const Records& request : run.fileRequests)
            sent.insert(sent.end(), request.begin(), request.end());
        EXPECT_EQ(sent, records) << c.name;
    }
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
        int flaggedPass = -1;
        std::uint32_t flaggedMs = 0;
        int postedPass = -1;
        const int maxPasses = c.attempts * (c.timeout / 100 + 3) + 10;
        for (int pass = 0; pass < maxPasses && postedPass < 0; ++pass) {
            bench.link.WorkerPass();
            if (bench.link.NoResponsePending() && flaggedPass < 0) {
                flaggedPass = pass;
                flaggedMs = bench.clock.NowMs();
            }
            if (!bench.recorder.All().empty()) postedPass = pass;
        }
        const std::vector<FakeWrite> writes = bench.device.Writes();
        ASSERT_EQ(writes.size(), c.attempts) << c.name;
        for (std::size_t i = 1; i < writes.size(); ++i) {
            const std::uint32_t gap = writes[i].timeMs - writes[i - 1].timeMs;
            EXPECT_GT(gap, c.timeout) << c.name << " send " << i;
            EXPECT_LE(gap, c.timeout + kSilentPassMs) << c.name << " send " << i;
        }
        // The last send gets its time-out too: flagged once it has gone unanswered for longer
        // than the time-out, reported by the pass after.
        ASSERT_GE(flaggedPass, 0) << c.name;
        const std::uint32_t sinceLastSend = flaggedMs - writes.back().timeMs;
        EXPECT_GT(sinceLastSend, c.timeout) << c.name;
        EXPECT_LE(sinceLastSend, c.timeout + kSilentPassMs + 1) << c.name;
        EXPECT_EQ(postedPass, flaggedPass + 1) << c.name;
        EXPECT_EQ(bench.recorder.All(), std::vector<Posted>{Timeout(c.command)}) << c.name;
        EXPECT_EQ(bench.link.State(), CUpdateLink::TransmitterState::Idle) << c.name;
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
        std::vector<Posted> posted;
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
        {"device_gone_runs_out_of_attempts",
         BOOT_CMD_READ_VERSION,
         3,
         200,
         {FakeReply::Gone()},
         {Timeout(1)},
         3,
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
        while (bench.clock.NowMs() - start < budgetMs) bench.link.WorkerPass();
        EXPECT_EQ(bench.recorder.All(), c.posted) << c.name;
        EXPECT_EQ(bench.device.Writes().size(), c.writes) << c.name;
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
        ASSERT_EQ(bench.recorder.All(), std::vector<Posted>{Response(BOOT_CMD_ERASE)});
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
        EXPECT_EQ(bench.recorder.All(),
                  (std::vector<Posted>{Response(BOOT_CMD_ERASE), Response(BOOT_CMD_ERASE, 0x77)}));
    }
}

// The last program answer, sent twice by the device: the window hears of the program phase
// once, the chain never runs again, and the CRC request that the window queues meanwhile gets
// its own answer.
TEST(UpdateLinkProgram, ADuplicateOfTheLastProgramAnswerChainsNothing) {
    const HexFixture file("duplicate",
                          ImageRecords(21, 16, [](int i) { return static_cast<std::uint8_t>(i); }));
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
    ASSERT_EQ(bench.recorder.All(), std::vector<Posted>{Response(BOOT_CMD_PROGRAM)});
    ASSERT_TRUE(bench.link.QueueRequest(BOOT_CMD_READ_CRC, kCrcAttempts, kCrcTimeoutMs));
    for (int pass = 0; pass < 100 && bench.recorder.All().size() < 2; ++pass) {
        bench.link.WorkerPass();
    }
    const std::vector<Posted> posted = bench.recorder.All();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].wParam, BOOT_CMD_READ_CRC);
    std::vector<std::uint8_t> commands;
    for (const FakeWrite& write : bench.device.Writes()) commands.push_back(write.message.at(0));
    EXPECT_EQ(commands, (std::vector<std::uint8_t>{3, 3, 3, 4}));
}

TEST(UpdateLinkThread, WholeUpdateOnTheWorkerThreadThenStop) {
    const HexFixture file(
        "thread", ImageRecords(21, 16, [](int i) { return static_cast<std::uint8_t>(i * 3); }));
    ManualClock clock;
    NotifyRecorder window;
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
        const std::optional<Posted> crc = window.WaitFor(3);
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
    ManualClock clock;
    NotifyRecorder first;
    NotifyRecorder second;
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
