#!/usr/bin/env bash
# Takes the README's picture of a failure box (docs/failure-box.png): the desktop app against a
# simulated bootloader that never answers, on a virtual display, photographed once its box is
# up. Usage: scripts/screenshot-failure-box.sh [BUILD_DIR] (default build/release; the
# zelvor-updater-sim target is built there when missing).
source "$(dirname "$0")/common.sh"

build_dir=${1:-build/release}
app=$build_dir/app/qt/sim/zelvor-updater-sim
if [ ! -x "$app" ]; then
    quietly cmake --preset release
    quietly cmake --build --preset release --target zelvor-updater-sim
fi
out=docs/failure-box.png
# A fixed scratch folder: the picture shows its path.
work=/tmp/zelvor-screenshot
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# The run log goes to the scratch folder, so the box names a path that says what it is.
mkdir -p "$work/state"
XDG_STATE_HOME=$work/state ZELVOR_SIM_SCENARIO=silent \
    xvfb-run -a -s "-screen 0 800x600x24" bash -c '
        "$1" & app=$!
        # The box comes after the version request'"'"'s 30 attempts of 200 ms.
        for _ in $(seq 200); do
            box=$(xdotool search --name "^Zelvor Updater Ver" 2>/dev/null | tail -n 1)
            if [ -n "$box" ] && [ "$(xdotool search --name "^Zelvor Updater Ver" | wc -l)" -ge 2 ]; then
                break
            fi
            sleep 0.1
        done
        sleep 0.5
        import -window root "$2.full.png"
        kill "$app" 2>/dev/null || true
        wait "$app" 2>/dev/null || true
    ' _ "$app" "$work/shot"
# Only the part of the screen with the window and its box.
convert "$work/shot.full.png" -trim +repage "$out"
echo "$out"
