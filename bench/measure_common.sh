# shellcheck shell=bash
# Sourced by the bench/measure_*.sh scripts: what each does before it measures.

# Each PROGRAM built (else exit 2, saying how to build it), and /usr/bin/time installed.
require_programs() {
    local program
    for program in "$@"; do
        [ -x "$program" ] || { echo "missing $program (build it with the release preset)" >&2; exit 2; }
    done
    [ -x /usr/bin/time ] || { echo "missing /usr/bin/time (scripts/setup.sh installs it)" >&2; exit 2; }
}

# Sets work to a new temporary folder, removed when the script exits.
make_work() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
}
