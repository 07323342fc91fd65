#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time (FUZZ_SECONDS, default 30)
# over its saved corpus. A crash fails the script and leaves the input in build/fuzz/.
source "$(dirname "$0")/common.sh"
seconds=${FUZZ_SECONDS:-30}
build_preset fuzz
for target in build/fuzz/tests/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus=tests/fuzz/corpus/$name
    work=build/fuzz/corpus-$name
    mkdir -p "$work"
    echo "== fuzz: $name for ${seconds}s" >&2
    (cd build/fuzz && quietly "../../$target" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -artifact_prefix="$name-" "../../$work" \
        $( [ -d "$corpus" ] && echo "../../$corpus" ))
done
