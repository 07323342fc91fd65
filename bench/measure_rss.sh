#!/usr/bin/env bash
# Peak resident memory of zelvor-updater-cli (the product's HID backend) on a large firmware:
# the program and a generated firmware of SIZE data bytes (default 5M: the whole flash window)
# go into a temporary folder, the firmware under the name the program looks for beside itself,
# and /usr/bin/time -v (package time) reports the run's maximum resident set size. Without a
# device the run loads and checks the file, then ends with "Device opened failed" (exit 3); with
# a bootloader attached it would update it, so run this with none. The same run with a 64 KiB
# firmware shows what the program takes without a large file. The budget is the file's size
# plus 8 MiB.
#   usage: bench/measure_rss.sh BUILD_DIR [SIZE]   (BUILD_DIR of the release preset)
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [SIZE]}
size=${2:-5M}
hexgen=$build/tools/hexgen/zelvor-hexgen
cli=$build/app/cli/zelvor-updater-cli
# shellcheck source=bench/measure_common.sh
source "$(dirname "$0")/measure_common.sh"
require_programs "$hexgen" "$cli"
make_work

# Prints: firmware data size, file bytes, peak RSS in KiB, exit code, the program's last line.
measure() {
    local data=$1
    local dir=$work/$data
    mkdir -p "$dir"
    cp "$cli" "$dir/"
    "$hexgen" --size "$data" "$dir/Zelvor_Ver121_Main.hex"
    local code=0
    /usr/bin/time -v -o "$dir/time.txt" "$dir/zelvor-updater-cli" >"$dir/out.txt" 2>&1 || code=$?
    local rss
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$dir/time.txt")
    local bytes
    bytes=$(stat -c %s "$dir/Zelvor_Ver121_Main.hex")
    local last
    last=$(grep -v '^[[:space:]]*$' "$dir/out.txt" | tail -n 1 || true)
    printf '%s\t%s\t%s\t%s\t%s\n' "$data" "$bytes" "$rss" "$code" "$last"
}

report() {
    awk -v data="$1" -v bytes="$2" -v rss="$3" -v code="$4" -v last="$5" 'BEGIN {
        budget = int(bytes / 1024) + 8192
        printf "firmware %s data: file %d bytes (%.1f MiB); peak RSS %d KiB (%.1f MiB); ",
            data, bytes, bytes / 1048576, rss, rss / 1024
        printf "budget (file + 8 MiB) %d KiB: %s; exit %s: %s\n",
            budget, rss <= budget ? "within" : "OVER", code, last
    }'
}

status=0
for data in 64K "$size"; do
    IFS=$'\t' read -r d b r c l < <(measure "$data")
    report "$d" "$b" "$r" "$c" "$l"
    # Exit 3 is "Device opened failed": anything else means the run did something else.
    [ "$c" = 3 ] || { echo "expected exit 3 (no device attached), got $c" >&2; status=1; }
done
exit $status
