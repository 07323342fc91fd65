// zelvor-hexgen: writes a made-up Intel HEX firmware file (see --help).

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>

#include "app/program_output.h"
#include "tools/hexgen/synthetic_firmware.h"

namespace {

constexpr char kUsage[] =
    "usage: zelvor-hexgen [options] OUTPUT   (OUTPUT - writes to standard output)\n"
    "  --sample             the demo's sample firmware (other options are ignored)\n"
    "  --size BYTES         program data bytes, with an optional K or M (default 64K)\n"
    "  --lines N            about N lines in all, instead of --size\n"
    "  --record-length N    data bytes per record, 1 to 255 (default 16)\n"
    "  --address ADDR       address of the first program byte (default 0x1D000000)\n"
    "  --gap-every N        leave a gap after every N data records\n"
    "  --gap BYTES          size of each gap (default 256)\n"
    "  --boot BYTES         data at 0x1FC00000, above the flash image\n"
    "  --segment            extended and start segment address records before the data\n"
    "  --no-start           no start linear address record\n"
    "  --seed N             seed of the made-up data (default 1)\n"
    "  --crlf               CR LF line ends\n"
    "  --lower              lower-case hexadecimal digits\n";

// Parses a number in C notation (0x.. for hexadecimal) with an optional K or M suffix.
bool ParseNumber(const char* text, unsigned long long max, unsigned long long& value) {
    // Text after the number matters because strtoull stops at the first character it can't use and
    // leaves end there. Base 0 picks the notation from the prefix, so 0x10 is 16 and a leading 0
    // means octal: 010 is 8.
    char* end = nullptr;
    // strtoull sets errno when the number is out of range but doesn't clear it on success, so a
    // leftover value from an earlier call would make a good number fail the test below.
    errno = 0;
    unsigned long long number = std::strtoull(text, &end, 0);
    if (end == text || errno != 0) return false;
    if (*end == 'K' || *end == 'k') {
        number *= 1024;
        ++end;
    } else if (*end == 'M' || *end == 'm') {
        number *= 1024 * 1024;
        ++end;
    }
    // After the optional suffix the text must end: 64K gives 65536, but 64KB is refused. The limit
    // applies to the scaled number, and value stays untouched on failure.
    if (*end != '\0' || number > max) return false;
    value = number;
    return true;
}

// Returns the exit status so that main can report and leave in one statement. The text goes to
// stderr because stdout may be carrying the firmware.
int UsageError(const char* problem) {
    std::fprintf(stderr, "zelvor-hexgen: %s\n%s", problem, kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Starts from the defaults in FirmwareShape; the option tables below write straight into it.
    FirmwareShape shape;
    bool sample = false;
    unsigned long long lines = 0;
    const char* output = nullptr;

    struct Flag {
        const char* name;
        bool* field;
    };
    // These options can only switch a field on, which is why --no-start, which clears one, is
    // handled apart in the loop.
    const Flag flags[] = {{"--sample", &sample},
                          {"--segment", &shape.segmentRecords},
                          {"--crlf", &shape.style.crlf},
                          {"--lower", &shape.style.lowerCase}};
    // Both limits are inclusive and are checked before set is called, so the narrowing casts in
    // the setters lose nothing.
    struct Number {
        const char* name;
        unsigned long long min;
        unsigned long long max;
        std::function<void(unsigned long long)> set;
    };
    // The setters capture by reference, so they must not outlive shape and lines. The minimum of 1
    // for --lines leaves 0 free to mean that the option wasn't given.
    const Number numbers[] = {
        {"--size", 0, 0x10000000, [&](auto v) { shape.dataBytes = v; }},
        {"--lines", 1, 20000000, [&](auto v) { lines = v; }},
        {"--record-length", 1, 255, [&](auto v) { shape.recordLength = static_cast<int>(v); }},
        {"--address", 0, 0xFFFFFFFF,
         [&](auto v) { shape.address = static_cast<std::uint32_t>(v); }},
        {"--gap-every", 0, 0x10000000, [&](auto v) { shape.gapEvery = v; }},
        {"--gap", 0, 0x10000000, [&](auto v) { shape.gapBytes = v; }},
        {"--boot", 0, 0x400000, [&](auto v) { shape.bootBytes = v; }},
        {"--seed", 0, 0xFFFFFFFF, [&](auto v) { shape.seed = static_cast<std::uint32_t>(v); }},
    };

    // Options are handled strictly from left to right: --help or --version ends the run when
    // reached, but a bad option before it is reported first. If a number option is repeated, its
    // last value wins.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            return WriteAll(stdout, kUsage) ? 0 : 2;
        }
        if (option == "--version") {
            return WriteAll(stdout, VersionLine("zelvor-hexgen")) ? 0 : 2;
        }
        if (option == "--no-start") {
            shape.startRecord = false;
            continue;
        }
        const auto flag = std::find_if(std::begin(flags), std::end(flags),
                                       [&](const Flag& f) { return option == f.name; });
        if (flag != std::end(flags)) {
            *flag->field = true;
            continue;
        }
        const auto number = std::find_if(std::begin(numbers), std::end(numbers),
                                         [&](const Number& n) { return option == n.name; });
        if (number != std::end(numbers)) {
            unsigned long long value = 0;
            // The bounds test must come before ++i, which steps onto the value so that the loop
            // doesn't take it for an option or the output name.
            if (i + 1 >= argc || !ParseNumber(argv[++i], number->max, value) ||
                value < number->min) {
                return UsageError(("bad value for " + option).c_str());
            }
            number->set(value);
            continue;
        }
        // A lone - passes this test and becomes the output name, which stands for standard output
        // further down.
        if (option.size() > 1 && option[0] == '-') {
            return UsageError(("unknown option " + option).c_str());
        }
        if (output != nullptr) return UsageError("more than one output");
        output = argv[i];
    }
    if (output == nullptr) return UsageError("no output named");

    if (sample) {
        // The whole shape is replaced, so values set by other options are dropped, though they
        // still had to parse.
        shape = SampleFirmwareShape();
    } else if (lines > 0) {
        // Worked out after the loop so that --record-length counts even when it follows --lines.
        // Only dataBytes is taken, which overrides --size and keeps the other chosen settings.
        shape.dataBytes =
            ShapeForLines(static_cast<std::size_t>(lines), shape.recordLength).dataBytes;
    }
    const SyntheticFirmware firmware = MakeFirmware(shape);
    if (std::strcmp(output, "-") == 0) {
        const bool written = std::fwrite(firmware.text.data(), 1, firmware.text.size(), stdout) ==
                             firmware.text.size();
        // fwrite may only have filled the stdio buffer, so a failure such as a full disk can first
        // show up in the flush.
        return written && std::fflush(stdout) == 0 ? 0 : 2;
    }
    if (!WriteTextFile(output, firmware.text)) {
        // One thread: strerror's shared buffer has no other user.
        std::fprintf(stderr, "zelvor-hexgen: %s: %s\n", output,
                     std::strerror(errno));  // NOLINT(concurrency-mt-unsafe)
        return 2;
    }
    return 0;
}
