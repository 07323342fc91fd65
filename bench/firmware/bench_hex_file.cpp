// The firmware file on a large generated firmware (about 200,000 lines, 3 MiB of data): opening
// (the updater's, which keeps the records, and zelvor-hexinfo's, which keeps only the counts and
// the image checksum; both validate and lay out the image), the program phase's record reading,
// and the image checksum alone.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "firmware/flash_image.h"
#include "firmware/hex_file.h"
#include "tests/support/temp_dir.h"
#include "tools/hexgen/synthetic_firmware.h"

namespace {

constexpr std::size_t kLines = 200000;

// Written once per run, in a folder of its own that goes when the program ends.
class CLargeFirmware {
public:
    CLargeFirmware() {
        const SyntheticFirmware firmware = MakeFirmware(ShapeForLines(kLines));
        m_path = m_dir.Write("firmware.hex", firmware.text);
        m_bytes = firmware.text.size();
    }
    const std::string& Path() const { return m_path; }
    std::int64_t Bytes() const { return static_cast<std::int64_t>(m_bytes); }

private:
    CTempDir m_dir;
    std::string m_path;  // empty when it could not be written: opening it fails visibly
    std::size_t m_bytes = 0;
};

const CLargeFirmware& Firmware() {
    static const CLargeFirmware firmware;
    return firmware;
}

void OpenFile(benchmark::State& state, HexCheck check) {
    CHexFile file;
    for (auto _ : state) {
        if (!file.OpenPath(Firmware().Path(), check)) {
            state.SkipWithError(file.FaultText().c_str());
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * Firmware().Bytes());
    state.counters["lines"] = static_cast<double>(file.LineTotal());
}

void BM_OpenValidated(benchmark::State& state) {
    OpenFile(state, HexCheck::Validate);
}
void BM_OpenChecksumOnly(benchmark::State& state) {
    OpenFile(state, HexCheck::ChecksumOnly);
}

void BM_ProgramRecords(benchmark::State& state) {
    CHexFile file;
    if (!file.OpenPath(Firmware().Path())) {
        state.SkipWithError(file.FaultText().c_str());
        return;
    }
    std::uint8_t record[CHexFile::kLineBufferSize / 2];
    for (auto _ : state) {
        file.Restart();
        while (file.NextRecord(record, CHexFile::kProgramReadLimit) != 0) {
        }
    }
    state.SetBytesProcessed(state.iterations() * Firmware().Bytes());
    state.counters["records"] = static_cast<double>(file.RecordsRead());
}

// The checksum alone (opening computes it once, and verification takes that result): the
// image of 3 MiB placed 16 bytes at a time, then its range and CRC.
void BM_ImageChecksum(benchmark::State& state) {
    constexpr std::uint32_t kBytes = 3 * 1024 * 1024;
    std::uint8_t data[16];
    for (std::uint8_t i = 0; i < 16; ++i) data[i] = static_cast<std::uint8_t>(i * 37);
    CFlashImage image;
    image.Clear();
    for (std::uint32_t at = 0; at < kBytes; at += sizeof data) {
        image.Place(kFlashWindowBase + at, data, sizeof data);
    }
    ImageChecksumResult result;
    for (auto _ : state) {
        result = image.Checksum();
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{kBytes});
    state.counters["range"] = static_cast<double>(result.length);
}

BENCHMARK(BM_OpenValidated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenChecksumOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageChecksum)->Unit(benchmark::kMillisecond);

}  // namespace
