#!/usr/bin/env bash
# The real-kernel tests' checks (scripts/kernel-checks.sh) on device records made up here:
# each case's check must pass on what a sound updater leaves, also on a busy machine, and must
# fail, saying why, on a re-send too early, a request sent on no answer, one attempt too many,
# a damaged answer taken, no quiet time-out after a re-sent request, clocks that disagree or
# are missing (also for the second of two updaters run one after the other on the device), a
# flash that does not hold the file, and a run over several boards that took more than its
# share of the one-board run's time.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/kernel-checks.sh"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
strip_cr=false
image_crc=0x5A28

# One device log line, as zelvor-uhid-bootloader writes it: MS COMMAND REQUEST ATTEMPT ANSWER.
line() {
    local names=(unknown version erase program crc silent)
    printf 't=%d.%03d command=%d name=%s request=%d attempt=%d length=5 crc=good answer=%s\n' \
        $(($1 / 1000)) $(($1 % 1000)) "$2" "${names[$2]}" "$3" "$4" "$5"
}
# The updater starts 50 ms after the device's t=0 (the guest's records: hundredths since
# boot; the device's t=0: ms since boot); time-outs: version 200 ms, erase 5000 ms, program 500.
updater_start=50

# NAME, CHECK (a function and its arguments), SAYS (what the failure says; empty: it passes),
# the device log. Some cases differ only in the check's argument or in one line.
names=()
declare -A check says log before times pairs
case_of() {
    names+=("$1")
    check[$1]=$2
    says[$1]=$3
    log[$1]=$4
}
# Two updaters one after the other: the first starts at updater_start, the second (whose
# start the times give as cli_start) at this many ms after the device's t=0.
second_start=300

# The issue's busy machine: the version request sent three times, each one answered, the
# updater taking an answer only after the time-out each time.
case_of busy-machine "expect_sends" "" "$(
    line 60 1 1 1 answered
    line 291 1 1 2 answered
    line 602 1 1 3 answered
    line 700 2 1 1 answered
    line 1400 3 1 1 answered
    line 2000 4 1 1 answered)"
case_of resend-too-early "expect_sends" "attempt 2 at t=0.2 s, sooner than 1 time-outs" "$(
    line 60 1 1 1 dropped
    line 200 1 1 2 answered)"
# The bound counts from the earliest moment the request could have gone out: for the first
# one the updater's start, later the answer to the request before.
case_of resend-early-after-the-start "expect_sends" "attempt 3 at t=0.4 s, sooner than 2 time-outs" "$(
    line 60 1 1 1 dropped
    line 260 1 1 2 dropped
    line 400 1 1 3 answered)"
case_of erase-resent-early "expect_sends" "attempt 2 at t=5.099 s, sooner than 1 time-outs of 5000 ms after t=0.1 s" "$(
    line 100 1 1 1 answered
    line 200 2 1 1 answered
    line 5099 2 1 2 answered)"
case_of erase-resent-after-its-time-out "expect_sends" "" "$(
    line 100 1 1 1 answered
    line 200 2 1 1 answered
    line 5100 2 1 2 answered)"
case_of request-on-no-answer "expect_sends" "a new request after only 0 usable answers to 1 requests" "$(
    line 60 1 1 1 dropped
    line 300 2 1 1 answered)"
case_of attempt-too-many "expect_sends" "attempt 4 of a request that has 3" "$(
    line 60 1 1 1 answered
    line 100 2 1 1 dropped
    line 5200 2 1 2 dropped
    line 10300 2 1 3 dropped
    line 15400 2 1 4 answered)"
case_of first-frame-before-the-start "expect_sends" "before the updater started (t=0.049 s): the clocks disagree" "$(
    line 30 1 1 1 answered)"
# Every fifth answer damaged: after the fifth, the updater must send that request again.
fifth_then_next="$(
    line 60 1 1 1 answered
    line 100 2 1 1 answered
    line 600 3 1 1 answered
    line 700 3 2 1 answered
    line 800 3 3 1 answered
    line 900 3 4 1 answered)"
case_of damaged-answer-taken "expect_sends 5" "a new request after only 4 usable answers to 5 requests" "$fifth_then_next"
case_of sound-answer-taken "expect_sends" "" "$fifth_then_next"
case_of damaged-answer-resent "expect_sends 5" "" "$(
    line 60 1 1 1 answered
    line 100 2 1 1 answered
    line 600 3 1 1 answered
    line 700 3 2 1 answered
    line 800 3 3 1 answered
    line 1301 3 3 2 answered
    line 1801 3 4 1 answered)"
# After a request sent more than once, the next waits one time-out of it from the answer.
case_of no-quiet-after-a-resent-request "expect_sends" "within the quiet time-out (200 ms) after t=0.06 s" "$(
    line 60 1 1 1 answered
    line 250 1 1 2 answered
    line 259 2 1 1 answered)"
case_of quiet-after-a-resent-request "expect_sends" "" "$(
    line 60 1 1 1 answered
    line 250 1 1 2 answered
    line 260 2 1 1 answered)"
case_of no-start-record "expect_sends" "no record of when the updater or the device started" "$(
    line 60 1 1 1 answered)"
# A second updater is another process: its first request owes nothing to the quiet time-out
# of the first updater's re-sent request, but it cannot come before that updater started.
case_of second-updater-after-a-resent-request "expect_sends" "" "$(
    line 60 1 1 1 dropped
    line 261 1 1 2 answered
    line 310 1 2 1 answered)"
before[second-updater-after-a-resent-request]=1
case_of second-updater-before-its-start "expect_sends" "the first frame of updater run 2 came at t=0.29 s, before the updater started (t=0.299 s)" "$(
    line 60 1 1 1 answered
    line 290 1 2 1 answered)"
before[second-updater-before-its-start]=1
# --all against the one-board run before it: at most 1.5 times as long (hundredths of a second,
# as the guest records them) in the first pair of runs or one of the pairs after it, whose runs
# must have ended with their exit codes.
case_of boards-within-their-time "expect_time_against_baseline 150 5" "" ""
times[boards-within-their-time]="cli_start=1000 cli_end=1300 baseline_start=500 baseline_end=700"
case_of boards-beyond-their-time "expect_time_against_baseline 150 5" "every run over the boards took more than 150 % of one board's: 3.01 s against 2.00 s (1.50)" ""
times[boards-beyond-their-time]="cli_start=1000 cli_end=1301 baseline_start=500 baseline_end=700"
case_of boards-within-their-time-later "expect_time_against_baseline 150 5" "" ""
times[boards-within-their-time-later]=${times[boards-beyond-their-time]}
pairs[boards-within-their-time-later]="one_start=2000 one_end=2200 one_rc=0 all_start=2300 all_end=2700 all_rc=5
one_start=3000 one_end=3200 one_rc=0 all_start=3300 all_end=3590 all_rc=5"
case_of boards-beyond-their-time-in-every-pair "expect_time_against_baseline 150 5" "every run over the boards took more than 150 %" ""
times[boards-beyond-their-time-in-every-pair]=${times[boards-beyond-their-time]}
pairs[boards-beyond-their-time-in-every-pair]="one_start=2000 one_end=2200 one_rc=0 all_start=2300 all_end=2700 all_rc=5"
case_of boards-failed-in-a-later-pair "expect_time_against_baseline 150 5" "a run over the boards ended with exit code 4, not 5" ""
times[boards-failed-in-a-later-pair]=${times[boards-within-their-time]}
pairs[boards-failed-in-a-later-pair]="one_start=2000 one_end=2200 one_rc=0 all_start=2300 all_end=2500 all_rc=4"
case_of boards-without-a-baseline "expect_time_against_baseline 150 5" "no record of the run's or the one-board run's times" ""
case_of flash-holds-the-file "expect_flash_holds_the_file" "" ""
case_of flash-differs "expect_flash_holds_the_file" "device flash CRC: expected [0x5A28], got [0x5A29]" ""

failed=0
for name in "${names[@]}"; do
    mkdir -p "$out/$name"
    printf '%s\n' "${log[$name]}" >"$out/$name/device.log"
    crc=$image_crc
    [ "$name" != flash-differs ] || crc=0x5A29
    printf 'started: 12000 ms on the monotonic clock (the log'"'"'s t=0)\nend: stopped\nflash crc: %s over 0x9D000000+0x00002000\n' \
        "$crc" >"$out/$name/device.out"
    [ -z "${pairs[$name]:-}" ] || echo "${pairs[$name]}" >"$out/$name/pairs"
    if [ -n "${times[$name]:-}" ]; then
        echo "${times[$name]}" >"$out/$name/times"
    elif [ -n "${before[$name]:-}" ]; then
        echo "started=1199 before_start=$(((12000 + updater_start) / 10))" \
            "cli_start=$(((12000 + second_start) / 10)) cli_end=1300" >"$out/$name/times"
    elif [ "$name" != no-start-record ]; then
        echo "started=1199 cli_start=$(((12000 + updater_start) / 10)) cli_end=1300" >"$out/$name/times"
    fi

    scenario=$name
    scenario_failed=false
    ${check[$name]} 2>"$out/$name/said"
    if [ -z "${says[$name]}" ]; then
        if $scenario_failed; then
            echo "FAILED: $name: the check failed on a sound record:" >&2
            cat "$out/$name/said" >&2
            failed=1
        fi
    elif ! $scenario_failed; then
        echo "FAILED: $name: the check passed; it must fail with: ${says[$name]}" >&2
        failed=1
    elif ! grep -qF -- "${says[$name]}" "$out/$name/said"; then
        echo "FAILED: $name: the check failed without saying: ${says[$name]}; it said:" >&2
        cat "$out/$name/said" >&2
        failed=1
    fi
done
exit $failed
