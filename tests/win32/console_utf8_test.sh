#!/usr/bin/env bash
# The Windows terminal programs on a console: file names of any script shown as they are, and
# the console's output code page and mode left as they were found, after a normal end and after
# Ctrl-C.
# Wine gives a program a console only in a terminal, so each case runs in a pseudo terminal
# (script); zelvor_console_probe starts the program in that console and reads the code page
# before, during and after it.
#
#   console_utf8_test.sh WINE PROBE HEXINFO CLI FIRMWARE WORK
#     CLI: the product's zelvor-updater-cli.exe (Wine shows it no device, so --wait waits)
set -euo pipefail
wine=$1 probe=$2 hexinfo=$3 cli=$4 firmware=$5 work=$6
rm -rf "$work"
mkdir -p "$work"
cd "$work"
cp "$firmware" "Größe-固件.hex"
# Wine reads its command line and writes the terminal in the locale's character set.
export LC_ALL=C.UTF-8

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# probe_in_terminal INTERRUPT PROGRAM ARGUMENTS...: the probe's run in a wide pseudo terminal
# (no line is wrapped) as text, without the terminal's control sequences. With INTERRUPT=yes,
# Ctrl-C is typed once the program has switched the code page.
probe_in_terminal() {
    local interrupt=$1
    shift
    rm -f ready screen
    local command="stty cols 400 rows 50; exec $(printf '%q ' "$wine" "$probe" ready "$@")"
    if [ "$interrupt" = yes ]; then
        local feeder
        exec 3< <(
            while [ ! -e ready ]; do sleep 0.2; done
            printf '\003'
            sleep 600
        )
        feeder=$!
        timeout 300 script -qec "$command" /dev/null <&3 >screen || true
        exec 3<&-
        kill "$feeder" 2>/dev/null || true
    else
        timeout 300 script -qec "$command" /dev/null </dev/null >screen || true
    fi
    # A cursor step right is a blank; every other sequence and the carriage returns go.
    sed -e $'s/\e\\[1C/ /g' -e $'s/\e\\[[0-9;?]*[A-Za-z]//g' -e $'s/\e\\][^\a]*\a//g' \
        -e $'s/\r//g' screen
}

# expect SCREEN WHAT LINE...: each LINE appears whole in SCREEN.
expect() {
    local screen=$1 what=$2
    shift 2
    local line
    for line in "$@"; do
        grep -qxF -- "$line" <<<"$screen" || fail "$what: no line '$line' in:"$'\n'"$screen"
    done
}

# expect_mode_kept SCREEN WHAT: the console's output mode after the program is the one before.
expect_mode_kept() {
    local before after
    before=$(sed -n 's/^mode before //p' <<<"$1")
    after=$(sed -n 's/^mode after //p' <<<"$1")
    [ -n "$before" ] && [ "$before" = "$after" ] ||
        fail "$2: console mode '$before' before, '$after' after"
}

# A file that cannot be opened: its name comes back in the error, on the console, in UTF-8.
screen=$(probe_in_terminal no "$hexinfo" "缺失-Größe-固件.hex")
expect "$screen" "zelvor-hexinfo, missing file" \
    "before 850" "缺失-Größe-固件.hex: No such file or directory" "after 850" "exit 2"
expect_mode_kept "$screen" "zelvor-hexinfo, missing file"

# The terminal tool names the file it loaded and waits for a device; Ctrl-C ends the wait.
screen=$(probe_in_terminal yes "$cli" --wait "Größe-固件.hex")
expect "$screen" "zelvor-updater-cli --wait, Ctrl-C" "before 850" "while 65001" \
    "Hex file loaded successfully" "after 850" "exit 130"
grep -qE '^Firmware file: (.*\\)?Größe-固件\.hex$' <<<"$screen" ||
    fail "zelvor-updater-cli does not name Größe-固件.hex: $screen"
expect_mode_kept "$screen" "zelvor-updater-cli --wait, Ctrl-C"

cd /
rm -rf "$work"
[ "$failures" -eq 0 ]
