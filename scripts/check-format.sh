#!/usr/bin/env bash
# Checks that every C++ file of the tree is as clang-format writes it with the tree's
# .clang-format; names each file that is not (clang-format -i FILE mends it).
source "$(dirname "$0")/common.sh"

command -v clang-format >/dev/null ||
    { echo "check-format: clang-format is missing (bash scripts/setup.sh installs it)" >&2; exit 1; }

echo "== check: formatting (clang-format)" >&2
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
else
    mapfile -t files < <(find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print)
fi
# One run over every file; each difference is a warning that begins with the file's name.
mapfile -t unformatted < <(clang-format --dry-run "${files[@]}" 2>&1 |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ ${#unformatted[@]} -gt 0 ]; then
    printf 'not formatted: %s\n' "${unformatted[@]}" >&2
    echo "check-format: ${#unformatted[@]} file(s) differ from .clang-format (clang-format -i FILE)" >&2
    exit 1
fi
