// A complete update of a generated 1 MiB firmware against the simulated bootloader with the
// full-speed timing model, on the real clock: version, erase, the whole program chain, CRC.
// Reported as wall time over the model's floor, the time that the device itself accounts for
// everything it was asked to do (one millisecond per report in each direction, the erase,
// 20 us per byte programmed). The ratio is what the link's polling, its one report per pass
// and its pauses cost on top of what the bus and the flash need.
//
//   cmake --preset release -B build/rel && cmake --build build/rel --target bench_update
//   build/rel/bench/link/bench_update

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "link/boot_protocol.h"
#include "link/boot_settings.h"
#include "link/update_link.h"
#include "sim/sim_device.h"
#include "tests/support/window_queue.h"
#include "tools/hexgen/synthetic_firmware.h"

#include <unistd.h>

namespace {

void BM_FullUpdate(benchmark::State& state) {
    FirmwareShape shape;
    shape.dataBytes = static_cast<std::size_t>(state.range(0)) * 1024;
    shape.seed = 121;
    const SyntheticFirmware firmware = MakeFirmware(shape);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zelvor-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    if (!WriteTextFile((dir / FirmwareFileName()).string(), firmware.text)) {
        state.SkipWithError("cannot write the firmware file");
        return;
    }

    for (auto _ : state) {
        SimDevice device(SystemClock());
        device.Plug();
        WindowQueue window;
        CUpdateLink link(SystemClock());
        link.HexFile().SetDirectory(dir.string() + "/");
        if (!link.OpenHexFile() || link.OpenDevice(kBootVendorId, kBootProductId, nullptr) != 1) {
            state.SkipWithError("cannot open the firmware file or the simulated device");
            break;
        }
        link.StartWorker(&window);

        const auto start = std::chrono::steady_clock::now();
        link.QueueRequest(BOOT_CMD_READ_VERSION, kVersionAttempts, kVersionTimeoutMs);
        bool verified = false;
        for (bool done = false; !done;) {
            // The program phase alone posts nothing for about a minute.
            const std::optional<Note> note = window.Next(std::chrono::seconds(600));
            if (!note || note->message != WM_BOOT_RESPONSE) {
                break;
            }
            switch (note->code) {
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
                    verified = (AnswerByte(note->lParam, 0) | AnswerByte(note->lParam, 1) << 8) ==
                               link.LocalCrc();
                    done = true;
                    break;
            }
        }
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall);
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
    }
    std::filesystem::remove_all(dir);
}

// One run is a minute of real time: the model's floor alone is most of it.
BENCHMARK(BM_FullUpdate)->Arg(1024)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
