#!/usr/bin/env bash
# Builds the Windows cross build (mingw preset) and runs its tests under Wine on a virtual
# display: the unit tests of the portable code and of the Windows HID backend, and the smoke
# tests that drive the dialog .exe. Wine runs in a prefix of the build's own, made once.
#
#   bash scripts/test-windows.sh            # build/mingw, the preset's own directory
#   ZELVOR_MINGW_DIR=build/x bash scripts/test-windows.sh   # another build directory
#   bash scripts/test-windows.sh --build-only   # the prefix and the build, no tests
self=$(realpath "${BASH_SOURCE[0]}")
source "$(dirname "$self")/common.sh"

build_dir=${ZELVOR_MINGW_DIR:-build/mingw}
# The prefix lives in the build directory, which may be given relative to the tree or absolute.
case $build_dir in
    /*) export WINEPREFIX="$build_dir/wineprefix" ;;
    *) export WINEPREFIX="$PWD/$build_dir/wineprefix" ;;
esac
export WINEARCH=win64
export WINEDEBUG=-all
# No .NET or Gecko installer prompts; hide Wine's virtual HID devices so the search sees none;
# a crashing program exits (code 5) instead of opening a debugger dialog that waits for ever.
export WINEDLLOVERRIDES="mscoree,mshtml=;winebus.sys=d;winedbg.exe=d"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

# A new prefix: booted once, with windows that need no window manager (no decorations, and
# unmanaged, else each window's close takes seconds) and the fonts the dialogs use.
prepare_prefix() {
    [ -f "$WINEPREFIX/.zelvor-ready" ] && return 0
    echo "== wine prefix: $WINEPREFIX" >&2
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    quietly wineboot -i
    local key='HKCU\Software\Wine\X11 Driver'
    quietly wine reg add "$key" /v Decorated /t REG_SZ /d N /f
    quietly wine reg add "$key" /v Managed /t REG_SZ /d N /f
    cp /usr/share/wine/fonts/{tahoma,tahomabd,marlett}.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
    quietly wineserver -w
    touch "$WINEPREFIX/.zelvor-ready"
}


# Runs inside the virtual display: a persistent wineserver with its services already up, else
# they hold the tests' output pipes and CTest waits for them after every test.
run_tests() {
    wineserver -p
    wine cmd /c exit 0 </dev/null >/dev/null 2>&1
    local status=0
    timeout 2400 ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" ||
        status=$?
    wineserver -k >/dev/null 2>&1 || true
    return $status
}
if [ "${1:-}" = --in-display ]; then
    run_tests
    exit
fi

# The build runs Wine too (it writes the -sim app's sample firmware file with the generator).
prepare_prefix
echo "== build: mingw ($build_dir)" >&2
if [ "$build_dir" = build/mingw ]; then
    build_preset mingw
else
    quietly cmake --preset mingw -B "$build_dir"
    quietly cmake --build "$build_dir" --parallel "$(nproc)"
fi

[ "${1:-}" = --build-only ] && exit 0

echo "== test: mingw (Wine)" >&2
start=$SECONDS
xvfb-run -a -s "-screen 0 1024x768x24" bash "$self" --in-display
echo "== mingw tests took $((SECONDS - start)) s" >&2
