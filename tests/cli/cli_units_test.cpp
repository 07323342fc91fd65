// The terminal tool's parts on their own: its command line and its JSON Lines form.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/cli/json_report.h"
#include "sim/virtual_clock.h"
#include "tests/support/flat_json.h"

namespace {

// Checks the command-line parser and the JSON Lines report in-process, without starting the tool.
// The parser test walks a table of argument lists and compares the parsed options with a row's
// expectation, or looks for a fragment of the error text where the row expects a refusal. The
// report tests check quoting, outcome names and the events of a scripted run. That run writes to
// two temporary files, read back as lines, on a virtual clock the test moves by hand, so the times
// in the expected lines are exact. Quoted text and event lines are also parsed again, which
// catches output that matches its table but is not valid JSON.
TEST(CliOptions, EachCommandLineMeansOneThingOrIsRefused) {
    // The flag ok decides which of the last two fields counts: expected is compared when the row
    // is accepted, errorHas when it is refused.
    struct Case {
        const char* name;
        std::vector<const char*> args;
        bool ok;
        CliOptions expected;
        const char* errorHas;
    };
    // Starts from default options and applies one change, so a row states just what its arguments
    // alter. Whatever it leaves out is still compared, at its default value.
    const auto with = [](auto change) {
        CliOptions options;
        change(options);
        return options;
    };
    // Accepted rows come first, then the refusals. In the row with --wait=5 followed by --wait,
    // waitSeconds is expected back at its default, so the later option must also clear the limit
    // the earlier one set.
    const Case cases[] = {
        {"nothing: the file beside the program", {}, true, {}, ""},
        {"a file",
         {"board.hex"},
         true,
         with([](CliOptions& o) { o.firmwarePath = "board.hex"; }),
         ""},
        {"wait without a limit", {"--wait"}, true, with([](CliOptions& o) { o.wait = true; }), ""},
        {"wait with a limit",
         {"--wait=30"},
         true,
         with([](CliOptions& o) {
             o.wait = true;
             o.waitSeconds = 30;
         }),
         ""},
        {"the last wait counts",
         {"--wait=5", "--wait"},
         true,
         with([](CliOptions& o) { o.wait = true; }),
         ""},
        {"everything, file first",
         {"fw.hex", "--json", "--loop", "--wait=86400"},
         true,
         with([](CliOptions& o) {
             o.firmwarePath = "fw.hex";
             o.json = true;
             o.loop = true;
             o.wait = true;
             // The longest wait accepted: 86400 seconds is one day. The refused rows hold the
             // limits from outside, with 86401 just above and 0 below, and a number of twenty
             // digits that must not wrap into the range.
             o.waitSeconds = 86400;
         }),
         ""},
        {"a file that looks like an option",
         {"--", "-odd.hex"},
         true,
         with([](CliOptions& o) { o.firmwarePath = "-odd.hex"; }),
         ""},
        {"a lone dash is a file",
         {"-"},
         true,
         with([](CliOptions& o) { o.firmwarePath = "-"; }),
         ""},
        {"verify a named board",
         {"--verify", "--device", "/dev/hidraw4", "fw.hex"},
         true,
         with([](CliOptions& o) {
             o.plan = UpdatePlan::VerifyOnly;
             // Here the value is the argument after the option, while the next row joins it with
             // an equals sign. Both spellings must give the same kind of choice.
             o.board = BoardChoice::ByPath("/dev/hidraw4");
             o.firmwarePath = "fw.hex";
         }),
         ""},
        {"update if different, by serial, in a loop",
         {"--if-different", "--serial=0042", "--loop"},
         true,
         with([](CliOptions& o) {
             o.plan = UpdatePlan::UpdateIfDifferent;
             // The serial is text, not a number: its leading zeros have to survive, or 0042 would
             // name a different board.
             o.board = BoardChoice::BySerial("0042");
             o.loop = true;
         }),
         ""},
        {"by location, given twice alike",
         {"--location", "1-1.4", "--location=1-1.4"},
         true,
         with([](CliOptions& o) { o.board = BoardChoice::ByLocation("1-1.4"); }),
         ""},
        {"list",
         {"--list", "--json"},
         true,
         with([](CliOptions& o) {
             o.list = true;
             o.json = true;
         }),
         ""},
        {"another identity",
         {"--id", "16c0:05DF"},
         true,
         with([](CliOptions& o) {
             // The digits are hexadecimal in either case: the argument mixes 16c0 and 05DF.
             o.vendorId = 0x16C0;
             o.productId = 0x05DF;
         }),
         ""},
        {"another identity to list",
         {"--list", "--id=FFFF:0000"},
         true,
         with([](CliOptions& o) {
             o.list = true;
             // The two ends of the 16-bit range are ordinary values, so neither FFFF nor 0000 can
             // serve as a marker for an identity that was not given.
             o.vendorId = 0xFFFF;
             o.productId = 0x0000;
         }),
         ""},
        {"help", {"-h"}, true, with([](CliOptions& o) { o.help = true; }), ""},
        {"version", {"--version"}, true, with([](CliOptions& o) { o.version = true; }), ""},
        {"unknown option", {"--lop"}, false, {}, "unknown option --lop"},
        {"a value where none is taken", {"--loop=3"}, false, {}, "unknown option --loop=3"},
        {"two files", {"a.hex", "b.hex"}, false, {}, "one firmware file at a time: b.hex"},
        {"wait of zero", {"--wait=0"}, false, {}, "--wait=SECONDS"},
        {"wait over a day", {"--wait=86401"}, false, {}, "--wait=SECONDS"},
        {"wait that is no number", {"--wait=5s"}, false, {}, "--wait=SECONDS"},
        {"wait with nothing after =", {"--wait="}, false, {}, "--wait=SECONDS"},
        {"wait far too long", {"--wait=99999999999999999999"}, false, {}, "--wait=SECONDS"},
        {"verify and if-different",
         {"--if-different", "--verify"},
         false,
         {},
         "exclude each other"},
        {"serial without a value at the end", {"--serial"}, false, {}, "--serial needs a value"},
        {"two different boards", {"--serial=1", "--location=2"}, false, {}, "one board at a time"},
        {"list with a loop", {"--list", "--loop"}, false, {}, "--list takes no FILE"},
        // An identity is four hexadecimal digits, a colon, four more; nothing is guessed.
        {"id without a value", {"--id"}, false, {}, "--id needs a value"},
        {"id empty", {"--id="}, false, {}, "--id needs a value"},
        {"id short", {"--id", "16c0:5df"}, false, {}, "--id takes VVVV:PPPP"},
        {"id long", {"--id", "016c0:05df"}, false, {}, "--id takes VVVV:PPPP"},
        {"id with a dash", {"--id", "16c0-05df"}, false, {}, "--id takes VVVV:PPPP"},
        {"id with 0x", {"--id", "0x16:0x05"}, false, {}, "--id takes VVVV:PPPP"},
        {"id not hexadecimal", {"--id=16g0:05df"}, false, {}, "--id takes VVVV:PPPP"},
        {"id with a trailing space", {"--id", "16c0:05df "}, false, {}, "--id takes VVVV:PPPP"},
        {"id vendor only", {"--id", "16c0"}, false, {}, "--id takes VVVV:PPPP"},
        {"id with a sign", {"--id", "+16c:05df"}, false, {}, "--id takes VVVV:PPPP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first element stands for the program's name, as in main, so the row without
        // arguments passes a count of 1. No null pointer closes the list, so the parser has to
        // stop at the count.
        std::vector<const char*> argv{"zelvor-updater-cli"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Fresh for each row, so that neither an option nor an error text carries over from the
        // row before.
        CliOptions options;
        std::string error;
        EXPECT_EQ(ParseCliOptions(static_cast<int>(argv.size()), argv.data(), options, error),
                  c.ok);
        // The branch follows the row, not the parser's answer. After an expected refusal the
        // options are not looked at, so nothing here fixes what a refused command line leaves in
        // them.
        if (!c.ok) {
            EXPECT_NE(error.find(c.errorHas), std::string::npos) << error;
            continue;
        }
        // Compared field by field, so that a failure names the option that differs. A field added
        // to CliOptions goes unchecked until it gets a line here.
        EXPECT_EQ(options.help, c.expected.help);
        EXPECT_EQ(options.version, c.expected.version);
        EXPECT_EQ(options.wait, c.expected.wait);
        EXPECT_EQ(options.waitSeconds, c.expected.waitSeconds);
        EXPECT_EQ(options.loop, c.expected.loop);
        EXPECT_EQ(options.json, c.expected.json);
        EXPECT_EQ(options.firmwarePath, c.expected.firmwarePath);
        EXPECT_EQ(options.list, c.expected.list);
        EXPECT_EQ(options.plan, c.expected.plan);
        EXPECT_EQ(options.board, c.expected.board);
        EXPECT_EQ(options.vendorId, c.expected.vendorId);
        EXPECT_EQ(options.productId, c.expected.productId);
    }
}

// Captures what a report writes, through a temporary file as the FILE* it takes.
class Captured {
public:
    // tmpfile opens the file for both writing and reading, which Lines depends on, and returns
    // null if it cannot create one.
    Captured() : m_file(std::tmpfile()) {}
    ~Captured() {
        // fclose must not be given null. Closing the stream also removes the temporary file.
        if (m_file != nullptr) std::fclose(m_file);
    }
    // Lends the stream and keeps ownership. In the test the captures are declared before the
    // report, so they are destroyed after it and the report does not hold a closed stream.
    std::FILE* File() { return m_file; }
    // Splits the file into lines without their line feeds. It starts from the beginning at each
    // call, so it returns the whole output, not what was added since the last call.
    std::vector<std::string> Lines() {
        // A stream that was just written needs a flush or a reposition before it is read. The
        // rewind also clears the end-of-file mark.
        std::fflush(m_file);
        std::rewind(m_file);
        std::vector<std::string> lines;
        std::string line;
        // An int, because EOF must stay distinct from the byte 0xFF, which a char could confuse
        // with it.
        for (int c; (c = std::fgetc(m_file)) != EOF;) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += static_cast<char>(c);
            }
        }
        // What is left here had no line feed. With "a\nb" the result holds "a" alone, and this
        // check reports the "b" that would otherwise be lost.
        EXPECT_EQ(line, "") << "every line ends with a line feed";
        return lines;
    }

private:
    std::FILE* m_file;
};

TEST(JsonReport, QuotesAnyTextAsAJsonString) {
    struct Case {
        const char* name;
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"plain", "Update Success", "\"Update Success\""},
        {"quote and backslash", "C:\\fw \"a\"", "\"C:\\\\fw \\\"a\\\"\""},
        {"line ends and tab", "a\r\nb\tc", "\"a\\r\\nb\\tc\""},
        {"other control bytes", std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {"bytes of a UTF-8 path pass", "/tmp/fw-\xc3\xa4.hex", "\"/tmp/fw-\xc3\xa4.hex\""},
        {"four-byte UTF-8 passes", "\xf0\x9f\x94\xa7", "\"\xf0\x9f\x94\xa7\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CJsonReport::Quote(c.text), c.quoted);
        JsonObject back;
        // Parses the expected spelling, which the check above compared with Quote's result, so a
        // mistake in the table shows up too. It is wrapped in an object because that is what the
        // parser takes, and asserted because back is read next.
        ASSERT_TRUE(ParseFlatJsonObject("{\"t\":" + c.quoted + "}", back));
        EXPECT_EQ(back["t"], c.text);
    }
    // Bytes that are not UTF-8 (a Latin-1 file name, a cut sequence, an overlong form, a
    // surrogate) become U+FFFD, one per byte, so that a strict parser takes the line.
    const std::string kReplacement = "\xef\xbf\xbd";
    struct Invalid {
        const char* name;
        std::string text;
        std::string parsed;  // what a parser reads back
    };
    // One replacement per byte, not per broken character: the three-byte surrogate gives three,
    // the four bytes above U+10FFFF give four. The Latin-1 literal is split because the e after
    // \xdf is a hexadecimal digit and would be read as part of the escape.
    const Invalid invalid[] = {
        {"Latin-1",
         "Gr\xf6\xdf"
         "e.hex",
         "Gr" + kReplacement + kReplacement + "e.hex"},
        {"cut at the end", "a\xe2\x82", "a" + kReplacement + kReplacement},
        {"overlong slash", "\xc0\xaf", kReplacement + kReplacement},
        {"surrogate", "\xed\xa0\x80", kReplacement + kReplacement + kReplacement},
        {"above U+10FFFF", "\xf4\x90\x80\x80",
         kReplacement + kReplacement + kReplacement + kReplacement},
    };
    for (const Invalid& c : invalid) {
        SCOPED_TRACE(c.name);
        const std::string quoted = CJsonReport::Quote(c.text);
        // The replacement has to be written as an ASCII escape, not as its three UTF-8 bytes. The
        // cast matters where char is signed, since a high byte would then be negative and pass the
        // comparison.
        for (const char byte : quoted) EXPECT_LT(static_cast<unsigned char>(byte), 0x80u);
        JsonObject back;
        ASSERT_TRUE(ParseFlatJsonObject("{\"t\":" + quoted + "}", back)) << quoted;
        EXPECT_EQ(back["t"], c.parsed);
    }
}

TEST(JsonReport, WritesOneObjectPerEventAndProgressAtMostEvery100Ms) {
    // Starts away from zero to show that ms counts from the start of the run, not from the clock's
    // own origin: at 5007 the line says 7.
    VirtualClock clock(5000);
    Captured out;
    Captured err;
    CJsonReport report(out.File(), err.File(), clock);
    // Adds no line of its own in this run. Its 2 comes back as the board field of the events that
    // follow.
    report.RunStarted(2, true);
    clock.Advance(7);
    report.LogLine("Write Flash...");
    report.BootloaderVersion(-1, 4);
    report.Programming(11, 300);  // first: written
    // The progress line for 11 was written at 7 ms. This moves the run to 67, the next step to
    // 107, exactly 100 ms after that line, so the limit itself is enough.
    clock.Advance(60);
    report.Programming(22, 300);  // 60 ms later: held back
    clock.Advance(40);
    report.Programming(33, 300);  // 100 ms after the last one written
    clock.Advance(150);
    report.Programming(33, 300);                       // no change: nothing to say
    report.FinalMessage("Verification failed", true);  // the outcome carries it
    // Leaves no trace on either stream, while the notice after it goes to the error stream as
    // plain text and not into the JSON lines.
    report.ProgressBar(10, 5);
    report.Notice("Cannot stop now");
    report.Programming(300, 300);  // every line sent: written however soon
    RunEnd end;
    end.outcome.kind = CUpdateSequence::Outcome::VerificationFailed;
    end.outcome.step = RunStep::Verify;
    end.outcome.reason = "Device CRC 0x0000, file CRC 0x885B";
    // With this set the outcome line carries both CRCs. The device's is not assigned here and is
    // printed as 0x0000, so a zero CRC counts as a value and not as a missing one.
    end.outcome.crcsKnown = true;
    end.outcome.fileCrc = 0x885B;
    end.exitCode = 5;
    end.text = "Verification failed";
    end.durationMs = 257;
    report.RunEnded(end);
    // Clears the reason and the CRCs, and the second outcome line then lacks those keys. The
    // duration lies outside the outcome and stays at 257.
    end.outcome = RunOutcome{};
    end.outcome.kind = CUpdateSequence::Outcome::NoResponse;
    end.outcome.step = RunStep::Erase;
    end.outcome.attempts = 3;
    end.outcome.timeoutMs = 5000;
    end.text = "No Response from the device. Operation failed";
    end.exitCode = 4;
    report.RunEnded(end);
    report.RunLogFailed("the run log /x/zelvor-updater.log cannot be written (Not a directory)");
    // The second failure must stay silent: the error stream is expected to hold one warning, with
    // the first text.
    report.RunLogFailed("the run log /x/zelvor-updater.log cannot be written (again)");
    report.Tally(1, 1, 5);

    const std::vector<std::string> expected = {
        R"({"event":"log","board":2,"ms":7,"text":"Write Flash..."})",
        R"({"event":"version","board":2,"ms":7,"major":-1,"minor":4})",
        R"({"event":"progress","board":2,"ms":7,"done":11,"total":300})",
        R"({"event":"progress","board":2,"ms":107,"done":33,"total":300})",
        R"({"event":"progress","board":2,"ms":257,"done":300,"total":300})",
        R"({"event":"outcome","board":2,"ms":257,"outcome":"verification-failed","step":"verify","text":"Verification failed","reason":"Device CRC 0x0000, file CRC 0x885B","device_crc":"0x0000","file_crc":"0x885B","exit_code":5,"duration_ms":257})",
        R"({"event":"outcome","board":2,"ms":257,"outcome":"no-response","step":"erase","text":"No Response from the device. Operation failed","attempts":3,"timeout_ms":5000,"exit_code":4,"duration_ms":257})",
        R"({"event":"tally","updated":1,"failed":1,"exit_code":5})",
    };
    const std::vector<std::string> lines = out.Lines();
    EXPECT_EQ(lines, expected);
    // The comparison above fixes the exact bytes. This shows separately that a JSON parser accepts
    // them.
    for (const std::string& line : lines) {
        JsonObject object;
        EXPECT_TRUE(ParseFlatJsonObject(line, object)) << line;
    }
    EXPECT_EQ(err.Lines(),
              (std::vector<std::string>{"Cannot stop now",
                                        "warning: the run log /x/zelvor-updater.log cannot be "
                                        "written (Not a directory); the update goes on"}));
}

TEST(JsonReport, NamesEveryOutcome) {
    using Outcome = CUpdateSequence::Outcome;
    struct Case {
        Outcome outcome;
        bool stopped;
        const char* name;
    };
    // None appears twice because the outcome alone does not settle its name: the stopped flag
    // tells a stopped run from one that ended without a verdict.
    const Case cases[] = {
        {Outcome::Success, false, "success"},
        {Outcome::Verified, false, "verified"},
        {Outcome::Unchanged, false, "unchanged"},
        {Outcome::FileFailed, false, "file-failed"},
        {Outcome::DeviceFailed, false, "device-failed"},
        {Outcome::NoResponse, false, "no-response"},
        {Outcome::VerificationFailed, false, "verification-failed"},
        {Outcome::NothingToProgram, false, "nothing-to-program"},
        {Outcome::None, true, "stopped"},
        {Outcome::None, false, "no-verdict"},
    };
    for (const Case& c : cases) {
        // Compares the characters, since two equal C strings may have different addresses.
        EXPECT_STREQ(CJsonReport::OutcomeName(c.outcome, c.stopped), c.name);
    }
}

}  // namespace
