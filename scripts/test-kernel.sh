#!/usr/bin/env bash
# The Linux programs on a real kernel's HID stack. This machine's kernel has no uhid, hidraw or
# USB, so a Debian kernel (fetched once, see guest-kernel.sh) boots under QEMU with a small
# initramfs: busybox, the release build of zelvor-updater-cli (hidapi on hidraw) with a
# generated firmware file, zelvor-uhid-bootloader, and the hidapi backend's kernel test.
# tests/kernel/init.sh runs every scenario of tests/kernel/scenarios against virtual
# bootloaders in one boot; this script then checks each one strictly: the updater's exit code
# and output, and the device's own record of what it received (its log, counts and flash CRC).
#
#   bash scripts/test-kernel.sh             # build/release, the preset's own directory
#   ZELVOR_RELEASE_DIR=build/x bash scripts/test-kernel.sh
self=$(realpath "${BASH_SOURCE[0]}")
source "$(dirname "$self")/common.sh"
source scripts/guest-kernel.sh

build_dir=${ZELVOR_RELEASE_DIR:-build/release}
work=$build_dir/kernel-test

# The hid/ work that logs why the device could not be opened, right before "Device opened
# failed", has not landed yet: switch this on with it.
check_reason_lines=false
# How long the updater may take, from the device's disappearance until it has exited.
unplug_bound_s=10

start=$SECONDS
require_guest_tools
ensure_guest_kernel

targets=(zelvor-updater-cli zelvor-hexinfo zelvor-hexgen zelvor-uhid-bootloader
    zelvor_hid_channel_hidapi_kernel_test)
echo "== build: release (${targets[*]})" >&2
if [ "$build_dir" = build/release ]; then
    quietly cmake --preset release
else
    quietly cmake --preset release -B "$build_dir"
fi
quietly cmake --build "$build_dir" --parallel "$(nproc)" --target "${targets[@]}"
cli=$build_dir/app/cli/zelvor-updater-cli
hexinfo=$build_dir/app/hexinfo/zelvor-hexinfo
hexgen=$build_dir/tools/hexgen/zelvor-hexgen
bootloader=$build_dir/sim/uhid/zelvor-uhid-bootloader
backend_test=$build_dir/tests/kernel/zelvor_hid_channel_hidapi_kernel_test

rm -rf "$work"
mkdir -p "$work"
# 8 KiB in 16-byte records: 47 program requests, enough for the unplug after 40 frames to fall
# in the middle of programming.
firmware=$work/Zelvor_Ver121_Main.hex
"$hexgen" --size 8K "$firmware"
read -r _ _ _ _ _ image_start _ image_length _ image_crc < <("$hexinfo" "$firmware")
# The request frames the updater will send: the lengths of the program frames, in order.
mapfile -t program_lengths < <("$hexinfo" --requests "$firmware" |
    awk '/^0103/ { print length($0) / 2 }')

echo "== initramfs" >&2
root=$work/initramfs
mkdir -p "$root"/{bin,dev,proc,sys,tmp,etc/zelvor,lib/modules}
cp /bin/busybox "$root/bin/"
cp "$guest_modules"/*.ko "$root/lib/modules/"
install_programs "$root" /opt/zelvor "$cli" "$bootloader" "$backend_test"
cp "$firmware" "$root/opt/zelvor/"
install -m 755 tests/kernel/init.sh "$root/init"
cp tests/kernel/scenarios "$root/etc/zelvor/scenarios"
echo "CRC_RANGE=$image_start:$image_length" >"$root/etc/zelvor/settings"
# The user without access to the device's node.
printf 'root:x:0:0:root:/:/bin/sh\ntester:x:1000:1000:tester:/tmp:/bin/sh\n' >"$root/etc/passwd"
printf 'root:x:0:\ntester:x:1000:\n' >"$root/etc/group"
# Another user runs the updater in one scenario: everything must be readable by all.
chmod -R a+rX "$root"
pack_initramfs "$root" "$work/initramfs.cpio"

echo "== boot: $(basename "$guest_kernel") under QEMU (TCG, 1 CPU, 512 MiB)" >&2
boot_start=$SECONDS
run_guest "$work/console.log" 300 512 "$work/initramfs.cpio" "loglevel=4" ||
    { echo "test-kernel: the guest failed" >&2; exit 1; }
echo "== guest ran $((SECONDS - boot_start)) s" >&2
out=$work/out
unpack_console "$work/console.log" "$out"

# ---- checks -------------------------------------------------------------------------------

failures=0
passed=0
scenario=""
scenario_failed=false

fail() {
    echo "FAIL: $scenario: $*" >&2
    scenario_failed=true
}
file_of() { cat "$out/$scenario/$1" 2>/dev/null; }

expect() {  # WHAT ACTUAL EXPECTED
    [ "$2" = "$3" ] || fail "$1: expected [$3], got [$2]"
}

success_out="Loading Hex file...
Hex file loaded successfully
Open Device...
Device opened successfully
Connecting Device...
Device connected successfully
Bootloader Firmware Version: 1.4
Erace Flash...
Flash erased successfully
Write Flash...
Programming completed
Verify Flash...
Verification successfull
Update Success"
opened_out="Loading Hex file...
Hex file loaded successfully
Open Device...
Device opened successfully
Connecting Device..."
no_response="No Response from the device. Operation failed"
programs=${#program_lengths[@]}

expect_cli() {  # EXIT STDOUT STDERR
    expect "exit code" "$(file_of cli.rc)" "$1"
    expect "standard output" "$(file_of cli.out)" "$2"
    expect "standard error" "$(file_of cli.err)" "$3"
}
# The device's final report: how it ended and what it received, per command.
expect_device() {  # END COMMANDS
    expect "bootloader exit code" "$(file_of device.rc)" 0
    expect "bootloader end" "$(file_of device.out | sed -n 's/^end: //p')" "$1"
    expect "requests by command" "$(file_of device.out | sed -n 's/^commands: //p')" "$2"
}
expect_flash_holds_the_file() {
    expect "device flash CRC" "$(file_of device.out | sed -n 's/^flash crc: \([^ ]*\).*/\1/p')" \
        "$image_crc"
}
# Every frame had a good CRC (nothing was damaged on the way) and what it says of answers.
expect_log() {  # AWK condition that every log line must meet, and what it means
    local bad
    bad=$(file_of device.log | awk "!($1)" | head -n 1)
    [ -z "$bad" ] || fail "device log: $2, but: $bad"
    [ -n "$(file_of device.log)" ] || fail "device log is empty"
}
field() {  # KEY: prints that key's value on each log line
    file_of device.log | awk -v key="$1" '{
        for (i = 1; i <= NF; i++) if (index($i, key "=") == 1) print substr($i, length(key) + 2)
    }'
}
# The program frames that the device took, in order, against the frames the updater makes
# for the file (zelvor-hexinfo --requests): COUNT first ones, each once (re-sends removed).
expect_program_frames() {
    local count=$1 got wanted
    got=$(file_of device.log | awk '/ command=3 / && / attempt=1 / { sub(/.*length=/, ""); print $1 }')
    wanted=$(printf '%s\n' "${program_lengths[@]:0:count}")
    expect "program frame lengths" "$got" "$wanted"
}
reason_line() {  # LINE: sets reason to it and a line end when that check is on, else to ""
    reason=""
    if $check_reason_lines; then
        reason="$1"$'\n'
    fi
}

check_clean() {
    expect_cli 0 "$success_out" ""
    expect_device stopped "version 1, erase 1, program $programs, crc 1, silent 0, other 0"
    expect_log '/ crc=good / && / attempt=1 / && / answer=answered$/' \
        "every frame good, first time, answered"
    expect_program_frames "$programs"
    expect_flash_holds_the_file
}

check_first-request-lost() {
    expect_cli 0 "$success_out" ""
    expect_device stopped "version 2, erase 1, program $programs, crc 1, silent 0, other 0"
    expect "first two frames" "$(file_of device.log | head -n 2 | cut -d' ' -f2,4,5,8)" \
        "command=1 request=1 attempt=1 answer=dropped
command=1 request=1 attempt=2 answer=answered"
    expect_log 'NR <= 2 || (/ crc=good / && / attempt=1 / && / answer=answered$/)' \
        "after the lost one, every frame good, first time, answered"
    expect_program_frames "$programs"
    expect_flash_holds_the_file
}

check_every-fifth-answer-corrupt() {
    expect_cli 0 "$success_out" ""
    # Each fifth answer is damaged, so the updater sends that request again, and only then.
    local wrong
    wrong=$(file_of device.log | awk '
        { id = $2 " " $4; attempt = substr($5, 9) + 0 }
        NR > 1 && resend && !(id == last && attempt == lastAttempt + 1) { print "line " NR ": not a re-send" }
        NR > 1 && !resend && attempt != 1 { print "line " NR ": an unexpected re-send" }
        / answer=answered$/ { answers++ }
        { resend = / answer=answered$/ && answers % 5 == 0; last = id; lastAttempt = attempt }
        END { if (answers < 10) print "only " answers " answers" }' | head -n 3)
    expect "re-sends after each fifth answer" "$wrong" ""
    expect_log '/ crc=good / && / answer=answered$/' "every frame good and answered"
    expect_program_frames "$programs"
    expect_flash_holds_the_file
}

check_split-answers() {
    expect_cli 0 "$success_out" ""
    expect_device stopped "version 1, erase 1, program $programs, crc 1, silent 0, other 0"
    expect_log '/ crc=good / && / attempt=1 / && / answer=answered$/' \
        "every frame good, first time, answered: split answers decode"
    expect_program_frames "$programs"
    expect_flash_holds_the_file
}

check_silent-device() {
    expect_cli 4 "$opened_out
$no_response" "error: $no_response"
    expect_device stopped "version 30, erase 0, program 0, crc 0, silent 0, other 0"
    expect "attempts" "$(field attempt | tr '\n' ' ')" "$(seq -s ' ' 1 30) "
    expect_log '/ command=1 / && / request=1 / && / crc=good / && / answer=dropped$/' \
        "the one version request, sent 30 times, never answered"
}

check_unplugged-while-programming() {
    expect_cli 4 "$opened_out
Device connected successfully
Bootloader Firmware Version: 1.4
Erace Flash...
Flash erased successfully
Write Flash...
$no_response" "error: $no_response"
    expect_device unplugged "version 1, erase 1, program 38, crc 0, silent 0, other 0"
    expect_log '/ crc=good / && / attempt=1 / && / answer=answered$/' \
        "every frame before the unplug good and answered"
    expect_program_frames 38
    # From the device's last frame (it went at the next one) until the updater had exited.
    local started cli_end last gone_ms
    eval "$(file_of times)"
    last=$(field t | tail -n 1)
    gone_ms=$(awk -v s="$started" -v e="$cli_end" -v t="$last" \
        'BEGIN { printf "%d", (e - s) * 10 - t * 1000 }')
    echo "   unplugged: the updater ended $gone_ms ms after the device's last frame" >&2
    [ "$gone_ms" -lt $((unplug_bound_s * 1000)) ] ||
        fail "the updater ended $gone_ms ms after the device went (bound $unplug_bound_s s)"
}

check_no-device() {
    local reason
    reason_line "No bootloader (USB 1209:0001) is attached"
    expect_cli 3 "Loading Hex file...
Hex file loaded successfully
Open Device...
${reason}Device opened failed" \
        "error: Device opened failed"
    [ ! -e "$out/$scenario/device.out" ] || fail "a bootloader ran"
}

check_no-permission() {
    local node reason
    node=$(file_of device.out | sed -n 's/^ready: \([^ ]*\).*/\1/p')
    reason_line "The bootloader at $node cannot be opened: permission denied (install the udev rule, see README)"
    expect_cli 3 "Loading Hex file...
Hex file loaded successfully
Open Device...
${reason}Device opened failed" \
        "error: Device opened failed"
    expect_device stopped "version 0, erase 0, program 0, crc 0, silent 0, other 0"
    expect "device opened" "$(file_of device.out | sed -n 's/.*; opened //p')" 0
}

check_backend() {
    expect "exit code" "$(file_of rc)" 0
    local name missing=""
    while read -r name; do
        grep -q "^\[       OK \] $name " "$out/backend/out" 2>/dev/null || missing+=" $name"
    done < <("$backend_test" --gtest_list_tests |
        awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }')
    expect "tests that did not pass" "$missing" ""
}

report() {
    if $scenario_failed; then
        failures=$((failures + 1))
        local file
        for file in "$out/$scenario"/*; do
            [ -f "$file" ] || continue
            echo "---- $scenario/$(basename "$file")" >&2
            tail -n 20 "$file" >&2
        done
    else
        passed=$((passed + 1))
        echo "ok: $scenario" >&2
    fi
}

if [ -f "$out/boot-error" ]; then
    echo "test-kernel: the guest could not set up: $(cat "$out/boot-error")" >&2
    exit 1
fi
grep -q '^==zelvor-done' <(tr -d '\r' <"$work/console.log") ||
    { echo "test-kernel: the guest stopped before its end; console:" >&2; tail -n 30 "$work/console.log" >&2; exit 1; }

while read -r scenario _; do
    case $scenario in '' | '#'*) continue ;; esac
    scenario_failed=false
    if [ ! -d "$out/$scenario" ]; then
        fail "did not run"
    else
        "check_$scenario"
    fi
    report
done <tests/kernel/scenarios
scenario=backend
scenario_failed=false
check_backend
report

echo "== kernel test took $((SECONDS - start)) s" >&2
echo "kernel: $passed passed, $failures failed"
[ "$failures" -eq 0 ]
