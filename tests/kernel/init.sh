#!/bin/busybox sh
# /init of the guest in which scripts/test-kernel.sh tests the Linux programs on a real kernel's
# HID stack. It runs every scenario of /etc/zelvor/scenarios against virtual bootloaders made
# through /dev/uhid, then the hidapi backend's own test, prints what each produced on the
# serial console (base64 between markers, for the host to check) and powers off.
#
# A scenario line: NAME DEVICE [USER]. DEVICE is a scenario of zelvor-uhid-bootloader, or
# "none" for no bootloader at all; USER, a user to run the updater as instead of root, or
# "+netns": a second updater is started on the same device in a network namespace of its own
# once the first has erased (its files: cli2.out, cli2.err, cli2.rc).

/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
# Kernel messages would cut into the base64 on the console; they are printed as a file last.
dmesg -n 1

. /etc/zelvor/settings   # CRC_RANGE, the range that zelvor-hexinfo gives for the firmware
programs=/opt/zelvor

# Prints a file between markers as base64: the host decodes it byte for byte.
emit() {
    echo "==zelvor-begin $1"
    base64 "$2"
    echo "==zelvor-end $1"
}

# Hundredths of a second since boot.
now() {
    read -r up _ </proc/uptime
    echo "${up%.*}${up#*.}"
}

fail_boot() {
    echo "$1" >/tmp/boot-error
    emit boot-error /tmp/boot-error
    echo "==zelvor-done"
    poweroff -f
}

for module in hid uhid hid-generic; do
    insmod /lib/modules/$module.ko || fail_boot "insmod $module failed"
done
[ -c /dev/uhid ] || fail_boot "no /dev/uhid after loading uhid"

# The second updater of a "+netns" scenario: waits until the bootloader has taken the first
# one's erase request (the device is in use from then until its verdict), then runs.
second_updater_in_own_netns() {
    dir=$1
    tries=0
    until grep -q ' name=erase ' "$dir/device.log" 2>/dev/null || [ $tries -gt 600 ]; do
        tries=$((tries + 1))
        sleep 0.05
    done
    timeout 120 unshare -n "$programs/zelvor-updater-cli" >"$dir/cli2.out" 2>"$dir/cli2.err"
    echo $? >"$dir/cli2.rc"
}

run_scenario() {
    name=$1 device=$2 user=$3
    dir=/tmp/$name
    mkdir -p "$dir"
    pid=""
    started=$(now)
    if [ "$device" != none ]; then
        "$programs/zelvor-uhid-bootloader" --log "$dir/device.log" --crc-range "$CRC_RANGE" \
            "$device" >"$dir/device.out" 2>"$dir/device.err" &
        pid=$!
        tries=0
        until grep -q '^ready: ' "$dir/device.out"; do
            tries=$((tries + 1))
            if [ $tries -gt 200 ] || ! kill -0 "$pid" 2>/dev/null; then
                echo "the bootloader did not get ready" >"$dir/error"
                break
            fi
            sleep 0.05
        done
    fi
    cli_start=$(now)
    second=""
    if [ "$user" = +netns ]; then
        second_updater_in_own_netns "$dir" &
        second=$!
        user=""
    fi
    # A hanging updater would hold the whole boot: bound it far above any scenario's length.
    if [ -n "$user" ]; then
        timeout 120 su -s /bin/sh -c "$programs/zelvor-updater-cli" "$user" \
            >"$dir/cli.out" 2>"$dir/cli.err"
    else
        timeout 120 "$programs/zelvor-updater-cli" >"$dir/cli.out" 2>"$dir/cli.err"
    fi
    echo $? >"$dir/cli.rc"
    cli_end=$(now)
    [ -z "$second" ] || wait "$second"
    if [ -n "$pid" ]; then
        kill -TERM "$pid" 2>/dev/null
        wait "$pid"
        echo $? >"$dir/device.rc"
    fi
    echo "started=$started cli_start=$cli_start cli_end=$cli_end" >"$dir/times"
    for file in "$dir"/*; do
        emit "$name/${file##*/}" "$file"
    done
}

while read -r name device user; do
    case $name in ''|'#'*) continue ;; esac
    run_scenario "$name" "$device" "$user"
done </etc/zelvor/scenarios

# The backend's own test, with virtual bootloaders that it makes itself.
mkdir -p /tmp/backend
timeout 120 "$programs/hid_channel_hidapi_kernel_test" >/tmp/backend/out 2>&1
echo $? >/tmp/backend/rc
emit backend/out /tmp/backend/out
emit backend/rc /tmp/backend/rc

dmesg >/tmp/dmesg
emit dmesg /tmp/dmesg
echo "==zelvor-done"
poweroff -f
