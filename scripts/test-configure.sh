#!/usr/bin/env bash
# Configures the option combinations that the README documents, each in a build directory of
# its own under build/configure/, and checks that every one either configures or, where the
# setting cannot work, fails with an error instead of leaving a program out. The combination
# whose targets no preset builds (benchmarks without tests) is built too, and so are the parts
# of a build for another USB identity that show it.
source "$(dirname "$0")/common.sh"

root=build/configure
status=0

# configures <name> <arguments...>: must succeed.
configures() {
    local name=$1
    shift
    if ! quietly cmake -S . -B "$root/$name" -G Ninja "$@"; then
        echo "configure: $name did not configure" >&2
        status=1
        return 1
    fi
}

# refuses <name> <message part> <arguments...>: must fail, saying why.
refuses() {
    local name=$1 expected=$2
    shift 2
    local log
    log=$(mktemp)
    rm -rf "${root:?}/$name"
    if cmake -S . -B "$root/$name" -G Ninja "$@" >"$log" 2>&1; then
        echo "configure: $name configured, but should have been refused" >&2
        status=1
    elif ! tr -s ' \n' ' ' <"$log" | grep -qF "$expected"; then
        cat "$log" >&2
        echo "configure: $name failed without saying: $expected" >&2
        status=1
    fi
    rm -f "$log"
}

echo "== configure: option combinations" >&2
configures plain -DCMAKE_BUILD_TYPE=Release
configures no-qt -DCMAKE_BUILD_TYPE=Release -DZELVOR_BUILD_QT=OFF
configures werror -DCMAKE_BUILD_TYPE=Debug -DZELVOR_WERROR=ON
if configures bench-only -DCMAKE_BUILD_TYPE=Release -DZELVOR_BUILD_TESTS=OFF \
    -DZELVOR_BUILD_BENCH=ON; then
    quietly cmake --build "$root/bench-only" --parallel "$(nproc)" || status=1
fi
# Every product program is there whatever the options.
for name in plain no-qt bench-only; do
    [ -f "$root/$name/build.ninja" ] || continue
    for target in zelvor-updater-cli zelvor-hexinfo; do
        grep -q "^build app/[a-z]*/$target:" "$root/$name/build.ninja" ||
            { echo "configure: $name has no $target" >&2; status=1; }
    done
done
grep -q '^build app/qt/zelvor-updater:' "$root/plain/build.ninja" ||
    { echo "configure: plain has no zelvor-updater" >&2; status=1; }

# A build for another USB identity: the programs look for it and say so, and the udev rule and
# the manual pages it installs name it, in the lower-case hexadecimal that udev compares.
echo "== configure: another USB identity" >&2
other=$root/other-id
if configures other-id -DCMAKE_BUILD_TYPE=Debug -DZELVOR_BUILD_QT=OFF \
    -DZELVOR_BOOT_ID=1234:ABCD &&
    quietly cmake --build "$other" --parallel "$(nproc)" --target zelvor-updater-cli \
        zelvor-hexgen udev_rule_test zelvor_manual_pages; then
    quietly "$other/tests/hid/udev_rule_test" || status=1
    grep -qF 'ATTRS{idVendor}=="1234", ATTRS{idProduct}=="abcd"' \
        "$other/packaging/70-zelvor-bootloader.rules" ||
        { echo "configure: other-id's udev rule does not name 1234:abcd" >&2; status=1; }
    zgrep -qF '(USB 1234:abcd,' "$other/packaging/man/zelvor-updater-cli.1.gz" ||
        { echo "configure: other-id's manual page does not name 1234:abcd" >&2; status=1; }
    help=$("$other/app/cli/zelvor-updater-cli" --help)
    grep -qF 'attached by USB (1234:abcd)' <<<"$help" ||
        { echo "configure: other-id's --help does not name 1234:abcd" >&2; status=1; }
    # No bootloader with that identity is attached here: the reason line names the identity.
    state=$(mktemp -d)
    "$other/tools/hexgen/zelvor-hexgen" --sample "$state/firmware.hex"
    code=0
    output=$(XDG_STATE_HOME=$state "$other/app/cli/zelvor-updater-cli" "$state/firmware.hex" \
        2>/dev/null) || code=$?
    if [ $code -ne 3 ] || ! grep -qx 'No bootloader (USB 1234:abcd) is attached' <<<"$output"; then
        echo "$output" >&2
        echo "configure: other-id ended with $code, without naming 1234:abcd" >&2
        status=1
    fi
    rm -rf "$state"
else
    status=1
fi

refuses backend-sim "ZELVOR_HID_BACKEND=sim is not a HID backend" -DZELVOR_HID_BACKEND=sim
refuses backend-unknown "ZELVOR_HID_BACKEND=usb is not a HID backend" -DZELVOR_HID_BACKEND=usb
refuses fuzz-gcc "ZELVOR_FUZZ needs clang" -DZELVOR_FUZZ=ON -DCMAKE_CXX_COMPILER=g++
for bad in 1234 12:34 1209-0001 1209:00010 g209:0001; do
    refuses "boot-id-$bad" "ZELVOR_BOOT_ID=$bad is not a USB identity VVVV:PPPP" \
        -DZELVOR_BOOT_ID="$bad"
done
exit $status
