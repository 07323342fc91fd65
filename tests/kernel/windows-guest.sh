#!/usr/bin/env bash
# Runs in the guest of scripts/test-kernel-windows.sh, chrooted into the host's root (see
# init-windows.sh): each scenario of WORK/scenarios against a virtual bootloader that
# zelvor-uhid-bootloader serves through /dev/uhid, with the Windows terminal tool
# (APP/zelvor-updater-cli.exe, the firmware file beside it) under Wine, whose HID bus serves
# the guest's hidraw nodes to it. Each scenario leaves its files in WORK/out/NAME.
#
# Wine's HID bus lists the devices present when it starts and hears of no later ones (that
# takes a udev daemon), so each scenario gets a Wine of its own, started after its device;
# zelvor_wait_for_device.exe, run first, checks that the bus shows the device (or none).
#
#   windows-guest.sh WORK APP BOOTLOADER CRC_RANGE
set -u
work=$1 app=$2 bootloader=$3 crc_range=$4

export WINEPREFIX=$work/wineprefix WINEARCH=win64 WINEDEBUG=-all
# No .NET or Gecko installer prompts; a crashing program exits instead of opening a debugger.
# Wine's HID bus stays on: it is what shows the device to the program.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Run from the guest's own memory: Wine reads a PE file's sections with one pread each, and
# from the 9p share that gave a program that crashed at its first steps.
mkdir -p /tmp/app
cp "$app"/* /tmp/app/
app=/tmp/app

run_scenario() {
    local name=$1 device=$2 dir=$work/out/$1 pid="" tries=0 started wine_start cli_start cli_end
    shift 2
    mkdir -p "$dir"
    started=$(now_ms)
    if [ "$device" != none ]; then
        "$bootloader" --log "$dir/device.log" --crc-range "$crc_range" "$device" \
            >"$dir/device.out" 2>"$dir/device.err" &
        pid=$!
        until grep -q '^ready: ' "$dir/device.out"; do
            tries=$((tries + 1))
            if [ $tries -gt 200 ] || ! kill -0 "$pid" 2>/dev/null; then
                echo "the bootloader did not get ready" >"$dir/error"
                break
            fi
            sleep 0.05
        done
    fi
    # A persistent server: else it ends with the wait below, and the updater's start would pay
    # for a whole new Wine again.
    wine_start=$(now_ms)
    wineserver -p
    if [ -n "$pid" ]; then
        wine "$app/zelvor_wait_for_device.exe" </dev/null 2>>"$dir/error"
    else
        wine "$app/zelvor_wait_for_device.exe" --gone </dev/null 2>>"$dir/error"
    fi
    cli_start=$(now_ms)
    timeout 300 wine "$app/zelvor-updater-cli.exe" "$@" </dev/null >"$dir/cli.out" 2>"$dir/cli.err"
    echo $? >"$dir/cli.rc"
    cli_end=$(now_ms)
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    if [ -n "$pid" ]; then
        kill -TERM "$pid" 2>/dev/null
        wait "$pid"
        echo $? >"$dir/device.rc"
    fi
    # In hundredths of a second, as the Linux guest gives them.
    echo "started=$((started / 10)) cli_start=$((cli_start / 10)) cli_end=$((cli_end / 10))" \
        >"$dir/times"
    echo "$name: Wine up in $(((cli_start - wine_start) / 1000)) s," \
        "the updater took $(((cli_end - cli_start) / 1000)) s" >&2
}

while read -r name device arguments; do
    case $name in '' | '#'*) continue ;; esac
    # shellcheck disable=SC2086
    run_scenario "$name" "$device" $arguments
done <"$work/scenarios"
