# Sourced by test-kernel.sh and test-kernel-windows.sh: the checks of each updater scenario
# that the guests ran (tests/kernel/scenarios*), by the scenario's name. A scenario is judged by
# the updater's exit code and output and by the bootloader's own record of what it received:
# its request log (one line per frame, with its time), its counts and its flash CRC.
#
# Every check holds however slowly the machine runs: an updater on a busy machine may read an
# answer after its request's time-out and send the request again, as the retry rule says, so
# the number of frames is asserted only where a fault makes it certain (a silent device gets
# exactly its attempts). What is asserted everywhere is what the updater promises: the verdict,
# the flash, each step once and in order, each request as the file makes it, and that every
# re-send came no sooner than its time-outs allow (send_faults).
#
# The caller sets: out (the folder of the guest's results, one subfolder per scenario),
# image_crc, image_start and image_length (zelvor-hexinfo's CRC and range of the firmware),
# image_size (the firmware file's size in bytes), program_lengths (the program frames that
# zelvor-hexinfo --requests gives for it, as lengths), firmware_shown (the firmware file's path
# as the updater names it in its log), check_reason_lines and strip_cr (true for a Windows
# program's text-mode output).

failures=0
passed=0
scenario=""
scenario_failed=false
# The bootloader whose records the device checks read: device (the first, or only, one) or
# device-N (the N-th of a scenario with several); each scenario starts with the first.
device=device

fail() {
    echo "FAIL: $scenario: $*" >&2
    scenario_failed=true
}
file_of() {  # FILE: its text, or nothing when the guest left no such file
    if $strip_cr; then
        tr -d '\r' <"$out/$scenario/$1" 2>/dev/null || true
    else
        cat "$out/$scenario/$1" 2>/dev/null || true
    fi
}

expect() {  # WHAT ACTUAL EXPECTED
    [ "$2" = "$3" ] || fail "$1: expected [$3], got [$2]"
}

# The line that names the board opened, for the N-th bootloader of the scenario (default 1):
# its node, the serial that the guest gave it, and no location (a uhid device has none). A
# caller whose program names boards otherwise redefines it.
expected_board_line() {
    local n=${1:-1} suffix=""
    [ "$n" -ne 1 ] && suffix="-$n"
    echo "Board: $(file_of "device$suffix.out" | sed -n 's/^ready: \([^ ]*\).*/\1/p'), serial ZLV0000$n, location unknown"
}

# Set by set_expected_output (for the scenario in hand), once the caller has set
# firmware_shown.
set_expected_output() {
    board_line=$(expected_board_line "${1:-1}")
    loaded_out="Loading Hex file...
Hex file loaded successfully
Firmware file: $firmware_shown
Firmware: $image_size bytes, range $image_start ($((image_length)) bytes), CRC $image_crc
Open Device..."
    connected_out="$loaded_out
Device opened successfully
$board_line
Connecting Device...
Device connected successfully
Bootloader Firmware Version: 1.4"
    success_out="$loaded_out
Device opened successfully
$board_line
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
$board_line
Connecting Device..."
}
no_response="No Response from the device. Operation failed"
disconnected="The bootloader was disconnected in the program step"

expect_cli() {  # EXIT STDOUT STDERR
    expect "exit code" "$(file_of cli.rc)" "$1"
    expect "standard output" "$(file_of cli.out)" "$2"
    expect "standard error" "$(file_of cli.err)" "$3"
}

# The attempts and time-outs (ms) of commands 1 to 5, as the updater has them compiled in:
# read from link/boot_settings.h, so that the checks follow the settings. The silent command
# is always sent once with 10 ms.
send_limits() {
    local settings name value attempts="" timeouts=""
    settings=$(dirname "${BASH_SOURCE[0]}")/../link/boot_settings.h
    for name in Version Erase Program Crc; do
        value=$(sed -n "s/.* k${name}Attempts = \([0-9]*\);.*/\1/p" "$settings")
        attempts+="${value:?no k${name}Attempts in $settings} "
        value=$(sed -n "s/.* k${name}TimeoutMs = \([0-9]*\);.*/\1/p" "$settings")
        timeouts+="${value:?no k${name}TimeoutMs in $settings} "
    done
    send_attempts="${attempts}1"
    send_timeouts="${timeouts}10"
}
send_limits

# The updater's sends, judged by the device's log on stdin (one line per frame: t=SECONDS and
# KEY=VALUE fields, see sim/uhid/request_log_line.h). Prints one line per fault, and a figure
# line on stderr. FIRST_MS is the earliest moment, on the log's clock, at which the updater
# could send (its start); with several updaters run one after another on the device, their
# starts in order, separated by spaces: each run begins with its version request, and its
# first request is judged from its own start, with no quiet time-out carried over from the
# run before (another process). BAD_EVERY, when above 0, says that every BAD_EVERY-th answer
# the device sent was damaged, so that the updater could not take it.
#
# The bounds hold however slowly either side runs. The device stamps a frame once it has it,
# never before the updater sent it. The updater moves on to a new request only when it has
# taken an answer, so the m-th request goes out only after the (m-1)-th usable answer left the
# device: that answer's time (or FIRST_MS for the first request) is a moment before the
# request's first send, and the k-th attempt, k - 1 time-outs after that send, cannot reach the
# device sooner than k - 1 time-outs after that moment. A frame that does is a re-send that
# did not wait. After a request that was sent more than once, the next one waits a quiet
# time-out of that request from its answer: its first frame cannot come sooner than that after
# the earliest answer the updater could have taken.
send_faults() {  # FIRST_MS BAD_EVERY
    awk -v first="$1" -v every="$2" -v limits="$send_attempts" -v timeouts="$send_timeouts" \
        -v scenario="$scenario" '
        function ms(text, parts) { split(text, parts, "."); return parts[1] * 1000 + parts[2] }
        BEGIN {
            split(limits, attempts, " "); split(timeouts, timeout, " ")
            runs = split(first, start, " ")
        }
        {
            split("", f)
            for (i = 1; i <= NF; i++) f[substr($i, 1, index($i, "=") - 1)] = substr($i, index($i, "=") + 1)
            t = ms(f["t"]); command = f["command"] + 0; attempt = f["attempt"] + 0
        }
        f["crc"] == "good" && attempt == 1 {
            requests++
            answeredFirst = f["answer"] == "answered"
            onceAnswered += answeredFirst
            if (good < requests - 1)
                print "line " NR ": a new request after only " good + 0 " usable answers to " \
                    requests - 1 " requests: " $0
            if (run < runs && (requests == 1 || command == 1)) {
                run++
                since = start[run]
                if (t < since)
                    print "line " NR ": the first frame of updater run " run " came at t=" \
                        t / 1000 " s, before the updater started (t=" since / 1000 " s): " \
                        "the clocks disagree"
            } else {
                since = goodAt[requests - 1]
                if (resent && t < since + timeout[lastCommand])
                    print "line " NR ": a new request at t=" t / 1000 " s, within the quiet " \
                        "time-out (" timeout[lastCommand] " ms) after t=" since / 1000 " s, " \
                        "the earliest answer to the re-sent request before it: " $0
            }
            lastCommand = command; resent = 0
        }
        f["crc"] == "good" && attempt > 1 {
            if (attempt == 2) onceAnswered -= answeredFirst
            resends++; resent = 1
            if (attempt > attempts[command])
                print "line " NR ": attempt " attempt " of a request that has " \
                    attempts[command] ": " $0
            due = since + (attempt - 1) * timeout[command]
            if (t < due)
                print "line " NR ": attempt " attempt " at t=" t / 1000 " s, sooner than " \
                    attempt - 1 " time-outs of " timeout[command] " ms after t=" since / 1000 \
                    " s, before which the request was not sent: " $0
            if (resends == 1 || t - lastT < shortest) shortest = t - lastT
        }
        f["crc"] == "good" { lastT = t }
        f["answer"] == "answered" {
            answers++
            if (every == 0 || answers % every != 0) goodAt[++good] = t
        }
        END {
            printf "   %s: requests %d, answered at their first send %d, re-sends %d", \
                scenario, requests, onceAnswered, resends > "/dev/stderr"
            if (resends > 0)
                printf " (the shortest %d ms after the frame before)", shortest > "/dev/stderr"
            print "" > "/dev/stderr"
        }'
}
# The log's t=0 (ms since boot), as the device gave it.
device_t0() {
    file_of "$device.out" | sed -n 's/^started: \([0-9]*\) ms.*/\1/p'
}
# Sets first_ms: the updater's start on the device log's clock (ms), from the guest's record
# of when it started the updater (hundredths of a second since boot) and the device's t=0:
# rounded down, as both records are. Where another updater ran on the device before it (the
# guest's before_start), first_ms is both starts, that one first.
set_first_ms() {
    local started="" before_start="" cli_start="" cli_end="" baseline_start="" baseline_end="" t0
    eval "$(file_of times)"
    # The one-board run before a scenario served bootloader 0 alone.
    [ "$device" != device-0 ] || cli_start=$baseline_start
    t0=$(device_t0)
    first_ms=0
    if [ -z "$cli_start" ] || [ -z "$t0" ]; then
        fail "no record of when the updater or the device started"
        return
    fi
    first_ms=$(log_ms "$cli_start" "$t0")
    [ -z "$before_start" ] || first_ms="$(log_ms "$before_start" "$t0") $first_ms"
}
log_ms() {  # HUNDREDTHS T0: that moment on the log's clock, rounded down (0 before its t=0)
    local ms=$(($1 * 10 - $2 - 1))
    echo $((ms > 0 ? ms : 0))
}
expect_sends() {  # [BAD_EVERY]
    local faults first_ms
    set_first_ms
    faults=$(file_of "$device.log" | send_faults "$first_ms" "${1:-0}" | head -n 3)
    expect "sends" "$faults" ""
}

# Requests per command (re-sends not counted), in the form of the device's "commands:" line.
requests_of() {
    awk '/ crc=good / && / attempt=1 / { c = substr($2, 9) + 0; n[c >= 1 && c <= 5 ? c : 6]++ }
        END { printf "version %d, erase %d, program %d, crc %d, silent %d, other %d",
              n[1], n[2], n[3], n[4], n[5], n[6] }'
}
# Frames per command, re-sends and damaged frames included.
frames_of() {
    awk '{ c = substr($2, 9) + 0; n[c >= 1 && c <= 5 ? c : 6]++ }
        END { printf "version %d, erase %d, program %d, crc %d, silent %d, other %d",
              n[1], n[2], n[3], n[4], n[5], n[6] }'
}
# The device's final report: how it ended and what it received (its summary counts every
# frame it took, and its log must agree with it); the requests per command, each as often as
# the update makes it, whatever was re-sent; and the sends' order and timing (expect_sends).
expect_device() {  # END REQUESTS [BAD_EVERY]
    expect "bootloader exit code" "$(file_of "$device.rc")" 0
    expect "bootloader end" "$(file_of "$device.out" | sed -n 's/^end: //p')" "$1"
    expect "the device's summary against its log" \
        "$(file_of "$device.out" | sed -n 's/^commands: //p')" "$(file_of "$device.log" | frames_of)"
    expect "requests by command" "$(file_of "$device.log" | requests_of)" "$2"
    expect_sends "${3:-0}"
}
expect_flash_holds_the_file() {
    expect "device flash CRC" "$(file_of "$device.out" | sed -n 's/^flash crc: \([^ ]*\).*/\1/p')" \
        "$image_crc"
}
# Every log line meets an awk condition (what it means is told when one does not).
expect_log() {  # CONDITION MEANING
    local bad
    bad=$(file_of "$device.log" | awk "!($1)" | head -n 1)
    [ -z "$bad" ] || fail "device log: $2, but: $bad"
    [ -n "$(file_of "$device.log")" ] || fail "device log is empty"
}
field() {  # KEY: prints that key's value on each log line
    file_of "$device.log" | awk -v key="$1" '{
        for (i = 1; i <= NF; i++) if (index($i, key "=") == 1) print substr($i, length(key) + 2)
    }'
}
# The program frames that the device took, in order, against the frames the updater makes
# for the file (zelvor-hexinfo --requests): COUNT first ones, each once (re-sends removed).
expect_program_frames() {
    local count=$1 got wanted
    got=$(file_of "$device.log" | awk '/ command=3 / && / attempt=1 / { sub(/.*length=/, ""); print $1 }')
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
    expect_log '/ crc=good / && / answer=answered$/' "every frame good and answered"
    expect_program_frames "${#program_lengths[@]}"
    expect_flash_holds_the_file
}

check_first-request-lost() {
    expect_cli 0 "$success_out" ""
    expect_device stopped "version 1, erase 1, program ${#program_lengths[@]}, crc 1, silent 0, other 0"
    expect "first two frames" "$(file_of device.log | head -n 2 | cut -d' ' -f2,4,5,8)" \
        "command=1 request=1 attempt=1 answer=dropped
command=1 request=1 attempt=2 answer=answered"
    expect_log 'NR <= 1 || (/ crc=good / && / answer=answered$/)' \
        "after the lost one, every frame good and answered"
    expect_program_frames "${#program_lengths[@]}"
    expect_flash_holds_the_file
}

# Each fifth answer is damaged: the updater cannot take it, so it sends that request again
# (expect_device's third argument: no request goes out on a damaged answer).
check_every-fifth-answer-corrupt() {
    expect_cli 0 "$success_out" ""
    expect_device stopped "version 1, erase 1, program ${#program_lengths[@]}, crc 1, silent 0, other 0" 5
    local answers
    answers=$(file_of device.log | grep -c ' answer=answered$')
    [ "$answers" -ge 10 ] || fail "only $answers answers: too few for two damaged ones"
    expect_log '/ crc=good / && / answer=answered$/' "every frame good and answered"
    expect_program_frames "${#program_lengths[@]}"
    expect_flash_holds_the_file
}

check_split-answers() {
    expect_cli 0 "$success_out" ""
    expect_device stopped "version 1, erase 1, program ${#program_lengths[@]}, crc 1, silent 0, other 0"
    expect_log '/ crc=good / && / answer=answered$/' \
        "every frame good and answered: split answers decode"
    expect_program_frames "${#program_lengths[@]}"
    expect_flash_holds_the_file
}

# A silent device gets exactly the version request's attempts, each after the time-out.
check_silent-device() {
    expect_cli 4 "$opened_out
No answer in the version step after ${send_attempts%% *} attempts of ${send_timeouts%% *} ms
$no_response" "error: $no_response"
    expect_device stopped "version 1, erase 0, program 0, crc 0, silent 0, other 0"
    expect "attempts" "$(field attempt | tr '\n' ' ')" "$(seq -s ' ' 1 "${send_attempts%% *}") "
    expect_log '/ command=1 / && / request=1 / && / crc=good / && / answer=dropped$/' \
        "the one version request, sent again and again, never answered"
}

# The device goes at its 41st frame, in the middle of programming: 40 frames reached it,
# however many of them were re-sends.
check_unplugged-while-programming() {
    expect_cli 4 "$opened_out
Device connected successfully
Bootloader Firmware Version: 1.4
Erace Flash...
Flash erased successfully
Write Flash...
$disconnected
$no_response" "error: $no_response"
    local programs
    programs=$(file_of device.log | grep -c ' command=3 .* attempt=1 ')
    expect_device unplugged "version 1, erase 1, program $programs, crc 0, silent 0, other 0"
    expect "frames before the unplug" "$(file_of device.log | wc -l)" 40
    expect_log '/ crc=good / && / answer=answered$/' \
        "every frame before the unplug good and answered"
    expect_program_frames "$programs"
    # How long the updater took to end after the device's last frame (it went at the next
    # one): a figure, not a bound, since a busy machine stretches it.
    local started="" cli_start="" cli_end="" last
    eval "$(file_of times)"
    last=$(field t | tail -n 1)
    echo "   unplugged: the updater ended" \
        "$(awk -v e="$cli_end" -v t0="$(device_t0)" -v t="$last" 'BEGIN { printf "%d", e * 10 - t0 - t * 1000 }')" \
        "ms after the device's last frame" >&2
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

# Two bootloaders, the first held by another updater (which keeps asking it for its version
# until it gives up): --list shows both, the first in use, and opens neither.
check_list-one-held() {
    local first second
    first=$(file_of device.out | sed -n 's/^ready: \([^ ]*\).*/\1/p')
    second=$(file_of device-2.out | sed -n 's/^ready: \([^ ]*\).*/\1/p')
    expect_cli 0 "$first  serial ZLV00001  location unknown  in use
$second  serial ZLV00002  location unknown  free" ""
    expect "the other updater's end" "$(file_of holder.out | grep -c "^$no_response\$")" 1
    # The first bootloader heard the other updater alone (its sends judged from its start).
    expect_device stopped "version 1, erase 0, program 0, crc 0, silent 0, other 0"
    expect "frames to the second bootloader" "$(file_of device-2.log | frames_of)" \
        "version 0, erase 0, program 0, crc 0, silent 0, other 0"
}

# --device chooses the second of two free bootloaders: it is updated, the first gets nothing.
check_second-of-two() {
    set_expected_output 2
    expect_cli 0 "$success_out" ""
    expect "frames to the first bootloader" "$(file_of device.log | frames_of)" \
        "version 0, erase 0, program 0, crc 0, silent 0, other 0"
    device=device-2
    expect_device stopped "version 1, erase 1, program ${#program_lengths[@]}, crc 1, silent 0, other 0"
    expect_program_frames "${#program_lengths[@]}"
    expect_flash_holds_the_file
}

# --verify and --if-different against a bootloader that was just updated with the file, and
# one that is erased: the device log proves that nothing was erased or written where nothing
# may be (the update before makes its own erase and program requests, and comes first).
verified_out() {  # the lines after "Verify Flash..."
    echo "$connected_out
Verify Flash...
$1"
}
# The commands of the requests in the device's log, in order, a run of program requests as
# one (re-sends not counted): "1 2 3 4" for an update.
command_order() {
    file_of "$device.log" | awk '/ crc=good / && / attempt=1 / { c = substr($2, 9) + 0
        if (c != last || c != 3) printf "%s%d", (n++ ? " " : ""), c; last = c }'
}
check_verify-holds-the-file() {
    expect "the update before" "$(file_of before.rc)" 0
    expect_cli 0 "$(verified_out "Verification successfull")" ""
    expect_device stopped \
        "version 2, erase 1, program ${#program_lengths[@]}, crc 2, silent 0, other 0"
    expect "requests in order" "$(command_order)" "1 2 3 4 1 4"
    expect_flash_holds_the_file
}
check_verify-erased() {
    # The device's CRC: the one its erased flash has over the range, as it reports it.
    local device_crc
    device_crc=$(file_of "$device.out" | sed -n 's/^flash crc: \([^ ]*\).*/\1/p')
    expect_cli 5 "$(verified_out "Device CRC $device_crc, file CRC $image_crc
Verification failed")" "error: Verification failed"
    expect_device stopped "version 1, erase 0, program 0, crc 1, silent 0, other 0"
    expect "requests in order" "$(command_order)" "1 4"
}
check_if-different-holds-the-file() {
    expect "the update before" "$(file_of before.rc)" 0
    expect_cli 0 "$(verified_out "The device already holds this firmware")" ""
    expect_device stopped \
        "version 2, erase 1, program ${#program_lengths[@]}, crc 2, silent 0, other 0"
    expect "requests in order" "$(command_order)" "1 2 3 4 1 4"
    expect_flash_holds_the_file
}
check_if-different-erased() {
    expect_cli 0 "$(verified_out "The device holds other firmware
Erace Flash...
Flash erased successfully
Write Flash...
Programming completed
Verify Flash...
Verification successfull
Update Success")" ""
    expect_device stopped \
        "version 1, erase 1, program ${#program_lengths[@]}, crc 2, silent 0, other 0"
    expect "requests in order" "$(command_order)" "1 4 2 3 4"
    expect_program_frames "${#program_lengths[@]}"
    expect_flash_holds_the_file
}

# --loop on a line with two sockets: the second bootloader is started while the first, just
# updated, is still attached, then the first is stopped. Both are updated, each once and whole,
# the first before the second, and the loop (stopped by SIGTERM after the second verdict)
# counts both.
check_loop-next-plugged-before-the-old-is-pulled() {
    local first_out=$success_out
    set_expected_output 2
    expect "exit code" "$(file_of cli.rc)" 0
    expect "standard output" "$(file_of cli.out)" "Board 1
$first_out
Board 2
$success_out
Boards updated: 2, failed: 0"
    local n
    for n in 1 2; do
        device=device
        [ $n -eq 1 ] || device=device-$n
        expect_device stopped \
            "version 1, erase 1, program ${#program_lengths[@]}, crc 1, silent 0, other 0"
        expect_program_frames "${#program_lengths[@]}"
        expect_flash_holds_the_file
    done
}

# --all: the name that prefixes the lines of the N-th bootloader's board (its location, else
# its path: a uhid device's node). A caller whose program names boards otherwise redefines it.
board_name() {  # N
    local n=$1 suffix=""
    [ "$n" -ne 1 ] && suffix="-$n"
    file_of "device$suffix.out" | sed -n 's/^ready: \([^ ]*\).*/\1/p'
}
# The lines of FILE (of the scenario's run, or of its one-board baseline run) that begin with
# the prefix NAME, the prefix taken off.
# (Names pass through the environment: awk's -v would take a Windows path's backslashes as
# escapes.)
lines_of_board() {  # NAME FILE
    file_of "$2" | NAME="$1" awk 'BEGIN { p = "[" ENVIRON["NAME"] "] " }
        index($0, p) == 1 { print substr($0, length(p) + 1) }'
}
# The lines of FILE that belong to no board of NAMES (one per line): the lines per board at
# the end and the tally.
lines_of_no_board() {  # NAMES FILE
    file_of "$2" | NAMES="$1" awk '
        BEGIN { n = split(ENVIRON["NAMES"], name, "\n"); for (i = 1; i <= n; i++) prefix["[" name[i] "] "] = 1 }
        { p = $0; sub(/\] .*/, "] ", p); if (!(p in prefix)) print }'
}

# --all over the scenario's bootloaders, one OUTCOME each in their order: success, silent
# (no answer to the version request) or wrong-crc (the device's CRC differs from the file's).
# Each board's own lines are exactly those of a single run with that outcome, its error line
# alone on standard error, its line at the end and the device's record say that outcome;
# whatever another board did. RUN is cli (the scenario's run) or baseline (its one-board run,
# with bootloader 0); EXIT the exit code: that of the first board that failed in --list's order.
expect_all_boards() {  # RUN EXIT OUTCOME...
    local run=$1 exit_code=$2 n=1 outcome name names="" board_out board_err="" summary=""
    local updated=0 failed=0 device_crc programs=${#program_lengths[@]}
    shift 2
    [ "$run" = cli ] || n=0
    for outcome in "$@"; do
        name=$(board_name "$n")
        names+="$name"$'\n'
        set_expected_output "$n"
        device=device
        [ "$n" -eq 1 ] || device=device-$n
        case $outcome in
            success)
                board_out=$success_out
                summary+="[$name]: Update Success (exit code 0)"$'\n'
                updated=$((updated + 1))
                expect_device stopped "version 1, erase 1, program $programs, crc 1, silent 0, other 0"
                expect_program_frames "$programs"
                expect_flash_holds_the_file
                ;;
            silent)
                board_out="$opened_out
No answer in the version step after ${send_attempts%% *} attempts of ${send_timeouts%% *} ms
$no_response"
                board_err+="[$name] error: $no_response"$'\n'
                summary+="[$name]: $no_response (exit code 4)"$'\n'
                failed=$((failed + 1))
                expect_device stopped "version 1, erase 0, program 0, crc 0, silent 0, other 0"
                expect "$device: attempts" "$(field attempt | tr '\n' ' ')" \
                    "$(seq -s ' ' 1 "${send_attempts%% *}") "
                ;;
            wrong-crc)
                device_crc=$(file_of "$device.out" | sed -n 's/^flash crc: \([^ ]*\).*/\1/p')
                board_out="$connected_out
Erace Flash...
Flash erased successfully
Write Flash...
Programming completed
Verify Flash...
Device CRC $device_crc, file CRC $image_crc
Verification failed"
                board_err+="[$name] error: Verification failed"$'\n'
                summary+="[$name]: Verification failed (exit code 5)"$'\n'
                failed=$((failed + 1))
                expect_device stopped "version 1, erase 1, program $programs, crc 1, silent 0, other 0"
                expect_program_frames "$programs"
                ;;
            *)
                fail "no such outcome: $outcome"
                ;;
        esac
        expect "$run: the lines of board $name" "$(lines_of_board "$name" "$run.out")" "$board_out"
        n=$((n + 1))
    done
    device=device
    expect "$run: exit code" "$(file_of "$run.rc")" "$exit_code"
    expect "$run: standard error" "$(file_of "$run.err" | sort)" "$(printf %s "$board_err" | sort)"
    # The lines at the end: one per board, numbered 1 to N in --list's order (which the kernel
    # gives), then the tally.
    local rest
    rest=$(lines_of_no_board "$names" "$run.out")
    expect "$run: board numbers at the end" \
        "$(sed -n 's/^Board \([0-9]*\) \[.*/\1/p' <<<"$rest" | tr '\n' ' ')" "$(seq -s ' ' 1 $#) "
    expect "$run: lines per board at the end" \
        "$(sed -n 's/^Board [0-9]* //p' <<<"$rest" | sort)" "$(printf %s "$summary" | sort)"
    expect "$run: tally, last" "$(tail -n 1 <<<"$rest")" "Boards updated: $updated, failed: $failed"
    expect "$run: lines of no board" "$(wc -l <<<"$rest")" $(($# + 1))
}

# The run over several boards against the one-board run just before it in the same guest: it
# may take at most PERCENT percent of that run's time, in one pair of runs at least: the first
# pair (the scenario's run and its baseline) or one of the pairs after it (the guest's pairs
# file, with each run's exit code: 0 for the one board, EXIT for the several). Every pair's
# times are shown.
expect_time_against_baseline() {  # PERCENT EXIT
    local started="" before_start="" cli_start="" cli_end="" baseline_start="" baseline_end=""
    eval "$(file_of times)"
    if [ -z "$baseline_start" ] || [ -z "$baseline_end" ] || [ -z "$cli_start" ] || [ -z "$cli_end" ]; then
        fail "no record of the run's or the one-board run's times"
        return
    fi
    local one_start one_end one_rc all_start all_end all_rc pairs one all figures within=false
    pairs="one_start=$baseline_start one_end=$baseline_end one_rc=0 all_start=$cli_start all_end=$cli_end all_rc=$2"
    pairs+=$'\n'$(file_of pairs)
    local shown=""
    while read -r line; do
        [ -n "$line" ] || continue
        eval "$line"
        [ "$one_rc" = 0 ] || fail "a one-board run ended with exit code $one_rc"
        [ "$all_rc" = "$2" ] || fail "a run over the boards ended with exit code $all_rc, not $2"
        # Hundredths of a second, as the guest records them.
        one=$((one_end - one_start)) all=$((all_end - all_start))
        figures=$(awk -v one="$one" -v all="$all" 'BEGIN {
            printf "%.2f s against %.2f s (%.2f)", all / 100, one / 100, (one > 0 ? all / one : 0) }')
        shown+="${shown:+; }$figures"
        [ $((all * 100)) -gt $(($1 * one)) ] || within=true
    done <<<"$pairs"
    echo "   $scenario: the boards' runs against one board's: $shown" >&2
    $within || fail "every run over the boards took more than $1 % of one board's: $shown"
}

# Four bootloaders, the third silent: the three others are updated, the third reported alone.
check_all-boards-one-silent() {
    expect_all_boards cli 4 success success silent success
}
# Four bootloaders, the third with a CRC that never matches (a fault that costs no time-out),
# after one board alone with the same file: each board's verdict is its own, and the four take
# no longer than 1.5 times the one (in one of three pairs of runs).
check_all-boards-one-wrong-crc() {
    expect_all_boards baseline 0 success
    expect_all_boards cli 5 success success wrong-crc success
    expect_time_against_baseline 150 5
}

# --loop --all with three bootloaders that come and go apart (init.sh's "+sockets"): the first
# at once, the second while the first is programming, the third after the first was stopped
# (most often on the first one's node: the next board in its socket). Each board is started as
# it appears, numbered in that order, updated once and whole (its device heard each request
# once: never started twice, though the first stays attached after its verdict), its lines
# under its name exactly a single run's (a socket's boards one after the other), its line at
# the end its own; the loop, stopped by SIGTERM with no board running, gives the tally.
check_loop-all-sockets-served-apart() {
    local n name names="" summaries="" rest programs=${#program_lengths[@]}
    local -A lines_expected=()
    for n in 1 2 3; do
        name=$(board_name "$n")
        set_expected_output "$n"
        [ -n "${lines_expected[$name]:-}" ] || names+="$name"$'\n'
        lines_expected[$name]+="${lines_expected[$name]:+$'\n'}$success_out"
        summaries+="Board $n [$name]: Update Success (exit code 0)"$'\n'
        device=device
        [ "$n" -eq 1 ] || device=device-$n
        expect_device stopped "version 1, erase 1, program $programs, crc 1, silent 0, other 0"
        expect_program_frames "$programs"
        expect_flash_holds_the_file
    done
    device=device
    while read -r name; do
        [ -n "$name" ] || continue
        expect "the lines of board $name" "$(lines_of_board "$name" cli.out)" "${lines_expected[$name]}"
    done <<<"$names"
    expect "exit code" "$(file_of cli.rc)" 0
    expect "boards' lines on standard error" "$(file_of cli.err | grep '^\[')" ""
    # The boards' lines come at their verdicts, in whichever order the boards end.
    rest=$(lines_of_no_board "$names" cli.out)
    expect "lines per board" "$(head -n -1 <<<"$rest" | sort)" "$(printf %s "$summaries" | sort)"
    expect "tally, last" "$(tail -n 1 <<<"$rest")" "Boards updated: 3, failed: 0"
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
    while read -r scenario rest; do
        case $scenario in '' | '#'*) continue ;; esac
        scenario_failed=false
        device=device
        set_expected_output
        if [ ! -d "$out/$scenario" ]; then
            fail "did not run"
        else
            [ ! -s "$out/$scenario/error" ] || fail "in the guest: $(file_of error)"
            "check_$scenario"
        fi
        report
    done <"$file"
}
