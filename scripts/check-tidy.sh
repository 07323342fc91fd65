#!/usr/bin/env bash
# Runs clang-tidy with the tree's .clang-tidy (tests/.clang-tidy for the tests); any finding
# fails, with the finding shown.
#
#   bash scripts/check-tidy.sh                 # the dev build's product (app/ with its Qt shell,
#                                              # checksum/, text/, firmware/, hid/, link/,
#                                              # tools/) and the simulated bootloader (sim/)
#   bash scripts/check-tidy.sh --with-tests    # the same and the tests
#   bash scripts/check-tidy.sh --windows       # the mingw build's Windows-only files (product
#                                              # and tests: those the dev build lacks), parsed
#                                              # as a Windows target with the mingw-w64 headers
#
# The build directories are build/dev and build/mingw (ZELVOR_DEV_DIR, ZELVOR_MINGW_DIR set
# others); each must have been configured (its compile_commands.json) and built. A file that
# passed is not analysed again until its object file is rebuilt (the build rebuilds it when the
# file or a header it includes changes) or a .clang-tidy changes, so a second run after a
# small edit takes seconds.
source "$(dirname "$0")/common.sh"

dev_dir=${ZELVOR_DEV_DIR:-build/dev}
folders="app|checksum|text|firmware|hid|link|sim|tools"
build_dir=$dev_dir
leave_out=""  # a second database whose files are not analysed
extra=()
case ${1:-} in
    '') ;;
    --with-tests) folders+="|tests" ;;
    --windows)
        folders+="|tests"
        build_dir=${ZELVOR_MINGW_DIR:-build/mingw}
        leave_out=$dev_dir/compile_commands.json
        [ -f "$leave_out" ] ||
            { echo "check-tidy: --windows needs the dev build's database too ($leave_out)" >&2; exit 1; }
        # The build's commands name GCC's cross compiler, from which clang cannot tell the
        # target, and clang does not find that compiler's C++ headers by itself.
        cxx_headers=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++ 2>/dev/null | sort -V | tail -n 1)
        [ -n "$cxx_headers" ] ||
            { echo "check-tidy: no mingw-w64 C++ headers (bash scripts/setup.sh installs them)" >&2; exit 1; }
        extra=(-extra-arg-before=--target=x86_64-w64-mingw32
            "-extra-arg=-isystem$cxx_headers" "-extra-arg=-isystem$cxx_headers/x86_64-w64-mingw32"
            "-extra-arg=-isystem$cxx_headers/backward")
        ;;
    *)
        echo "usage: bash scripts/check-tidy.sh [--with-tests | --windows]" >&2
        exit 2
        ;;
esac
runner=$(command -v run-clang-tidy || command -v run-clang-tidy-14 || true)
[ -n "$runner" ] && command -v clang-tidy >/dev/null ||
    { echo "check-tidy: clang-tidy is missing (bash scripts/setup.sh installs it)" >&2; exit 1; }
[ -f "$build_dir/compile_commands.json" ] ||
    { echo "check-tidy: no $build_dir/compile_commands.json (configure its preset first)" >&2; exit 1; }

stamps=$build_dir/tidy-passed
mkdir -p "$stamps"
# The files to analyse: the tree's own C++ files (not the build's generated ones, not the
# resource scripts), unless passed since their object file and the settings last changed. Two
# lines each: the file as a pattern for run-clang-tidy, then its stamp.
selection=$(mktemp)
trap 'rm -f "$selection"' EXIT
python3 - "$build_dir/compile_commands.json" "$PWD" "$folders" "$stamps" "$leave_out" \
    >"$selection" <<'PY' || { echo "check-tidy: cannot read $build_dir/compile_commands.json" >&2; exit 1; }
import json, os, re, shlex, sys
database, root, folders, stamps, leave_out = sys.argv[1:]
wanted = re.compile(re.escape(root) + "/(" + folders + ")/")
settings = max(os.path.getmtime(path) for path in
               (os.path.join(root, ".clang-tidy"), os.path.join(root, "tests", ".clang-tidy")))
left = {entry["file"] for entry in json.load(open(leave_out))} if leave_out else set()
# A file built into several targets is there once per target; the newest object counts.
built = {}
for entry in json.load(open(database)):
    source = entry["file"]
    if wanted.match(source) and source.endswith(".cpp") and source not in left:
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
mapfile -t todo <"$selection"
patterns=() passed=()
for ((i = 0; i < ${#todo[@]}; i += 2)); do
    patterns+=("${todo[i]}")
    passed+=("${todo[i + 1]}")
done

echo "== check: clang-tidy ($build_dir, ${#patterns[@]} files to analyse)" >&2
[ ${#patterns[@]} -gt 0 ] || exit 0
start=$SECONDS
log=$(mktemp)
trap 'rm -f "$selection" "$log"' EXIT
status=0
"$runner" -quiet -p "$build_dir" -j "$(nproc)" "${extra[@]}" "${patterns[@]}" >"$log" 2>&1 ||
    status=$?
sed -i 's/\x1b\[[0-9;]*m//g' "$log"  # run-clang-tidy always asks for colours
analysed=$(grep -c "^[^ ]*clang-tidy[^ ]* .* -p=" "$log" || true)
if [ "$status" -ne 0 ] || grep -q ': \(warning\|error\): ' "$log"; then
    grep -A3 ': \(warning\|error\): ' "$log" >&2 || tail -n 40 "$log" >&2
    echo "check-tidy: findings (or clang-tidy failed): see above" >&2
    exit 1
fi
# Every file must have been analysed: a run cut short would pass files it never saw.
[ "$analysed" -eq ${#patterns[@]} ] || {
    echo "check-tidy: clang-tidy analysed $analysed of ${#patterns[@]} files" >&2
    tail -n 20 "$log" >&2
    exit 1
}
touch "${passed[@]}"
echo "== clang-tidy took $((SECONDS - start)) s" >&2
