#!/usr/bin/env bash
# Builds the packages and checks them as a user would meet them: the Debian package from the
# package preset, as the README tells users to make it (its contents, its dependencies, lintian
# with no hardening tag, and its programs run from the unpacked tree) and the Windows zip from
# the mingw build (its contents). Builds both presets first where needed.
source "$(dirname "$0")/common.sh"

version=$(sed -n 's/^project(ZelvorUpdater VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
status=0
fail() {
    echo "packages: $*" >&2
    status=1
}

build=build/package
build_preset package
bash scripts/test-windows.sh --build-only

echo "== package: deb" >&2
deb=$build/zelvor-updater_${version}_amd64.deb
rm -f "$deb"
(cd "$build" && quietly cpack -G DEB)
[ -f "$deb" ] || { echo "packages: no $deb" >&2; exit 1; }

contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for path in /usr/bin/zelvor-updater /usr/bin/zelvor-updater-cli /usr/bin/zelvor-hexinfo \
    /usr/lib/udev/rules.d/70-zelvor-bootloader.rules \
    /usr/share/applications/zelvor-updater.desktop \
    /usr/share/icons/hicolor/48x48/apps/zelvor-updater.png \
    /usr/share/icons/hicolor/scalable/apps/zelvor-updater.svg \
    /usr/share/mime/packages/zelvor-updater.xml \
    /usr/share/man/man1/zelvor-updater.1.gz /usr/share/man/man1/zelvor-updater-cli.1.gz \
    /usr/share/man/man1/zelvor-hexinfo.1.gz \
    /usr/share/doc/zelvor-updater/copyright /usr/share/doc/zelvor-updater/changelog.gz; do
    grep -qx "$path" <<<"$contents" || fail "the .deb lacks $path"
done
# Nothing of the simulator, the tests or the benchmarks.
if grep -E -e '-sim$|test|bench|hexgen' <<<"$contents"; then
    fail "the .deb holds files for development"
fi
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libhidapi-hidraw0 libqt6widgets6; do
    grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done
for script in postinst postrm; do
    dpkg-deb -I "$deb" "$script" | grep -q udevadm || fail "no $script that reloads udev"
done
echo "== lintian" >&2
# Informational tags too: lintian reports missing hardening (fortified functions, -z now) at
# that level only.
tags=$(lintian --display-info --fail-on error "$deb" 2>&1) || fail "lintian"
[ -z "$tags" ] || echo "$tags" >&2
if grep -q 'hardening-' <<<"$tags"; then
    fail "lintian finds programs built without Debian's hardening flags"
fi

echo "== run from the unpacked .deb" >&2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
"$build/tools/hexgen/zelvor-hexgen" --sample "$root/sample.hex"
expected=$("$build/app/hexinfo/zelvor-hexinfo" "$root/sample.hex")
actual=$("$root/usr/bin/zelvor-hexinfo" "$root/sample.hex") || fail "zelvor-hexinfo failed"
[ "$actual" = "$expected" ] || fail "zelvor-hexinfo said '$actual', not '$expected'"
"$root/usr/bin/zelvor-updater-cli" --help | grep -q '^usage: zelvor-updater-cli' ||
    fail "zelvor-updater-cli --help"
[ "$("$root/usr/bin/zelvor-updater-cli" --version)" = "zelvor-updater-cli $version" ] ||
    fail "zelvor-updater-cli --version"
env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/zelvor-updater" --help |
    grep -q '^usage: zelvor-updater' || fail "zelvor-updater --help without a display"
grep -q '^Exec=zelvor-updater %f$' "$root/usr/share/applications/zelvor-updater.desktop" ||
    fail "the desktop entry does not pass the file"
# The rule and the manual pages as the build made them for its identity, not their templates.
rule=$root/usr/lib/udev/rules.d/70-zelvor-bootloader.rules
cmp -s "$rule" "$build/packaging/70-zelvor-bootloader.rules" ||
    fail "the .deb's udev rule is not the one the build made"
grep -q '^KERNEL=="hidraw\*".*GROUP="plugdev", MODE="0660", TAG+="uaccess"$' "$rule" ||
    fail "the .deb's udev rule lacks the group line or uaccess"
for page in "$root"/usr/share/man/man1/*.1.gz; do
    if zgrep -q '@ZELVOR' "$page"; then fail "$page holds a placeholder"; fi
done

echo "== cmake --install" >&2
quietly cmake --install "$build" --prefix "$root/local"
for path in bin/zelvor-updater bin/zelvor-updater-cli bin/zelvor-hexinfo \
    lib/udev/rules.d/70-zelvor-bootloader.rules share/man/man1/zelvor-updater-cli.1.gz \
    share/mime/packages/zelvor-updater.xml share/applications/zelvor-updater.desktop; do
    [ -f "$root/local/$path" ] || fail "cmake --install did not put $path in place"
done

echo "== package: zip" >&2
zip=build/mingw/Zelvor_Updater_${version}_win64.zip
rm -f "$zip"
(cd build/mingw && quietly cpack -G ZIP)
[ -f "$zip" ] || { echo "packages: no $zip" >&2; exit 1; }
listed=$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$zip" |
    grep -v '/$' | sort)
wanted=$(printf "Zelvor_Updater_${version}_win64/%s\n" README.txt Zelvor_Updater_Ver121.exe \
    zelvor-hexinfo.exe zelvor-updater-cli.exe | sort)
[ "$listed" = "$wanted" ] || fail "the zip holds: $listed"
python3 - "$zip" "$version" <<'PY' || fail "the zip's files"
import sys, zipfile
archive, version = zipfile.ZipFile(sys.argv[1]), sys.argv[2]
folder = f"Zelvor_Updater_{version}_win64/"
for program in ("Zelvor_Updater_Ver121.exe", "zelvor-updater-cli.exe", "zelvor-hexinfo.exe"):
    assert archive.read(folder + program)[:2] == b"MZ", program + " is not a Windows program"
text = archive.read(folder + "README.txt").decode("ascii")
for needed in ("\r\n", "EXEC UPDATE", "Zelvor_Ver121_Main.hex", "zelvor-updater-cli.exe",
               "zelvor-hexinfo.exe", "--json", "UTF-8"):
    assert needed in text, f"README.txt lacks {needed!r}"
PY
echo "== run from the unpacked zip (Wine)" >&2
unpacked=$root/zip
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$unpacked"
programs=$unpacked/Zelvor_Updater_${version}_win64
export WINEPREFIX=$PWD/build/mingw/wineprefix WINEARCH=win64 WINEDEBUG=-all LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml=;winebus.sys=d;winedbg.exe=d"
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$root"' EXIT
# Wine's services started first and apart, or they would hold the output that is read here.
wineserver -p
wine cmd /c exit 0 </dev/null >/dev/null 2>&1
cp "$root/sample.hex" "$root/Größe-固件.hex"
actual=$(wine "$programs/zelvor-hexinfo.exe" "$root/Größe-固件.hex" | tr -d '\r') ||
    fail "zelvor-hexinfo.exe failed"
[ "$actual" = "$expected" ] || fail "zelvor-hexinfo.exe said '$actual', not '$expected'"
[ "$(wine "$programs/zelvor-updater-cli.exe" --version | tr -d '\r')" = \
    "zelvor-updater-cli $version" ] || fail "zelvor-updater-cli.exe --version"
[ $status -eq 0 ] && echo "== packages: $deb $zip" >&2
exit $status
