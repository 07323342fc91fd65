#!/usr/bin/env bash
# How many boards zelvor-updater-cli --all can take at once on a real kernel, measured: the
# Debian kernel of the kernel tests boots under QEMU (scripts/guest-kernel.sh), starts healthy
# zelvor-uhid-bootloaders one after another until the kernel gives one no hidraw node (or MAX
# are running), and updates all of them with one --all run of a small generated firmware. It
# prints how many bootloaders got a node, what stopped the next one, the --all runs' exit codes,
# times (one board alone, then all) and verdicts, and how many boards' flash CRCs equal the
# file's. Not part of the tests: it takes a minute or more.
#
#   bench/measure_boards_limit.sh [BUILD_DIR] [MAX] [SIZE]   (build/release, 200, 1K)
self=$(realpath "${BASH_SOURCE[0]}")
source "$(dirname "$self")/../scripts/common.sh"
source scripts/guest-kernel.sh

build_dir=${1:-build/release}
max=${2:-200}
size=${3:-1K}
work=$build_dir/boards-limit

require_guest_tools
ensure_guest_kernel
quietly cmake --build "$build_dir" --parallel 2 --target zelvor-updater-cli zelvor-hexinfo \
    zelvor-hexgen zelvor-uhid-bootloader
rm -rf "$work"
mkdir -p "$work"
root=$work/initramfs
mkdir -p "$root"/{bin,dev,proc,sys,tmp,etc/zelvor,lib/modules}
cp /bin/busybox "$root/bin/"
cp "$guest_modules"/*.ko "$root/lib/modules/"
install_programs "$root" /opt/zelvor "$build_dir/app/cli/zelvor-updater-cli" \
    "$build_dir/sim/uhid/zelvor-uhid-bootloader"
firmware=$root/opt/zelvor/Zelvor_Ver121_Main.hex
"$build_dir/tools/hexgen/zelvor-hexgen" --size "$size" "$firmware"
read -r _ _ _ _ _ image_start _ image_length _ image_crc < <("$build_dir/app/hexinfo/zelvor-hexinfo" "$firmware")
printf 'CRC_RANGE=%s:%s\nMAX=%s\n' "$image_start" "$image_length" "$max" >"$root/etc/zelvor/settings"
install -m 755 bench/boards_limit_init.sh "$root/init"
chmod -R a+rX "$root"
pack_initramfs "$root" "$work/initramfs.cpio"

# Each bootloader keeps its simulated flash (5 MiB) in memory: room for MAX of them.
memory=$((512 + max * 8))
echo "== boot: $(basename "$guest_kernel") under QEMU (TCG, 1 CPU, $memory MiB), up to $max bootloaders" >&2
start=$SECONDS
run_guest "$work/console.log" 1800 "$memory" "$work/initramfs.cpio" "loglevel=4" ||
    { echo "measure_boards_limit: the guest failed" >&2; exit 1; }
echo "== guest ran $((SECONDS - start)) s; file CRC $image_crc ($size)" >&2
tr -d '\r' <"$work/console.log" | sed -n 's/^==limit //p'
tr -d '\r' <"$work/console.log" | grep -q '^==limit-done' ||
    { echo "measure_boards_limit: the guest stopped before its end" >&2; tail -n 20 "$work/console.log" >&2; exit 1; }
