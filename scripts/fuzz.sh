#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each over its saved corpus, for FUZZ_SECONDS (default
# 30) or, when FUZZ_RUNS is set, for that many inputs (the long run before a release:
# FUZZ_RUNS=10000000). A crash fails the script and leaves the input in build/fuzz/; each
# target's last line tells how many inputs it ran.
source "$(dirname "$0")/common.sh"
if [ -n "${FUZZ_RUNS:-}" ]; then
    bound=(-runs="$FUZZ_RUNS")
    what="$FUZZ_RUNS inputs"
else
    bound=(-max_total_time="${FUZZ_SECONDS:-30}")
    what="${FUZZ_SECONDS:-30}s"
fi
build_preset fuzz
for target in build/fuzz/tests/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus=tests/fuzz/corpus/$name
    work=build/fuzz/corpus-$name
    log=build/fuzz/$name.log
    mkdir -p "$work"
    echo "== fuzz: $name for $what" >&2
    if ! (cd build/fuzz && "../../$target" "${bound[@]}" -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$name-" "../../$work" \
            $( [ -d "$corpus" ] && echo "../../$corpus" )) >"$log" 2>&1; then
        cat "$log" >&2
        echo "failed: $name (input saved in build/fuzz/)" >&2
        exit 1
    fi
    grep -E '^Done [0-9]+ runs' "$log" >&2 || tail -n 1 "$log" >&2
done
