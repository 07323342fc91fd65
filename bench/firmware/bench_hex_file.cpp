// The firmware file on a large generated firmware (about 200,000 lines, 3 MiB of data): opening
// (count + validation), the program phase's record reading, and the image checksum that
// verification runs twice.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "firmware/hex_file.h"
#include "tools/hexgen/synthetic_firmware.h"

namespace {

constexpr std::size_t kLines = 200000;

// Written once per run; removed when the program ends.
class CLargeFirmware {
public:
    CLargeFirmware() {
        const SyntheticFirmware firmware = MakeFirmware(ShapeForLines(kLines));
        m_path = (std::filesystem::temp_directory_path() / "zelvor-bench-200k.hex").string();
        m_bytes = firmware.text.size();
        if (!WriteTextFile(m_path, firmware.text)) m_path.clear();
    }
    ~CLargeFirmware() {
        std::error_code error;
        if (!m_path.empty()) std::filesystem::remove(m_path, error);
    }
    const std::string& Path() const { return m_path; }
    std::int64_t Bytes() const { return static_cast<std::int64_t>(m_bytes); }

private:
    std::string m_path;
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
void BM_OpenCountOnly(benchmark::State& state) {
    OpenFile(state, HexCheck::CountOnly);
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

void BM_ImageChecksum(benchmark::State& state) {
    CHexFile file;
    if (!file.OpenPath(Firmware().Path())) {
        state.SkipWithError(file.FaultText().c_str());
        return;
    }
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint16_t crc = 0;
    for (auto _ : state) {
        file.ImageChecksum(start, length, crc);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * Firmware().Bytes());
    state.counters["range"] = static_cast<double>(length);
    state.counters["crc"] = crc;
}

BENCHMARK(BM_OpenValidated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCountOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageChecksum)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
