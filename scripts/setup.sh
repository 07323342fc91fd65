#!/usr/bin/env bash
# Installs the Debian packages that building and testing need. Idempotent and silent when
# everything is already there; asks apt only for what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev                     # fuzz preset (libFuzzer)
  clang-format clang-tidy                      # style and static checks (check-format.sh, check-tidy.sh)
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev                       # Linux desktop app and its tests
  libhidapi-dev                                # Linux HID backend (hidraw)
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64   # Windows cross build
  wine wine64 fonts-wine                       # Windows tests
  xvfb xauth xdotool imagemagick               # display for GUI smoke tests and screenshots
  srecord                                      # reference figures in benchmarks
  time                                         # /usr/bin/time -v: peak memory (bench/measure_rss.sh)
  dpkg-dev lintian python3                     # the packages: shlibdeps, checks
  qemu-system-x86 qemu-system-data busybox-static cpio xz-utils   # real-kernel tests (guest)
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
