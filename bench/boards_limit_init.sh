#!/bin/busybox sh
# /init of the guest in which bench/measure_boards_limit.sh measures how many boards one
# updater can take at once on a real kernel: it starts zelvor-uhid-bootloaders (healthy ones,
# serials ZLV00001, ZLV00002, ...) one after another until one does not get a hidraw node (or
# MAX are running), then runs zelvor-updater-cli --all with a small firmware over all of them
# (and over the first alone before the others are started, for one board's time),
# prints what came of it on the serial console (lines beginning "==limit") and powers off.

/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
dmesg -n 1
. /etc/zelvor/settings   # CRC_RANGE, MAX
programs=/opt/zelvor

for module in hid uhid hid-generic; do
    insmod /lib/modules/$module.ko || { echo "==limit error insmod $module"; poweroff -f; }
done

# Hundredths of a second since boot.
now() {
    read -r up _ </proc/uptime
    echo "${up%.*}${up#*.}"
}

# One --all run: its exit code, time, how many boards it updated and what else it said.
run_all() {  # LABEL
    start=$(now)
    timeout 900 "$programs/zelvor-updater-cli" --all >/tmp/cli.out 2>/tmp/cli.err
    rc=$?
    end=$(now)
    echo "==limit $1-exit-code $rc"
    echo "==limit $1-seconds $(((end - start) / 100)).$(((end - start) % 100 / 10))"
    echo "==limit $1-success $(grep -c '^Board [0-9]* \[.*\]: Update Success (exit code 0)$' /tmp/cli.out)"
    echo "==limit $1-tally $(grep '^Boards updated' /tmp/cli.out)"
    grep -v '^\[\|^Boards updated' /tmp/cli.out | grep -v ': Update Success (exit code 0)$' |
        head -n 5 | sed "s/^/==limit $1-other /"
    head -n 5 /tmp/cli.err | sed "s/^/==limit $1-stderr /"
}

n=0
pids=""
reason="none: MAX=$MAX bootloaders running"
while [ $n -lt "$MAX" ]; do
    n=$((n + 1))
    "$programs/zelvor-uhid-bootloader" --crc-range "$CRC_RANGE" --serial "$(printf 'ZLV%05d' $n)" \
        >/tmp/device-$n.out 2>/tmp/device-$n.err &
    pid=$!
    pids="$pids $pid"
    # The bootloader ends by itself (after its own 5 s wait for the node) when the kernel
    # gives its device no hidraw node.
    until grep -q '^ready: ' /tmp/device-$n.out 2>/dev/null || ! kill -0 $pid 2>/dev/null; do
        sleep 0.05
    done
    # One board alone first, for the time of one board's run in this guest.
    [ $n -ne 1 ] || ! grep -q '^ready: ' /tmp/device-1.out || run_all one
    if ! grep -q '^ready: ' /tmp/device-$n.out; then
        wait $pid
        reason="bootloader $n (exit code $?): $(tr '\n' ' ' </tmp/device-$n.err)"
        n=$((n - 1))
        break
    fi
done
echo "==limit bootloaders $n"
echo "==limit stopped-by $reason"
echo "==limit nodes $(ls /dev | grep -c '^hidraw')"
echo "==limit memory-free-kib $(sed -n 's/^MemAvailable: *\([0-9]*\).*/\1/p' /proc/meminfo)"
dmesg | grep -i 'hidraw\|uhid\|hid-generic' | grep -iv 'registered\|input,hidraw' | tail -n 3 |
    sed 's/^/==limit dmesg /'

run_all all

# Each board's flash against the file: every bootloader prints its flash CRC when stopped.
for pid in $pids; do kill -TERM "$pid" 2>/dev/null; done
for pid in $pids; do wait "$pid"; done
echo "==limit flash-crcs $(cat /tmp/device-*.out | sed -n 's/^flash crc: \([^ ]*\).*/\1/p' | sort | uniq -c | tr '\n' ' ')"
echo "==limit-done"
poweroff -f
