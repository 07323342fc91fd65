#!/usr/bin/env bash
# Sets up, builds and runs every test: short fuzz runs, the link and end-to-end tests under
# ThreadSanitizer, the Windows build under Wine, the release programs on a real kernel's HID
# stack (Linux, then the Windows tool under Wine, in a Debian kernel under QEMU), and last the
# whole suite in the dev build (AddressSanitizer + UndefinedBehaviorSanitizer), whose CTest
# summary ends the output.
source "$(dirname "$0")/common.sh"
bash scripts/setup.sh

bash scripts/fuzz.sh

build_preset tsan
echo "== test: tsan" >&2
ctest --preset tsan --parallel "$(nproc)"

if [ -f scripts/test-windows.sh ]; then
    bash scripts/test-windows.sh
fi

bash scripts/test-kernel.sh
bash scripts/test-kernel-windows.sh

build_preset dev
echo "== test: dev" >&2
ctest --preset dev --parallel "$(nproc)"
