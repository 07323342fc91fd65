#!/usr/bin/env bash
# Runs in the guest of scripts/test-kernel-windows.sh, chrooted into the host's root (see
# init-windows.sh): each scenario of WORK/scenarios against a virtual bootloader that
# zelvor-uhid-bootloader serves through /dev/uhid, with the Windows terminal tool
# (APP/zelvor-updater-cli.exe, the firmware file beside it) under Wine, whose HID bus serves
# the guest's hidraw nodes to it. Each scenario leaves its files in WORK/out/NAME.
#
# One Wine serves every scenario: its start in the emulated CPU is what takes long. Its HID bus
# hears of a device plugged or pulled later through udev's events, and the guest runs no udev
# daemon, so RELAY (zelvor_uevent_relay) passes the kernel's events on to it, started before
# Wine. zelvor_wait_for_device.exe, run before each scenario's updater, waits until the bus
# shows the scenario's device (or none).
#
#   windows-guest.sh WORK APP BOOTLOADER RELAY CRC_RANGE
set -u
work=$1 app=$2 bootloader=$3 relay=$4 crc_range=$5

export WINEPREFIX=$work/wineprefix WINEARCH=win64 WINEDEBUG=-all
# No .NET or Gecko installer prompts; a crashing program exits instead of opening a debugger.
# Wine's HID bus stays on: it is what shows the device to the program.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

# Hundredths of a second since boot, as the Linux guest records its times: the device gives
# its log's t=0 on the same clock.
now() {
    local up
    read -r up _ </proc/uptime
    echo "${up%.*}${up#*.}"
}
seconds_since() { echo $((($(now) - $1) / 100)); }

# Run from the guest's own memory: Wine reads a PE file's sections with one pread each, and
# from the 9p share that gave a program that crashed at its first steps.
mkdir -p /tmp/app
cp "$app"/* /tmp/app/
app=/tmp/app

"$relay" &
relay_pid=$!

# Wine starts once, with no device yet: a persistent server, so that it stays up between the
# programs that it runs.
wine_start=$(now)
wineserver -p
wine "$app/zelvor_wait_for_device.exe" --gone </dev/null
echo "Wine up in $(seconds_since "$wine_start") s" >&2

run_scenario() {
    local name=$1 device=$2 dir=$work/out/$1 pid="" tries=0 started seen cli_start cli_end
    shift 2
    mkdir -p "$dir"
    started=$(now)
    # The scenario before's device gone from Wine's bus before this one plugs its own or looks.
    wine "$app/zelvor_wait_for_device.exe" --gone </dev/null 2>>"$dir/error"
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
        wine "$app/zelvor_wait_for_device.exe" </dev/null 2>>"$dir/error"
    fi
    seen=$(now)
    cli_start=$(now)
    timeout 300 wine "$app/zelvor-updater-cli.exe" "$@" </dev/null >"$dir/cli.out" 2>"$dir/cli.err"
    echo $? >"$dir/cli.rc"
    cli_end=$(now)
    if [ -n "$pid" ]; then
        kill -TERM "$pid" 2>/dev/null
        wait "$pid"
        echo $? >"$dir/device.rc"
    fi
    echo "started=$started cli_start=$cli_start cli_end=$cli_end" >"$dir/times"
    echo "$name: the device shown to Wine in $(((seen - started) / 100)) s," \
        "the updater took $(((cli_end - cli_start) / 100)) s" >&2
}

while read -r name device arguments; do
    case $name in '' | '#'*) continue ;; esac
    # shellcheck disable=SC2086
    run_scenario "$name" "$device" $arguments
done <"$work/scenarios"

wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
kill "$relay_pid" 2>/dev/null
