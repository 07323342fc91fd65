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

# Starts bootloader number $1 of scenario $2 into $dir (files device.* for the first,
# device-N.* for the others), and waits until it is ready; adds its process to pids. Its
# serial, ZLV0000N-S with S the scenario's number, names it in the updater's lines and is new
# to Wine: Wine keeps a device that has gone under its instance ID (which holds the serial),
# and one that came again with that ID stayed hidden.
scenarios_run=0
start_bootloader() {
    local n=$1 suffix="" tries=0 pid
    [ "$n" -eq 1 ] || suffix="-$n"
    "$bootloader" --log "$dir/device$suffix.log" --crc-range "$crc_range" \
        --serial "ZLV0000$n-$scenarios_run" \
        "$2" >"$dir/device$suffix.out" 2>"$dir/device$suffix.err" &
    pid=$!
    pids+=("$pid")
    until grep -q '^ready: ' "$dir/device$suffix.out"; do
        tries=$((tries + 1))
        if [ $tries -gt 200 ] || ! kill -0 "$pid" 2>/dev/null; then
            echo "bootloader $n did not get ready" >>"$dir/error"
            break
        fi
        sleep 0.05
    done
}

# DEVICES: a scenario of zelvor-uhid-bootloader, several separated by commas (one bootloader
# each), or "none".
run_scenario() {
    local name=$1 devices=$2 dir=$work/out/$1 pids=() started seen cli_start cli_end n=0 device rc
    shift 2
    mkdir -p "$dir"
    scenarios_run=$((scenarios_run + 1))
    started=$(now)
    # The scenario before's device gone from Wine's bus before this one plugs its own or looks.
    wine "$app/zelvor_wait_for_device.exe" --gone </dev/null 2>>"$dir/error"
    if [ "$devices" != none ]; then
        for device in ${devices//,/ }; do
            n=$((n + 1))
            start_bootloader "$n" "$device"
        done
        if [ "$n" -eq 1 ]; then
            wine "$app/zelvor_wait_for_device.exe" </dev/null 2>>"$dir/error"
        else
            wine "$app/zelvor_wait_for_device.exe" --count "$n" </dev/null 2>>"$dir/error"
        fi
    fi
    seen=$(now)
    cli_start=$(now)
    timeout 300 wine "$app/zelvor-updater-cli.exe" "$@" </dev/null >"$dir/cli.out" 2>"$dir/cli.err"
    echo $? >"$dir/cli.rc"
    cli_end=$(now)
    # One at a time, each gone from Wine's bus before the next goes: two pulled at once have
    # left one shown for minutes, which held the next scenario's wait for an empty bus.
    for n in "${!pids[@]}"; do
        kill -TERM "${pids[$n]}" 2>/dev/null
        wait "${pids[$n]}"
        rc=$?
        if [ "$n" -eq 0 ]; then
            echo "$rc" >"$dir/device.rc"
        else
            echo "$rc" >"$dir/device-$((n + 1)).rc"
        fi
        [ "${#pids[@]}" -eq 1 ] ||
            wine "$app/zelvor_wait_for_device.exe" --count $((${#pids[@]} - n - 1)) </dev/null \
                2>>"$dir/error"
    done
    echo "started=$started cli_start=$cli_start cli_end=$cli_end" >"$dir/times"
    echo "$name: the device shown to Wine in $(((seen - started) / 100)) s," \
        "the updater took $(((cli_end - cli_start) / 100)) s" >&2
}

while read -r name devices arguments; do
    case $name in '' | '#'*) continue ;; esac
    # shellcheck disable=SC2086
    run_scenario "$name" "$devices" $arguments
done <"$work/scenarios"

wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
kill "$relay_pid" 2>/dev/null
