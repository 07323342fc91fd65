#!/usr/bin/env bash
# The Windows HID backend (SetupAPI enumeration, HidD_GetAttributes, the overlapped 100 ms
# read, the bounded write) against a real kernel's HID device: the Windows terminal tool
# (zelvor-updater-cli.exe, mingw build) under Wine, whose HID bus serves hidraw nodes to
# Windows programs, in the same kind of guest as test-kernel.sh. Wine runs from the host's
# root shared into the guest (tests/kernel/init-windows.sh); the scenarios of
# tests/kernel/scenarios-windows run in tests/kernel/windows-guest.sh under one Wine for the
# whole boot, and are checked here with the Linux test's checks (kernel-checks.sh).
#
#   bash scripts/test-kernel-windows.sh
#   ZELVOR_MINGW_DIR=build/x ZELVOR_RELEASE_DIR=build/y bash scripts/test-kernel-windows.sh
self=$(realpath "${BASH_SOURCE[0]}")
source "$(dirname "$self")/common.sh"
source scripts/guest-kernel.sh
source scripts/kernel-checks.sh

mingw_dir=$(realpath -m "${ZELVOR_MINGW_DIR:-build/mingw}")
release_dir=${ZELVOR_RELEASE_DIR:-build/release}
work=$mingw_dir/kernel-test

check_reason_lines=true
firmware_shown='Z:\tmp\app\Zelvor_Ver121_Main.hex'  # the guest runs it from /tmp/app
strip_cr=true  # a Windows console program writes CR LF to a file

# Wine names a board by its Windows device path, which cannot be known beforehand: the line
# must name a HID interface of the bootloader's identity, a serial and a location.
board_pattern='^Board: .*[Vv][Ii][Dd]_1209&[Pp][Ii][Dd]_0001.*, serial [^,]+, location .+$'
# With --all, the N-th bootloader's board is the one whose lines name its serial (ZLV0000N-S,
# see windows-guest.sh).
expected_board_line() {
    local line
    line=$(file_of cli.out | grep -m 1 '^Board: ')
    if [ -z "$line" ]; then
        line=$(file_of cli.out | grep -m 1 "^\[[^]]*\] Board: .*, serial ZLV0000${1:-1}-[0-9]*," |
            sed 's/^\[[^]]*\] //')
    fi
    if [[ $line =~ $board_pattern ]]; then
        echo "$line"
    else
        echo "Board: (a HID path of 1209:0001, a serial and a location)"
    fi
}
# The prefix of the lines that name the N-th bootloader's serial: under Wine a board has no
# location, so its Windows device path.
board_name() {  # N
    file_of cli.out | sed -n "s/^\[\([^]]*\)\] Board: .*, serial ZLV0000$1-[0-9]*,.*/\1/p" |
        head -n 1
}
# Two bootloaders, both updated by --all.
check_all-boards-two() {
    expect_all_boards cli 0 success success
}
# --list under Wine: the one bootloader, free, on a line of its own.
check_list-one() {
    local line
    line=$(file_of cli.out)
    [[ $line =~ ^.*[Vv][Ii][Dd]_1209\&[Pp][Ii][Dd]_0001.*\ \ serial\ .+\ \ location\ .+\ \ free$ ]] ||
        fail "--list: expected one line naming the bootloader, free; got [$line]"
    expect "exit code" "$(file_of cli.rc)" 0
    expect "standard error" "$(file_of cli.err)" ""
    expect_device stopped "version 0, erase 0, program 0, crc 0, silent 0, other 0"
}

start=$SECONDS
# The guest's root runs Wine in a prefix that the host made: both must be the same user, and
# the guest has only root.
[ "$(id -u)" -eq 0 ] || cannot_run "it must run as root (the guest's Wine, as root, must own the Wine prefix that this script makes)"
require_guest_tools
command -v wine >/dev/null || cannot_run "wine is missing (bash scripts/setup.sh installs it)"
ensure_guest_kernel

echo "== build: mingw (zelvor-updater-cli.exe and a wait for the device), release (the bootloader, the event relay and file tools)" >&2
export WINEPREFIX=$mingw_dir/wineprefix WINEDEBUG=-all  # the mingw build's own, as test-windows.sh
if [ "$mingw_dir" = "$(realpath -m build/mingw)" ]; then
    quietly cmake --preset mingw
else
    quietly cmake --preset mingw -B "$mingw_dir"
fi
quietly cmake --build "$mingw_dir" --parallel "$(nproc)" \
    --target zelvor-updater-cli zelvor_wait_for_device
if [ "$release_dir" = build/release ]; then
    quietly cmake --preset release
else
    quietly cmake --preset release -B "$release_dir"
fi
quietly cmake --build "$release_dir" --parallel "$(nproc)" \
    --target zelvor-hexinfo zelvor-hexgen zelvor-uhid-bootloader zelvor_uevent_relay
hexinfo=$release_dir/app/hexinfo/zelvor-hexinfo
hexgen=$release_dir/tools/hexgen/zelvor-hexgen

# The guest's Wine prefix, made here once: Wine's first start in the emulated CPU is slow
# enough. Its HID bus must serve hidraw nodes: it does only with SDL off for it ("Enable SDL"
# = 0, set before Wine starts there).
export WINEPREFIX=$work/wineprefix WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
prefix_settings="Enable SDL=0"
if [ "$(cat "$WINEPREFIX/.zelvor-ready" 2>/dev/null)" != "$prefix_settings" ]; then
    echo "== wine prefix for the guest: $WINEPREFIX" >&2
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    quietly wineboot -i
    key='HKLM\System\CurrentControlSet\Services\winebus'
    quietly wine reg add "$key" /v 'Enable SDL' /t REG_DWORD /d 0 /f
    quietly wineserver -w
    echo "$prefix_settings" >"$WINEPREFIX/.zelvor-ready"
fi
wineserver -k >/dev/null 2>&1 || true

# The program and its firmware file reach the guest through the read-only share of the root.
app=$mingw_dir/kernel-test-app
rm -rf "$app" "$work/out" "$work/initramfs" "$work"/guest.log "$work"/console.log*
mkdir -p "$app" "$work/out"
cp "$mingw_dir/app/cli/zelvor-updater-cli.exe" "$mingw_dir/tests/kernel/zelvor_wait_for_device.exe" \
    "$app/"
# 2 KiB: a damaged answer costs its request's 500 ms, and Wine is slow in the emulated CPU.
firmware=$app/Zelvor_Ver121_Main.hex
"$hexgen" --size 2K "$firmware"
read -r _ _ _ _ _ image_start _ image_length _ image_crc < <("$hexinfo" "$firmware")
image_size=$(stat -c %s "$firmware")
mapfile -t program_lengths < <("$hexinfo" --requests "$firmware" |
    awk '/^0103/ { print length($0) / 2 }')
cp tests/kernel/scenarios-windows "$work/scenarios"

echo "== initramfs" >&2
root=$work/initramfs
mkdir -p "$root"/{bin,dev,proc,sys,etc/zelvor,lib/modules}
cp /bin/busybox "$root/bin/"
cp "$guest_modules"/*.ko "$root/lib/modules/"
install -m 755 tests/kernel/init-windows.sh "$root/init"
cat >"$root/etc/zelvor/settings" <<SETTINGS
WORK=$work
APP=$app
KEEP="$PWD $(realpath "$release_dir") $app"
GUEST_SCRIPT=$PWD/tests/kernel/windows-guest.sh
BOOTLOADER=$(realpath "$release_dir/sim/uhid/zelvor-uhid-bootloader")
RELAY=$(realpath "$release_dir/tests/kernel/zelvor_uevent_relay")
CRC_RANGE=$image_start:$image_length
SETTINGS
pack_initramfs "$root" "$work/initramfs.cpio"

# SMAP off: with it, the emulated CPU faults Wine's return to user mode (iretq) and every Wine
# process dies of a page fault.
echo "== boot: $(basename "$guest_kernel") under QEMU (TCG, 1 CPU, 2 GiB), Wine from the host" >&2
boot_start=$SECONDS
# The limit only stops a guest that hangs: with both host cores busy it has run 879 s.
run_guest "$work/console.log" 2400 2048 "$work/initramfs.cpio" "loglevel=4" \
    -cpu max,-smap \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    -virtfs "local,path=$work,mount_tag=work,security_model=none,multidevs=remap" ||
    { echo "test-kernel-windows: the guest failed" >&2; exit 1; }
echo "== guest ran $((SECONDS - boot_start)) s" >&2
sed 's/^/   /' "$work/guest.log" >&2 2>/dev/null || true

console=$(tr -d '\r' <"$work/console.log")
if grep -q '^==zelvor-boot-error' <<<"$console"; then
    echo "test-kernel-windows: the guest could not set up: $(sed -n 's/^==zelvor-boot-error //p' <<<"$console")" >&2
    exit 1
fi
grep -q '^==zelvor-done' <<<"$console" ||
    { echo "test-kernel-windows: the guest stopped before its end; console:" >&2; tail -n 30 "$work/console.log" >&2; exit 1; }

out=$work/out
check_scenarios "$work/scenarios"

echo "== Windows kernel test took $((SECONDS - start)) s" >&2
echo "kernel-windows: $passed passed, $failures failed"
[ "$failures" -eq 0 ]
