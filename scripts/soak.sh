#!/usr/bin/env bash
# Builds zelvor-soak and runs COUNT seeds from FIRST on (default: 1000 from 1): whole updates
# against the simulated bootloader, each with faults drawn from its seed. Prints every failure
# with its seed, then the counts; exits non-zero when a run failed. Options after FIRST go to
# zelvor-soak: --boards makes every seed a multi-board run, --boards-every K the seeds that K
# divides. Replay one run with
#   build/<preset>/tests/soak/zelvor-soak --seed SEED [--boards]
#
#   bash scripts/soak.sh [COUNT] [FIRST] [--boards | --boards-every K]
#   ZELVOR_SOAK_PRESET=dev bash scripts/soak.sh 300     # the sanitizers' build (default: release)
source "$(dirname "$0")/common.sh"
count=${1:-1000}
first=${2:-1}
shift $(($# < 2 ? $# : 2))
preset=${ZELVOR_SOAK_PRESET:-release}
bash scripts/setup.sh
echo "== build: $preset (zelvor-soak)" >&2
quietly cmake --preset "$preset"
quietly cmake --build --preset "$preset" --parallel "$(nproc)" --target zelvor-soak
echo "== soak: $count seeds from $first" >&2
exec "build/$preset/tests/soak/zelvor-soak" --count "$count" --first "$first" "$@"
