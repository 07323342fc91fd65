#!/usr/bin/env bash
# Sets up, builds and runs every test: the documented build options, short fuzz runs, the link
# and end-to-end tests under ThreadSanitizer, the Windows build under Wine, the release build
# (every program, test and benchmark) with its tests, the packages made from the package and
# Windows builds, the release programs on a real kernel's HID stack (Linux, then
# the Windows tool under Wine, in a Debian kernel under QEMU), and last the whole suite in the
# dev build (AddressSanitizer + UndefinedBehaviorSanitizer), whose CTest summary ends the output.
# Formatting is checked first, and clang-tidy runs over the dev and the mingw builds before the
# dev suite.
#
#   bash scripts/test.sh            # everything: what CI runs
#   bash scripts/test.sh --quick    # the edit-build-test loop: formatting, the dev build,
#                                   # clang-tidy and the dev build's unit and simulated tests
#                                   # (no Wine, no QEMU, no packages, no other builds)
source "$(dirname "$0")/common.sh"

# The dev build and its tests, with the static checks around them.
quick() {
    bash scripts/check-format.sh
    build_preset dev
    bash scripts/check-tidy.sh
    echo "== test: dev" >&2
    ctest --preset dev --parallel "$(nproc)"
}

case ${1:-} in
    --quick)
        start=$SECONDS
        quick
        echo "== quick tier took $((SECONDS - start)) s" >&2
        exit
        ;;
    '') ;;
    *)
        echo "usage: bash scripts/test.sh [--quick]" >&2
        exit 2
        ;;
esac

bash scripts/setup.sh
bash scripts/check-format.sh

bash scripts/test-configure.sh

bash scripts/fuzz.sh

build_preset tsan
echo "== test: tsan" >&2
ctest --preset tsan --parallel "$(nproc)"

bash scripts/test-windows.sh

# What the README tells users to build: warnings are not errors here, so this is the build that
# shows a compiler's new warning cannot stop them.
build_preset release
echo "== test: release" >&2
ctest --preset release --parallel "$(nproc)"

bash scripts/test-packages.sh

bash scripts/test-kernel.sh
bash scripts/test-kernel-windows.sh

build_preset dev
bash scripts/check-tidy.sh --with-tests
bash scripts/check-tidy.sh --windows
echo "== test: dev" >&2
ctest --preset dev --parallel "$(nproc)"
