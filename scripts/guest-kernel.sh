# Sourced by test-kernel.sh and test-kernel-windows.sh: the Debian kernel that they boot under
# QEMU (this machine's own kernel has no uhid, no hidraw and no USB), fetched once from the
# package archive into a cache outside the build trees, and the QEMU run itself.
#
#   ZELVOR_KERNEL_CACHE   the cache folder (default: $XDG_CACHE_HOME or ~/.cache, then
#                         zelvor-updater/kernel); remove it to fetch the newest kernel again

kernel_cache=${ZELVOR_KERNEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zelvor-updater/kernel}

# The modules that the guests load, in an order that satisfies their dependencies (the
# package has no modules.dep: depmod runs in its install script, which never runs here).
guest_module_paths=(
    drivers/hid/hid drivers/hid/uhid drivers/hid/hid-generic
    drivers/virtio/virtio_ring drivers/virtio/virtio drivers/virtio/virtio_pci_modern_dev
    drivers/virtio/virtio_pci_legacy_dev drivers/virtio/virtio_pci
    net/9p/9pnet net/9p/9pnet_virtio fs/netfs/netfs fs/fscache/fscache fs/9p/9p
)

# Ends the script with the reason why the guest cannot run: never a silent skip.
cannot_run() {
    echo "$(basename "$0"): cannot run: $*" >&2
    exit 1
}

require_guest_tools() {
    command -v qemu-system-x86_64 >/dev/null ||
        cannot_run "qemu-system-x86_64 is missing (bash scripts/setup.sh installs qemu-system-x86)"
    [ -f /usr/share/qemu/qboot.rom ] ||
        cannot_run "/usr/share/qemu/qboot.rom is missing (package qemu-system-data)"
    [ -x /bin/busybox ] && ! ldd /bin/busybox >/dev/null 2>&1 ||
        cannot_run "/bin/busybox is missing or not static (package busybox-static)"
    local tool
    for tool in cpio xz apt-get apt-cache dpkg-deb flock; do
        command -v "$tool" >/dev/null || cannot_run "$tool is missing"
    done
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        return 1
    fi
}

newest_kernel_package() {
    apt-cache search --names-only '^linux-image-6\.1\.0-[0-9]+-amd64$' 2>/dev/null |
        awk '{ print $1 }' | sort -V | tail -n 1
}

# The uncompressed kernel out of a bzImage: the payload (xz here) starts at the setup code's
# end plus payload_offset from the boot header. Booted directly (PVH), it saves QEMU's
# emulated CPU the 2-3 s of decompressing it.
extract_vmlinux() {
    local bzimage=$1 target=$2 setup_sectors payload_offset start
    setup_sectors=$(od -An -tu1 -j $((0x1f1)) -N1 "$bzimage" | tr -d ' ')
    payload_offset=$(od -An -tu4 -j $((0x248)) -N4 "$bzimage" | tr -d ' ')
    start=$(((setup_sectors + 1) * 512 + payload_offset))
    # xz stops at the stream's end and tail then dies of SIGPIPE: only xz's result counts.
    { tail -c +$((start + 1)) "$bzimage" || true; } | xz -dc --single-stream >"$target" 2>/dev/null &&
        [ "$(head -c 4 "$target" | od -An -c | tr -d ' ')" = '177ELF' ]
}

fetch_guest_kernel() {
    local package work version
    package=$(newest_kernel_package)
    if [ -z "$package" ]; then
        echo "== kernel: no linux-image-6.1.0-N-amd64 in the package lists; apt-get update" >&2
        as_root apt-get update -qq >/dev/null 2>&1 || cannot_run "apt-get update failed"
        package=$(newest_kernel_package)
    fi
    [ -n "$package" ] || cannot_run "the package archive has no linux-image-6.1.0-N-amd64"
    echo "== kernel: fetching $package into $kernel_cache" >&2
    rm -rf "$kernel_cache"/fetch.*  # what a failed fetch left (the package unpacked is 400 MB)
    work=$(mktemp -d "$kernel_cache/fetch.XXXXXX")
    if ! (cd "$work" && apt-get download "$package") >"$work/apt.log" 2>&1; then
        # Package lists older than the archive name a version it no longer has.
        echo "== kernel: download failed; apt-get update and the newest package again" >&2
        as_root apt-get update -qq >/dev/null 2>&1 || cannot_run "apt-get update failed"
        package=$(newest_kernel_package)
        (cd "$work" && apt-get download "$package") >"$work/apt.log" 2>&1 ||
            cannot_run "apt-get download $package was refused: $(grep -v '^W:' "$work/apt.log" | tail -n 3)"
    fi
    dpkg-deb -x "$work"/*.deb "$work/root" || cannot_run "dpkg-deb -x of $package failed"
    version=${package#linux-image-}
    mkdir -p "$work/kernel/modules"
    extract_vmlinux "$work/root/boot/vmlinuz-$version" "$work/kernel/vmlinux" ||
        cannot_run "no uncompressed kernel in $package's vmlinuz-$version"
    local module
    for module in "${guest_module_paths[@]}"; do
        cp "$work/root/lib/modules/$version/kernel/$module.ko" "$work/kernel/modules/" ||
            cannot_run "$package has no $module.ko"
    done
    echo "$package" >"$work/kernel/package"
    rm -rf "${kernel_cache:?}/$package"
    mv "$work/kernel" "$kernel_cache/$package"
    ln -sfn "$package" "$kernel_cache/current"
    rm -rf "$work"
}

# Sets guest_kernel and guest_modules; fetches the kernel when the cache has none. Parallel
# runs wait for one another's fetch.
ensure_guest_kernel() {
    mkdir -p "$kernel_cache" || cannot_run "cannot make the kernel cache $kernel_cache"
    local lock
    exec {lock}>"$kernel_cache/.lock"
    flock "$lock"
    [ -f "$kernel_cache/current/vmlinux" ] || fetch_guest_kernel
    flock -u "$lock"
    guest_kernel=$kernel_cache/current/vmlinux
    guest_modules=$kernel_cache/current/modules
    echo "== kernel: $(cat "$kernel_cache/current/package") (cache $kernel_cache)" >&2
}

# Copies each program with the shared libraries that ldd lists, and the dynamic loader, into
# the initramfs tree root: programs into target, libraries at their own paths.
install_programs() {
    local root=$1 target=$2 program library
    shift 2
    mkdir -p "$root$target"
    for program in "$@"; do
        cp "$program" "$root$target/"
        for library in $(ldd "$program" | grep -o '/[^ ]*'); do
            mkdir -p "$root$(dirname "$library")"
            cp -L "$library" "$root$library"
        done
    done
}

# Packs a tree as an uncompressed initramfs (unpacking it costs the guest nothing).
pack_initramfs() {
    local root=$1 target=$2
    (cd "$root" && find . | cpio -o -H newc -R 0:0 --quiet) >"$target"
}

# run_guest CONSOLE LIMIT MEMORY INITRAMFS KERNEL_ARGS [QEMU_ARGS...]
# Boots the kernel on one emulated CPU (TCG: these machines have no usable KVM) with no
# network; the serial console goes to CONSOLE. Fails loudly when QEMU cannot run or the guest
# does not power off within LIMIT seconds.
run_guest() {
    local console=$1 limit=$2 memory=$3 initramfs=$4 append=$5 status=0
    shift 5
    timeout --kill-after=10 "$limit" qemu-system-x86_64 \
        -nodefaults -no-user-config -accel tcg -smp 1 -m "$memory" -display none -no-reboot \
        -bios /usr/share/qemu/qboot.rom -serial "file:$console" \
        -kernel "$guest_kernel" -initrd "$initramfs" \
        -append "console=ttyS0 panic=-1 $append" "$@" </dev/null >"$console.qemu" 2>&1 ||
        status=$?
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        echo "the guest did not finish within $limit s; its console:" >&2
        tail -n 40 "$console" >&2
        return 1
    fi
    [ "$status" -eq 0 ] || cannot_run "qemu-system-x86_64 failed ($status): $(tail -n 5 "$console.qemu")"
}

# Writes each file that the guest printed between ==zelvor-begin NAME and ==zelvor-end NAME
# (base64) to DIR/NAME.
unpack_console() {
    local console=$1 dir=$2
    mkdir -p "$dir"
    tr -d '\r' <"$console" | awk -v dir="$dir" '
        /^==zelvor-begin / {
            name = $2; file = dir "/" name ".b64"
            folder = file; sub(/\/[^\/]*$/, "", folder); system("mkdir -p \"" folder "\"")
            printf "" > file; next
        }
        /^==zelvor-end / { close(file); name = ""; next }
        name != "" { print >> file }
    '
    local encoded
    find "$dir" -name '*.b64' | while read -r encoded; do
        base64 -d "$encoded" >"${encoded%.b64}" && rm "$encoded"
    done
}
