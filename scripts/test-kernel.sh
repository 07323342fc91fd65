#!/usr/bin/env bash
# The Linux programs on a real kernel's HID stack. This machine's kernel has no uhid, hidraw or
# USB, so a Debian kernel (fetched once, see guest-kernel.sh) boots under QEMU with a small
# initramfs: busybox, the release build of zelvor-updater-cli (hidapi on hidraw) with a
# generated firmware file, zelvor-uhid-bootloader, and the hidapi backend's kernel test.
# tests/kernel/init.sh runs every scenario of tests/kernel/scenarios against virtual
# bootloaders in one boot; this script then checks each one (kernel-checks.sh): the updater's
# exit code and output, and the device's own record of what it received (its log with times,
# its counts and flash CRC), with checks that hold however busy the machine is.
#
#   bash scripts/test-kernel.sh             # build/release, the preset's own directory
#   ZELVOR_RELEASE_DIR=build/x bash scripts/test-kernel.sh
self=$(realpath "${BASH_SOURCE[0]}")
source "$(dirname "$self")/common.sh"
source scripts/guest-kernel.sh
source scripts/kernel-checks.sh

build_dir=${ZELVOR_RELEASE_DIR:-build/release}
work=$build_dir/kernel-test

# The line that says why no device was opened, right before "Device opened failed".
check_reason_lines=true
strip_cr=false
firmware_shown=/opt/zelvor/Zelvor_Ver121_Main.hex  # where the initramfs puts it

start=$SECONDS
require_guest_tools
ensure_guest_kernel

targets=(zelvor-updater-cli zelvor-hexinfo zelvor-hexgen zelvor-uhid-bootloader
    hid_channel_hidapi_kernel_test)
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
backend_test=$build_dir/tests/kernel/hid_channel_hidapi_kernel_test

rm -rf "$work"
mkdir -p "$work"
# 8 KiB in 16-byte records: 49 program requests, enough for the unplug after 40 frames to fall
# in the middle of programming.
firmware=$work/Zelvor_Ver121_Main.hex
"$hexgen" --size 8K "$firmware"
read -r _ _ _ _ _ image_start _ image_length _ image_crc < <("$hexinfo" "$firmware")
image_size=$(stat -c %s "$firmware")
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
# The limit only stops a guest that hangs, far above its run on a busy host.
run_guest "$work/console.log" 900 512 "$work/initramfs.cpio" "loglevel=4" ||
    { echo "test-kernel: the guest failed" >&2; exit 1; }
echo "== guest ran $((SECONDS - boot_start)) s" >&2
out=$work/out
unpack_console "$work/console.log" "$out"

# The hidapi backend's own test: each of its tests passed in the guest.
check_backend() {
    expect "exit code" "$(file_of rc)" 0
    local name missing=""
    while read -r name; do
        grep -q "^\[       OK \] $name " "$out/backend/out" 2>/dev/null || missing+=" $name"
    done < <("$backend_test" --gtest_list_tests |
        awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }')
    expect "tests that did not pass" "$missing" ""
}

if [ -f "$out/boot-error" ]; then
    echo "test-kernel: the guest could not set up: $(cat "$out/boot-error")" >&2
    exit 1
fi
grep -q '^==zelvor-done' <(tr -d '\r' <"$work/console.log") ||
    { echo "test-kernel: the guest stopped before its end; console:" >&2; tail -n 30 "$work/console.log" >&2; exit 1; }

check_scenarios tests/kernel/scenarios
scenario=backend
scenario_failed=false
check_backend
report

echo "== kernel test took $((SECONDS - start)) s" >&2
echo "kernel: $passed passed, $failures failed"
[ "$failures" -eq 0 ]
