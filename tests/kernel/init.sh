#!/bin/busybox sh
# /init of the guest in which scripts/test-kernel.sh tests the Linux programs on a real kernel's
# HID stack. It runs every scenario of /etc/zelvor/scenarios against virtual bootloaders made
# through /dev/uhid, then the hidapi backend's own test, prints what each produced on the
# serial console (base64 between markers, for the host to check) and powers off.
#
# A scenario line: NAME DEVICES [USER [BEFORE [ARGUMENT...]]]. DEVICES is a scenario of
# zelvor-uhid-bootloader, or several separated by commas (one bootloader each, the n-th with
# the serial ZLV0000n; the first one's files are device.*, the others' device-N.*), or "none"
# for no bootloader at all; USER, a user to run the updater as instead of root ("-": root), or
# "+netns": a second updater is started on the first bootloader in a network namespace of its
# own once the first updater has erased (its files: cli2.out, cli2.err, cli2.rc), or "+swap":
# the updater runs (meant with --loop) while only the first bootloader is attached; once it has
# given its first verdict, the second bootloader is started, then the first one stopped, as on
# a line with two sockets, and the updater gets SIGTERM once its second verdict is out (or after
# a minute without it), or "+sockets": the updater runs (meant with --loop --all) while the
# bootloaders come and go each at its own moment, as boards in the sockets of a line: the first
# at once, the second while the first is programming, the third once the first, updated, has
# been let go and stopped (its node free again: the next board in that socket); each is stopped
# after its own verdict, and the updater gets SIGTERM once the third is stopped; BEFORE, what
# happens before the updater runs ("-": nothing; "update": one plain update of the first
# bootloader; "hold1": another updater holds the first bootloader meanwhile), its start
# recorded as before_start in the times, or "baseline": before the scenario's bootloaders are
# started, the updater runs with the same arguments against one healthy bootloader alone
# (bootloader number 0, serial ZLV00000, files device-0.* and baseline.out, .err, .rc; its start
# and end recorded as baseline_start and baseline_end), the one-board run that the scenario's
# run is measured against; the ARGUMENTs go to the updater, "@N" standing for the node of the
# N-th bootloader.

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

# Starts bootloader number $1 of scenario $2 into $dir; sets pid_N and node_N.
start_bootloader() {
    n=$1
    suffix=""
    [ "$n" -ne 1 ] && suffix="-$n"
    "$programs/zelvor-uhid-bootloader" --log "$dir/device$suffix.log" --crc-range "$CRC_RANGE" \
        --serial "ZLV0000$n" "$2" >"$dir/device$suffix.out" 2>"$dir/device$suffix.err" &
    eval "pid_$n=$!"
    tries=0
    until grep -q '^ready: ' "$dir/device$suffix.out"; do
        tries=$((tries + 1))
        if [ $tries -gt 200 ] || ! kill -0 "$(eval echo "\$pid_$n")" 2>/dev/null; then
            echo "bootloader $n did not get ready" >>"$dir/error"
            break
        fi
        sleep 0.05
    done
    eval "node_$n=$(sed -n 's/^ready: \([^ ]*\).*/\1/p' "$dir/device$suffix.out")"
}

# Runs the updater with the scenario's arguments, as root or as the scenario's user; output
# to $1.out, $1.err, $1.rc.
run_updater() {
    # A hanging updater would hold the whole boot: bound it far above any scenario's length.
    if [ -n "$user" ] && [ "$user" != - ]; then
        timeout 120 su -s /bin/sh -c "$programs/zelvor-updater-cli $arguments" "$user" \
            >"$dir/$1.out" 2>"$dir/$1.err"
    else
        # shellcheck disable=SC2086
        timeout 120 "$programs/zelvor-updater-cli" $arguments >"$dir/$1.out" 2>"$dir/$1.err"
    fi
    echo $? >"$dir/$1.rc"
}

# Waits until file $1 holds $2 lines that are exactly $3, or a minute has passed.
wait_for_lines() {
    tries=0
    until [ "$(grep -cxF -- "$3" "$1" 2>/dev/null)" -ge "$2" ] || [ $tries -gt 1200 ]; do
        tries=$((tries + 1))
        sleep 0.05
    done
}

# The updater of a "+swap" scenario, in the background while the boards are swapped.
swap_boards_under_updater() {
    # shellcheck disable=SC2086
    "$programs/zelvor-updater-cli" $arguments >"$dir/cli.out" 2>"$dir/cli.err" &
    cli_pid=$!
    wait_for_lines "$dir/cli.out" 1 "Update Success"
    start_bootloader 2 "$1"
    count=2
    kill -TERM "$pid_1"
    wait "$pid_1"
    echo $? >"$dir/device.rc"
    wait_for_lines "$dir/cli.out" 2 "Update Success"
    kill -TERM "$cli_pid"
    wait "$cli_pid"
    echo $? >"$dir/cli.rc"
}

# Stops bootloader $1 and records its exit code.
stop_bootloader() {
    suffix=""
    [ "$1" -ne 1 ] && suffix="-$1"
    kill -TERM "$(eval echo "\$pid_$1")"
    wait "$(eval echo "\$pid_$1")"
    echo $? >"$dir/device$suffix.rc"
}

# Whether process $1 has file $2 open.
holds_open() {
    for fd in /proc/"$1"/fd/*; do
        [ "$(readlink "$fd" 2>/dev/null)" != "$2" ] || return 0
    done
    return 1
}

# The updater of a "+sockets" scenario, in the background while bootloaders of scenarios $1, $2
# and $3 come and go.
serve_sockets_apart() {
    # shellcheck disable=SC2086
    "$programs/zelvor-updater-cli" $arguments >"$dir/cli.out" 2>"$dir/cli.err" &
    cli_pid=$!
    start_bootloader 1 "$1"
    tries=0
    until grep -q ' name=program ' "$dir/device.log" 2>/dev/null || [ $tries -gt 1200 ]; do
        tries=$((tries + 1))
        sleep 0.05
    done
    start_bootloader 2 "$2"
    wait_for_lines "$dir/cli.out" 1 "[$node_1] Update Success"
    # Once the updater has closed the first node, the kernel gives its number to the next
    # bootloader started: the same path, another board.
    tries=0
    while holds_open "$cli_pid" "$node_1" && [ $tries -le 1200 ]; do
        tries=$((tries + 1))
        sleep 0.05
    done
    stop_bootloader 1
    start_bootloader 3 "$3"
    count=3
    wait_for_lines "$dir/cli.out" 1 "[$node_2] Update Success"
    stop_bootloader 2
    verdicts=1
    [ "$node_3" != "$node_1" ] || verdicts=2
    wait_for_lines "$dir/cli.out" $verdicts "[$node_3] Update Success"
    stop_bootloader 3
    kill -TERM "$cli_pid"
    wait "$cli_pid"
    echo $? >"$dir/cli.rc"
}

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

# The one-board run of a "baseline" scenario, with the scenario's arguments (no "@N" among
# them: its bootloaders do not exist yet). After the scenario's run, two more such pairs (one
# board alone, then the scenario's bootloaders anew) are timed: a pair's ratio measures what
# the emulated CPU could give both runs, and one busy moment of the machine spoils one pair.
run_baseline() {
    start_bootloader 0 ok
    arguments="$*"
    baseline_start=$(now)
    run_updater baseline
    baseline_end=$(now)
    kill -TERM "$pid_0"
    wait "$pid_0"
    echo $? >"$dir/device-0.rc"
}

# The pairs after the first, each line of $dir/pairs: both runs' starts, ends (hundredths of
# a second since boot) and exit codes. Their bootloaders' files go elsewhere: only the times
# and exit codes count.
run_more_pairs() {
    scenario_dir=$dir
    for pair in 2 3; do
        dir=/tmp/pair-$pair
        mkdir -p "$dir"
        start_bootloader 0 ok
        one_start=$(now)
        run_updater one
        one_end=$(now)
        kill -TERM "$pid_0"
        wait "$pid_0"
        i=0
        for device in $(echo "$devices" | tr ',' ' '); do
            i=$((i + 1))
            start_bootloader $i "$device"
        done
        all_start=$(now)
        run_updater all
        all_end=$(now)
        while [ $i -gt 0 ]; do
            kill -TERM "$(eval echo "\$pid_$i")"
            wait "$(eval echo "\$pid_$i")"
            i=$((i - 1))
        done
        echo "one_start=$one_start one_end=$one_end one_rc=$(cat "$dir/one.rc")" \
            "all_start=$all_start all_end=$all_end all_rc=$(cat "$dir/all.rc")" >>"$scenario_dir/pairs"
        cat "$dir/error" >>"$scenario_dir/error" 2>/dev/null
    done
    dir=$scenario_dir
}

run_scenario() {
    name=$1 devices=$2 user=$3 before=$4
    shift 4
    dir=/tmp/$name
    mkdir -p "$dir"
    count=0
    sockets=""
    started=$(now)
    baseline_start="" baseline_end=""
    [ "$before" != baseline ] || run_baseline "$@"
    if [ "$devices" != none ]; then
        for device in $(echo "$devices" | tr ',' ' '); do
            if [ "$user" = +sockets ]; then
                sockets="$sockets $device"  # started one by one under the updater
                continue
            fi
            if [ "$user" = +swap ] && [ $count -eq 1 ]; then
                swap_in=$device  # started by the swap
                continue
            fi
            count=$((count + 1))
            start_bootloader $count "$device"
        done
    fi
    arguments=""
    for argument in "$@"; do
        case $argument in
            @[0-9]) argument=$(eval echo "\$node_${argument#@}") ;;
        esac
        arguments="$arguments $argument"
    done
    holder=""
    before_start=""
    case $before in -|baseline) ;; *) before_start=$(now) ;; esac
    case $before in
        update)
            saved=$arguments
            arguments=""
            run_updater before
            arguments=$saved
            ;;
        hold1)
            # Another updater on the first bootloader, which never answers: it holds the
            # device (its lock) while it sends its 30 version requests.
            "$programs/zelvor-updater-cli" --device "$node_1" >"$dir/holder.out" 2>&1 &
            holder=$!
            tries=0
            until grep -q '^Connecting Device' "$dir/holder.out" || [ $tries -gt 200 ]; do
                tries=$((tries + 1))
                sleep 0.05
            done
            ;;
    esac
    cli_start=$(now)
    second=""
    if [ "$user" = +netns ]; then
        second_updater_in_own_netns "$dir" &
        second=$!
        user=-
    fi
    if [ "$user" = +swap ]; then
        swap_boards_under_updater "$swap_in"
    elif [ "$user" = +sockets ]; then
        # shellcheck disable=SC2086
        serve_sockets_apart $sockets
    else
        run_updater cli
    fi
    cli_end=$(now)
    [ -z "$second" ] || wait "$second"
    [ -z "$holder" ] || wait "$holder"
    n=1
    while [ $n -le $count ]; do
        suffix=""
        [ "$n" -gt 1 ] && suffix="-$n"
        [ -e "$dir/device$suffix.rc" ] && { n=$((n + 1)); continue; }  # stopped already
        kill -TERM "$(eval echo "\$pid_$n")" 2>/dev/null
        wait "$(eval echo "\$pid_$n")"
        echo $? >"$dir/device$suffix.rc"
        n=$((n + 1))
    done
    [ "$before" != baseline ] || run_more_pairs
    echo "started=$started before_start=$before_start cli_start=$cli_start cli_end=$cli_end" \
        "baseline_start=$baseline_start baseline_end=$baseline_end" >"$dir/times"
    for file in "$dir"/*; do
        emit "$name/${file##*/}" "$file"
    done
}

while read -r name devices user before arguments; do
    case $name in ''|'#'*) continue ;; esac
    # shellcheck disable=SC2086
    run_scenario "$name" "$devices" "${user:--}" "${before:--}" $arguments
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
