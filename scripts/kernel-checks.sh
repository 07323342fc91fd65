# Sourced by test-kernel.sh and test-kernel-windows.sh: the checks of each updater scenario
# that the guests ran (tests/kernel/scenarios*), by the scenario's name. A scenario is judged by
# the updater's exit code and output and by the bootloader's own record of what it received:
# its request log (one line per frame), its counts and its flash CRC.
#
# The caller sets: out (the folder of the guest's results, one subfolder per scenario),
# image_crc (zelvor-hexinfo's CRC of the firmware), program_lengths (the program frames that
# zelvor-hexinfo --requests gives for it, as lengths), firmware_shown (the firmware file's path
# as the updater names it in its log), check_reason_lines, unplug_bound_s,
# strip_cr (true for a Windows program's text-mode output) and lost_answers_resent (true where
# the host may lose an answer that the device sent, which the updater then asks for again).

failures=0
passed=0
scenario=""
scenario_failed=false

fail() {
    echo "FAIL: $scenario: $*" >&2
    scenario_failed=true
}
file_of() {
    if $strip_cr; then
        tr -d '\r' <"$out/$scenario/$1" 2>/dev/null
    else
        cat "$out/$scenario/$1" 2>/dev/null
    fi
}

expect() {  # WHAT ACTUAL EXPECTED
    [ "$2" = "$3" ] || fail "$1: expected [$3], got [$2]"
}

# Set by set_expected_output, once the caller has set firmware_shown.
set_expected_output() {
    loaded_out="Loading Hex file...
Hex file loaded successfully
Firmware file: $firmware_shown
Open Device..."
    success_out="$loaded_out
Device opened successfully
Connecting Device...
Device connected successfully
Bootloader Firmware Version: 1.4
Erace Flash...
Flash erased successfully
Write Flash...
Programming completed
Verify Flash...
Verification successfull
Update Success"
    opened_out="$loaded_out
Device opened successfully
Connecting Device..."
}
no_response="No Response from the device. Operation failed"
disconnected="The bootloader was disconnected"

expect_cli() {  # EXIT STDOUT STDERR
    expect "exit code" "$(file_of cli.rc)" "$1"
    expect "standard output" "$(file_of cli.out)" "$2"
    expect "standard error" "$(file_of cli.err)" "$3"
}
# The device log, less the re-sends of requests whose answer the device had sent (lost on the
# host's side) where the caller allows those; each one is told.
log_lines() {
    if $lost_answers_resent; then
        file_of device.log | awk -v scenario="$scenario" '
            { id = $2 " " $4; attempt = substr($5, 9) + 0 }
            attempt > 1 && id == last && lastAnswered {
                print "   " scenario ": an answer was lost on the host side and the request " \
                    "sent again: " $0 > "/dev/stderr"
                lastAnswered = / answer=answered$/; next
            }
            { print; last = id; lastAnswered = / answer=answered$/ }'
    else
        file_of device.log
    fi
}

# Frames per command, in the form of the device's "commands:" line, of the log lines given.
commands_of() {
    awk '{ c = substr($2, 9) + 0; n[c >= 1 && c <= 5 ? c : 6]++ }
        END { printf "version %d, erase %d, program %d, crc %d, silent %d, other %d",
              n[1], n[2], n[3], n[4], n[5], n[6] }'
}
# The device's final report: how it ended and what it received, per command (the summary
# counts every frame the device took, and its log must agree with it).
expect_device() {  # END COMMANDS
    expect "bootloader exit code" "$(file_of device.rc)" 0
    expect "bootloader end" "$(file_of device.out | sed -n 's/^end: //p')" "$1"
    expect "the device's summary against its log" \
        "$(file_of device.out | sed -n 's/^commands: //p')" "$(file_of device.log | commands_of)"
    expect "requests by command" "$(log_lines 2>/dev/null | commands_of)" "$2"
}
expect_flash_holds_the_file() {
    expect "device flash CRC" "$(file_of device.out | sed -n 's/^flash crc: \([^ ]*\).*/\1/p')" \
        "$image_crc"
}
# Every frame had a good CRC (nothing was damaged on the way) and what it says of answers.
# Tells each re-send that log_lines leaves out.
expect_log() {  # AWK condition that every log line must meet, and what it means
    local bad
    bad=$(log_lines | awk "!($1)" | head -n 1)
    [ -z "$bad" ] || fail "device log: $2, but: $bad"
    [ -n "$(file_of device.log)" ] || fail "device log is empty"
}
field() {  # KEY: prints that key's value on each log line
    file_of device.log | awk -v key="$1" '{
        for (i = 1; i <= NF; i++) if (index($i, key "=") == 1) print substr($i, length(key) + 2)
    }'
}
# The program frames that the device took, in order, against the frames the updater makes
# for the file (zelvor-hexinfo --requests): COUNT first ones, each once (re-sends removed).
expect_program_frames() {
    local count=$1 got wanted
    got=$(file_of device.log | awk '/ command=3 / && / attempt=1 / { sub(/.*length=/, ""); print $1 }')
    wanted=$(printf '%s\n' "${program_lengths[@]:0:count}")
    expect "program frame lengths" "$got" "$wanted"
}
reason_line() {  # LINE: sets reason to it and a line end when that check is on, else to ""
    reason=""
    if $check_reason_lines; then
        reason="$1"$'\n'
    fi
}

check_clean() {
    expect_cli 0 "$success_out" ""
    expect_device stopped "version 1, erase 1, program ${#program_lengths[@]}, crc 1, silent 0, other 0"
    expect_log '/ crc=good / && / attempt=1 / && / answer=answered$/' \
        "every frame good, first time, answered"
    expect_program_frames "${#program_lengths[@]}"
    expect_flash_holds_the_file
}

check_first-request-lost() {
    expect_cli 0 "$success_out" ""
    expect_device stopped "version 2, erase 1, program ${#program_lengths[@]}, crc 1, silent 0, other 0"
    expect "first two frames" "$(file_of device.log | head -n 2 | cut -d' ' -f2,4,5,8)" \
        "command=1 request=1 attempt=1 answer=dropped
command=1 request=1 attempt=2 answer=answered"
    expect_log 'NR <= 2 || (/ crc=good / && / attempt=1 / && / answer=answered$/)' \
        "after the lost one, every frame good, first time, answered"
    expect_program_frames "${#program_lengths[@]}"
    expect_flash_holds_the_file
}

check_every-fifth-answer-corrupt() {
    expect_cli 0 "$success_out" ""
    # Each fifth answer is damaged, so the updater sends that request again, and only then.
    local wrong
    wrong=$(file_of device.log | awk -v tolerant="$lost_answers_resent" -v scenario="$scenario" '
        { id = $2 " " $4; attempt = substr($5, 9) + 0 }
        NR > 1 && resend && !(id == last && attempt == lastAttempt + 1) { print "line " NR ": not a re-send" }
        NR > 1 && !resend && attempt != 1 {
            if (tolerant == "true") print "   " scenario ": an answer was lost on the host side: " $0 > "/dev/stderr"
            else print "line " NR ": an unexpected re-send"
        }
        / answer=answered$/ { answers++ }
        { resend = / answer=answered$/ && answers % 5 == 0; last = id; lastAttempt = attempt }
        END { if (answers < 10) print "only " answers " answers" }' | head -n 3)
    expect "re-sends after each fifth answer" "$wrong" ""
    expect_log '/ crc=good / && / answer=answered$/' "every frame good and answered" 2>/dev/null
    expect_program_frames "${#program_lengths[@]}"
    expect_flash_holds_the_file
}

check_split-answers() {
    expect_cli 0 "$success_out" ""
    expect_device stopped "version 1, erase 1, program ${#program_lengths[@]}, crc 1, silent 0, other 0"
    expect_log '/ crc=good / && / attempt=1 / && / answer=answered$/' \
        "every frame good, first time, answered: split answers decode"
    expect_program_frames "${#program_lengths[@]}"
    expect_flash_holds_the_file
}

check_silent-device() {
    expect_cli 4 "$opened_out
$no_response" "error: $no_response"
    expect_device stopped "version 30, erase 0, program 0, crc 0, silent 0, other 0"
    expect "attempts" "$(field attempt | tr '\n' ' ')" "$(seq -s ' ' 1 30) "
    expect_log '/ command=1 / && / request=1 / && / crc=good / && / answer=dropped$/' \
        "the one version request, sent 30 times, never answered"
}

check_unplugged-while-programming() {
    expect_cli 4 "$opened_out
Device connected successfully
Bootloader Firmware Version: 1.4
Erace Flash...
Flash erased successfully
Write Flash...
$disconnected
$no_response" "error: $no_response"
    expect_device unplugged "version 1, erase 1, program 38, crc 0, silent 0, other 0"
    expect_log '/ crc=good / && / attempt=1 / && / answer=answered$/' \
        "every frame before the unplug good and answered"
    expect_program_frames 38
    # From the device's last frame (it went at the next one) until the updater had exited.
    local started cli_end last gone_ms
    eval "$(file_of times)"
    last=$(field t | tail -n 1)
    gone_ms=$(awk -v s="$started" -v e="$cli_end" -v t="$last" \
        'BEGIN { printf "%d", (e - s) * 10 - t * 1000 }')
    echo "   unplugged: the updater ended $gone_ms ms after the device's last frame" >&2
    [ "$gone_ms" -lt $((unplug_bound_s * 1000)) ] ||
        fail "the updater ended $gone_ms ms after the device went (bound $unplug_bound_s s)"
}

check_no-device() {
    local reason
    reason_line "No bootloader (USB 1209:0001) is attached"
    expect_cli 3 "$loaded_out
${reason}Device opened failed" \
        "error: Device opened failed"
    [ ! -e "$out/$scenario/device.out" ] || fail "a bootloader ran"
}

check_no-permission() {
    local node reason
    node=$(file_of device.out | sed -n 's/^ready: \([^ ]*\).*/\1/p')
    reason_line "The bootloader at $node cannot be opened: permission denied (install the udev rule, see README)"
    expect_cli 3 "$loaded_out
${reason}Device opened failed" \
        "error: Device opened failed"
    expect_device stopped "version 0, erase 0, program 0, crc 0, silent 0, other 0"
    expect "device opened" "$(file_of device.out | sed -n 's/.*; opened //p')" 0
}

# A report after each answer that begins with a lone EOT completes nothing: every request is
# sent once, after the answer to the one before it, and the update is whole.
check_stray-eot-after-each-answer() {
    check_clean
}

# A second updater on the same device from a network namespace of its own (a container, a
# service with PrivateNetwork=yes), started once the first has erased: it finds the device in
# use and sends nothing, and the first updates it alone.
check_second-updater-in-another-network-namespace() {
    local node reason
    check_clean
    node=$(file_of device.out | sed -n 's/^ready: \([^ ]*\).*/\1/p')
    reason_line "The bootloader at $node is in use by another updater"
    expect "second updater's exit code" "$(file_of cli2.rc)" 3
    expect "second updater's standard output" "$(file_of cli2.out)" "$loaded_out
${reason}Device opened failed"
    expect "second updater's standard error" "$(file_of cli2.err)" "error: Device opened failed"
}

# Reports that the other interface of the interface scenarios took.
other_interface_reports() {
    file_of device.out | sed -n 's/^other interface: .*, output reports \([0-9]*\),.*/\1/p'
}

# An interface with the bootloader's identity but 8-byte reports, met first: passed over
# (sent nothing), and the bootloader beside it is updated.
check_other-interface-first() {
    check_clean
    expect "output reports to the other interface" "$(other_interface_reports)" 0
}

# Only such an interface: nothing is opened, and the line before the failure says why.
check_only-other-interface() {
    local node reason
    node=$(file_of device.out | sed -n 's/^ready: \([^ ]*\).*/\1/p')
    reason_line "The HID interface at $node has the bootloader's USB identity but is not the bootloader: its reports are 8 bytes in and 1 out, not 64"
    expect_cli 3 "$loaded_out
${reason}Device opened failed" \
        "error: Device opened failed"
    expect "bootloader end" "$(file_of device.out | sed -n 's/^end: //p')" stopped
    expect "output reports to the other interface" "$(other_interface_reports)" 0
    expect "the other interface, opened" \
        "$(file_of device.out | sed -n 's/^other interface: .*, opened //p')" 0
}

report() {
    if $scenario_failed; then
        failures=$((failures + 1))
        local file
        for file in "$out/$scenario"/*; do
            [ -f "$file" ] || continue
            echo "---- $scenario/$(basename "$file")" >&2
            tail -n 20 "$file" >&2
        done
    else
        passed=$((passed + 1))
        echo "ok: $scenario" >&2
    fi
}


# Checks every scenario named in FILE (one NAME per line, then what the guest needs); a
# scenario without results did not run, which is a failure too.
check_scenarios() {
    local file=$1 rest
    set_expected_output
    while read -r scenario rest; do
        case $scenario in '' | '#'*) continue ;; esac
        scenario_failed=false
        if [ ! -d "$out/$scenario" ]; then
            fail "did not run"
        else
            [ ! -s "$out/$scenario/error" ] || fail "in the guest: $(file_of error)"
            "check_$scenario"
        fi
        report
    done <"$file"
}
