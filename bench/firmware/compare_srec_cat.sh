#!/usr/bin/env bash
# Compares the image checksum with srec_cat (package srecord) doing the same job: read the
# benchmark's firmware of about 200,000 lines, fill the verification range with 0xFF, lay the
# data in and take the XMODEM CRC-16 of the range. Checks that both CRCs agree, then times each
# program over several runs (hyperfine when present, bash's time otherwise).
#   usage: bench/firmware/compare_srec_cat.sh BUILD_DIR [RUNS]   (BUILD_DIR of the release preset)
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-10}
hexgen=$build/tools/hexgen/zelvor-hexgen
hexinfo=$build/app/hexinfo/zelvor-hexinfo
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/firmware.hex

"$hexgen" --lines 200000 "$file"
read -r _ lines _ records _ start _ length _ crc < <("$hexinfo" "$file")
echo "firmware: $lines lines, $(stat -c %s "$file") bytes; range $start + $length, crc $crc"

# srec_cat sees the file's own addresses, without the bit 31 that the device sets.
low=$(printf '0x%08X' $((start & 0x7FFFFFFF)))
high=$(printf '0x%08X' $(((start & 0x7FFFFFFF) + length)))
srec=(srec_cat "$file" -intel -crop "$low" "$high" -fill 0xFF "$low" "$high"
      -crc16-b-e "$high" -xmodem -crop "$high" $((high + 2)) -o - -hex-dump)
srec_crc=$("${srec[@]}" | awk '{ printf "0x%s%s", $2, $3 }')
echo "srec_cat crc $srec_crc"
if [ "$srec_crc" != "$crc" ]; then
    echo "the CRCs differ" >&2
    exit 1
fi

if command -v hyperfine >/dev/null; then
    hyperfine --warmup 1 --runs "$runs" "$hexinfo $file" "${srec[*]}"
    exit 0
fi
measure() {
    local label=$1
    shift
    "$@" >/dev/null  # warm the page cache
    local TIMEFORMAT="%R %U %S"
    local times
    times=$( { time (for ((i = 0; i < runs; i++)); do "$@" >/dev/null; done) ; } 2>&1 )
    read -r real user sys <<<"$times"
    awk -v l="$label" -v r="$real" -v u="$user" -v s="$sys" -v n="$runs" \
        'BEGIN { printf "%-16s %8.1f ms wall  %8.1f ms cpu  per run (%d runs)\n", l, 1000*r/n, 1000*(u+s)/n, n }'
}
measure zelvor-hexinfo "$hexinfo" "$file"
measure srec_cat "${srec[@]}"
