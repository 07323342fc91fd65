#!/usr/bin/env bash
# Runs clang-tidy with the tree's .clang-tidy over the dev build's sources: the product (app/
# with its Qt shell, checksum/, firmware/, hid/, link/, tools/) and the simulated bootloader
# (sim/); with --with-tests, the tests too (tests/.clang-tidy). Any finding fails, with the
# finding shown. Needs the dev build's compile_commands.json (the dev preset writes it).
#
# A file that passed is not analysed again until its object file is rebuilt (the build
# rebuilds it when the file or a header it includes changes) or a .clang-tidy changes, so a
# second run after a small edit takes seconds.
#
# The Windows sources (app/win32/, the *_win32.cpp files, tests/win32/) are not in the dev
# build and are not analysed: parsing them needs the Windows headers and a Windows target,
# which clang-tidy here lacks; the mingw build's warnings (errors there) cover them.
#
#   bash scripts/check-tidy.sh [--with-tests] [BUILD_DIR]     # default build/dev
source "$(dirname "$0")/common.sh"

folders="app|checksum|firmware|hid|link|sim|tools"
if [ "${1:-}" = --with-tests ]; then
    folders+="|tests"
    shift
fi
build_dir=${1:-build/dev}
runner=$(command -v run-clang-tidy || command -v run-clang-tidy-14 || true)
[ -n "$runner" ] && command -v clang-tidy >/dev/null ||
    { echo "check-tidy: clang-tidy is missing (bash scripts/setup.sh installs it)" >&2; exit 1; }
[ -f "$build_dir/compile_commands.json" ] ||
    { echo "check-tidy: no $build_dir/compile_commands.json (cmake --preset dev writes it)" >&2; exit 1; }

stamps=$build_dir/tidy-passed
mkdir -p "$stamps"
# The files to analyse: the tree's own (not the build's generated ones), unless passed since
# their object file and the settings last changed. Two lines each: the file as a pattern for
# run-clang-tidy, then its stamp.
mapfile -t todo < <(python3 - "$build_dir/compile_commands.json" "$PWD" "$folders" "$stamps" <<'PY'
import json, os, re, shlex, sys
database, root, folders, stamps = sys.argv[1:]
wanted = re.compile(re.escape(root) + "/(" + folders + ")/")
settings = max(os.path.getmtime(path) for path in
               (os.path.join(root, ".clang-tidy"), os.path.join(root, "tests", ".clang-tidy")))
# A file built into several targets is there once per target; the newest object counts.
built = {}
for entry in json.load(open(database)):
    source = entry["file"]
    if wanted.match(source):
        words = shlex.split(entry["command"])
        output = os.path.join(entry["directory"], words[words.index("-o") + 1])
        changed = os.path.getmtime(output) if os.path.exists(output) else float("inf")
        built[source] = max(built.get(source, 0), changed, os.path.getmtime(source))
for source, changed in sorted(built.items()):
    stamp = os.path.join(stamps, source[len(root) + 1:].replace("/", "%"))
    if os.path.exists(stamp) and os.path.getmtime(stamp) >= max(changed, settings):
        continue
    print("^" + re.escape(source) + "$")
    print(stamp)
PY
)
patterns=() passed=()
for ((i = 0; i < ${#todo[@]}; i += 2)); do
    patterns+=("${todo[i]}")
    passed+=("${todo[i + 1]}")
done

echo "== check: clang-tidy (${#patterns[@]} files to analyse)" >&2
[ ${#patterns[@]} -gt 0 ] || exit 0
start=$SECONDS
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$runner" -quiet -p "$build_dir" -j "$(nproc)" "${patterns[@]}" >"$log" 2>&1 || status=$?
sed -i 's/\x1b\[[0-9;]*m//g' "$log"  # run-clang-tidy always asks for colours
analysed=$(grep -c "^[^ ]*clang-tidy[^ ]* .* -p=" "$log" || true)
if [ "$status" -ne 0 ] || grep -q ': \(warning\|error\): ' "$log"; then
    grep -A3 ': \(warning\|error\): ' "$log" >&2 || tail -n 40 "$log" >&2
    echo "check-tidy: findings (or clang-tidy failed): see above" >&2
    exit 1
fi
# Every file must have been analysed: a run cut short would pass files it never saw.
[ "$analysed" -eq ${#patterns[@]} ] ||
    { echo "check-tidy: clang-tidy analysed $analysed of ${#patterns[@]} files" >&2; tail -n 20 "$log" >&2; exit 1; }
touch "${passed[@]}"
echo "== clang-tidy took $((SECONDS - start)) s" >&2
