#!/usr/bin/env bash
# Sets up, builds and runs the main job: one complete firmware update against the simulated
# bootloader, in the desktop window when a display is available and in the terminal otherwise.
# The -sim programs, each in the sim/ folder of its shell, find a generated sample firmware file
# (Zelvor_Ver121_Main.hex) beside them.
source "$(dirname "$0")/common.sh"
bash scripts/setup.sh

targets=(zelvor-hexinfo zelvor-updater-cli-sim)
gui=""
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    targets+=(zelvor-updater-sim)
    gui=1
fi
echo "== build: release (${targets[*]})" >&2
quietly cmake --preset release
quietly cmake --build --preset release --parallel "$(nproc)" --target "${targets[@]}"

bin=build/release/app
sample=$bin/cli/sim/Zelvor_Ver121_Main.hex
echo "== firmware file: $sample" >&2
"$bin/hexinfo/zelvor-hexinfo" "$sample"

if [ -n "$gui" ]; then
    echo "== desktop app against the simulated bootloader (press EXEC UPDATE)" >&2
    exec "$bin/qt/sim/zelvor-updater-sim"
fi
echo "== terminal update against the simulated bootloader" >&2
exec "$bin/cli/sim/zelvor-updater-cli-sim"
