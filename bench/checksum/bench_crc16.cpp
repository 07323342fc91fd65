// Crc16 throughput: a response-sized block, a request-sized block, a block large enough for the
// slicing loop to dominate, and a whole 3 MiB image (the verification CRC runs over the image
// range twice per update).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "checksum/crc16.h"

namespace {

void BM_Crc16(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> data(size);
    std::uint32_t x = 0x12345678;
    for (std::uint8_t& byte : data) {
        x = x * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(x >> 24);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(Crc16(data.data(), static_cast<std::uint32_t>(size)));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(size));
}

BENCHMARK(BM_Crc16)->Arg(64)->Arg(1024)->Arg(64 << 10)->Arg(3 << 20);

}  // namespace
