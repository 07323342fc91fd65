// A complete update of a generated firmware against the simulated bootloader with the
// full-speed timing model, on the real clock: version, erase, the whole program chain, CRC.
// Reported as wall time over the model's floor, the time that the device itself accounts for
// everything it was asked to do (one millisecond per report in each direction, the erase,
// 20 us per byte programmed). The ratio is what the link's polling, its one report per pass
// and its pauses cost on top of what the bus and the flash need.
//
// Arguments: the firmware's data in KiB (1024, or 5120: the whole 5 MiB flash window), its data
// bytes per record (16 or 32), and the tick of the link's sleeps in microseconds (0: the system
// clock's own sleep; 1000: Windows under timeBeginPeriod(1); 15625: Windows' default timer
// resolution, see tick_clock.h). Each run is one update: about a minute for 1 MiB, five for
// 5 MiB, longer with coarse ticks. Pick runs with a filter:
//
//   cmake --preset release && cmake --build --preset release --target bench_update
//   build/release/bench/link/bench_update --benchmark_filter='KiB:1024/record:16/tick_us:0/'
//   build/release/bench/link/bench_update --benchmark_filter='KiB:1024/.*/tick_us:15625'

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "bench/link/tick_clock.h"
#include "link/boot_protocol.h"
#include "link/boot_settings.h"
#include "link/update_link.h"
#include "sim/sim_device.h"
#include "sim/sim_hid_context.h"
#include "tests/support/notify_recorder.h"
#include "tests/support/temp_dir.h"
#include "tools/hexgen/synthetic_firmware.h"

namespace {

void BM_FullUpdate(benchmark::State& state) {
    FirmwareShape shape;
    shape.dataBytes = static_cast<std::size_t>(state.range(0)) * 1024;
    shape.recordLength = static_cast<int>(state.range(1));
    shape.seed = 121;
    const std::chrono::microseconds tick(state.range(2));
    const SyntheticFirmware firmware = MakeFirmware(shape);
    const CTempDir dir;
    if (dir.Write(FirmwareFileName(), firmware.text).empty()) {
        state.SkipWithError("cannot write the firmware file");
        return;
    }

    for (auto _ : state) {
        CSimBus bus;
        SimDevice device(SystemClock());
        device.Plug(bus);
        CNotifyRecorder window;
        TickClock linkClock(tick);  // declared before the link, which sleeps on it until joined
        CUpdateLink link(SimHidContext(bus), linkClock);
        link.HexFile().SetDirectory(dir.DirText());
        if (!link.OpenHexFile() || link.OpenDevice(kBootVendorId, kBootProductId) != 1) {
            state.SkipWithError("cannot open the firmware file or the simulated device");
            break;
        }
        link.StartWorker(&window);

        const auto start = std::chrono::steady_clock::now();
        link.QueueRequest(BOOT_CMD_READ_VERSION, kVersionAttempts, kVersionTimeoutMs);
        bool verified = false;
        for (bool done = false; !done;) {
            // The program phase posts nothing until it ends: a minute for 1 MiB, over ten for
            // 5 MiB with coarse ticks.
            const std::optional<LinkEvent> note = window.Next(std::chrono::hours(1));
            if (!note || note->kind != LinkEventKind::Response) {
                break;
            }
            switch (note->command) {
                case BOOT_CMD_READ_VERSION:
                    link.QueueRequest(BOOT_CMD_ERASE, kEraseAttempts, kEraseTimeoutMs);
                    break;
                case BOOT_CMD_ERASE:
                    done =
                        !link.QueueRequest(BOOT_CMD_PROGRAM, kProgramAttempts, kProgramTimeoutMs);
                    break;
                case BOOT_CMD_PROGRAM:
                    link.QueueRequest(BOOT_CMD_READ_CRC, kCrcAttempts, kCrcTimeoutMs);
                    break;
                default:
                    verified = (note->answer[0] | note->answer[1] << 8) == link.LocalCrc();
                    done = true;
                    break;
            }
        }
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall);
        const std::uint64_t pauses = linkClock.Sleeps();
        const double paused = linkClock.SleptSeconds();
        link.StopWorker();
        if (!verified) {
            state.SkipWithError("the update did not verify");
            break;
        }

        const SimStats stats = device.Stats();
        const double floor = static_cast<double>(stats.floorUs) / 1e6;
        std::size_t programRequests = 0;
        for (const SimRequestRecord& record : device.RequestLog()) {
            programRequests += record.command == BOOT_CMD_PROGRAM ? 1 : 0;
        }
        state.counters["wall_s"] = wall;
        state.counters["floor_s"] = floor;
        state.counters["ratio"] = wall / floor;
        state.counters["program_requests"] = static_cast<double>(programRequests);
        state.counters["reports_out"] = static_cast<double>(stats.outputReports);
        state.counters["reports_in"] = static_cast<double>(stats.inputReports);
        state.counters["bytes_programmed"] = static_cast<double>(stats.bytesProgrammed);
        // The worker's pauses: how often it slept and how long that took in all.
        state.counters["pauses"] = static_cast<double>(pauses);
        state.counters["paused_s"] = paused;
    }
}

// One iteration per run: the model's floor alone is most of a run's real time.
BENCHMARK(BM_FullUpdate)
    ->ArgNames({"KiB", "record", "tick_us"})
    ->ArgsProduct({{1024, 5120}, {16, 32}, {0, 1000, 15625}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
