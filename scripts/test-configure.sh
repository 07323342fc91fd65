#!/usr/bin/env bash
# Configures the option combinations that the README documents, each in a build directory of
# its own under build/configure/, and checks that every one either configures or, where the
# setting cannot work, fails with an error instead of leaving a program out. The combination
# whose targets no preset builds (benchmarks without tests) is built too.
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

refuses backend-sim "ZELVOR_HID_BACKEND=sim is not a HID backend" -DZELVOR_HID_BACKEND=sim
refuses backend-unknown "ZELVOR_HID_BACKEND=usb is not a HID backend" -DZELVOR_HID_BACKEND=usb
refuses fuzz-gcc "ZELVOR_FUZZ needs clang" -DZELVOR_FUZZ=ON -DCMAKE_CXX_COMPILER=g++
exit $status
