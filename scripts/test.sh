#!/usr/bin/env bash
# Sets up, builds and runs every test: the documented build options, short fuzz runs, the link
# and end-to-end tests under ThreadSanitizer, the Windows build under Wine, the release build
# (every program, test and benchmark) with its tests, the packages made from the package and
# Windows builds, the release programs on a real kernel's HID stack (Linux, then
# the Windows tool under Wine, in a Debian kernel under QEMU), and last the whole suite in the
# dev build (AddressSanitizer + UndefinedBehaviorSanitizer), whose CTest summary ends the output.
source "$(dirname "$0")/common.sh"
bash scripts/setup.sh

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
echo "== test: dev" >&2
ctest --preset dev --parallel "$(nproc)"
