#!/usr/bin/env bash
# zelvor-updater-cli-sim --all against 1, 8 and 16 simulated bootloaders (the full-speed timing
# model on the real clock, as bench_update has it), each board updated with the same generated
# firmware of SIZE data bytes (default 256K): wall time, the process's CPU time (user + system)
# and peak RSS from /usr/bin/time -v, and each against the one-board run of the same session.
# Goals: wall time within 1.05 x one board's for 8 boards and 1.10 x for 16; CPU time for 8
# boards within 8 x one board's; peak RSS within the file's size + 8 MiB + 1 MiB per board.
# The simulated boards live in the same process, each with its whole 5 MiB flash window
# (SimFlash::kSize, filled when plugged): the last figure is the peak RSS less that, the
# updater's own share as near as this measure can tell it, which the budget is for.
#   usage: bench/measure_all.sh BUILD_DIR [SIZE] [BOARDS...]   (BUILD_DIR of the release preset)
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [SIZE] [BOARDS...]}
size=${2:-256K}
shift $(($# < 2 ? $# : 2))
boards=("$@")
[ ${#boards[@]} -gt 0 ] || boards=(1 8 16)
hexgen=$build/tools/hexgen/zelvor-hexgen
cli=$build/app/cli/sim/zelvor-updater-cli-sim
# shellcheck source=bench/measure_common.sh
source "$(dirname "$0")/measure_common.sh"
require_programs "$hexgen" "$cli"
make_work
cp "$cli" "$work/"
"$hexgen" --size "$size" "$work/Zelvor_Ver121_Main.hex"
bytes=$(stat -c %s "$work/Zelvor_Ver121_Main.hex")

status=0
one_wall="" one_cpu=""
for n in "${boards[@]}"; do
    scenario=$(printf 'ok,%.0s' $(seq "$n"))
    code=0
    ZELVOR_SIM_SCENARIO=${scenario%,} XDG_STATE_HOME=$work/state /usr/bin/time -v \
        -o "$work/time.txt" "$work/zelvor-updater-cli-sim" --all >"$work/out.txt" 2>&1 || code=$?
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0;
        for (i = 1; i <= n; ++i) s = s * 60 + p[i]; print s }' "$work/time.txt")
    cpu=$(awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { print u + s }' \
        "$work/time.txt")
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
    tally=$(tail -n 1 "$work/out.txt")
    [ -n "$one_wall" ] || { one_wall=$wall; one_cpu=$cpu; }
    awk -v n="$n" -v wall="$wall" -v cpu="$cpu" -v rss="$rss" -v bytes="$bytes" \
        -v w1="$one_wall" -v c1="$one_cpu" -v code="$code" -v tally="$tally" 'BEGIN {
        budget = int(bytes / 1024) + 8192 + 1024 * n
        own = rss - 5120 * n  # less the simulated flash windows
        printf "%2d boards: wall %.2f s (%.3f x one board), CPU %.2f s (%.2f x one board), ",
            n, wall, (w1 > 0 ? wall / w1 : 0), cpu, (c1 > 0 ? cpu / c1 : 0)
        printf "peak RSS %.1f MiB, less the simulated flash %.1f MiB (budget %.1f MiB: %s); ",
            rss / 1024, own / 1024, budget / 1024, (own <= budget ? "within" : "OVER")
        printf "exit %s: %s\n", code, tally
    }'
    [ "$code" = 0 ] || { echo "expected exit 0 (every board updated), got $code" >&2; status=1; }
done
exit $status
