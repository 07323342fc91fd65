#!/bin/busybox sh
# /init of the guest in which scripts/test-kernel-windows.sh runs the Windows terminal tool
# under Wine against virtual bootloaders. Wine and every library come from the host unchanged:
# its root is shared read-only over virtio-9p and the guest chroots into it; a second share,
# writable, holds the Wine prefix and the results (the host's folder WORK, mounted at the same
# path). The scenarios themselves run in windows-guest.sh inside the chroot.

/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
dmesg -n 1

. /etc/zelvor/settings   # WORK, APP, KEEP, GUEST_SCRIPT and its arguments

fail_boot() {
    echo "==zelvor-boot-error $1"
    echo "==zelvor-done"
    poweroff -f
}

for module in hid uhid hid-generic virtio_ring virtio virtio_pci_modern_dev \
    virtio_pci_legacy_dev virtio_pci 9pnet 9pnet_virtio netfs fscache 9p; do
    insmod /lib/modules/$module.ko || fail_boot "insmod $module failed"
done
# cache=mmap: without it a Windows program run from the share faults on execute.
options=trans=virtio,version=9p2000.L,cache=mmap
mkdir -p /host
mount -t 9p -o "$options,ro" hostroot /host || fail_boot "cannot mount the host's root"
# Wine needs a writable /tmp of its own, which hides the host's: whatever the guest needs from
# under the host's /tmp (a checkout there, say) is set aside first and put back on top.
kept=0
for path in $KEEP; do
    case $path in /tmp/*)
        kept=$((kept + 1))
        mkdir -p "/keep/$kept"
        mount -o bind "/host$path" "/keep/$kept" || fail_boot "cannot keep $path"
        ;;
    esac
done
mount -t tmpfs tmp /host/tmp
kept=0
for path in $KEEP; do
    case $path in /tmp/*)
        kept=$((kept + 1))
        mkdir -p "/host$path"
        mount -o move "/keep/$kept" "/host$path" || fail_boot "cannot put $path back"
        ;;
    esac
done
mkdir -p "/host$WORK" 2>/dev/null
mount -t 9p -o "$options" work "/host$WORK" || fail_boot "cannot mount $WORK writable"
mount -o bind /dev /host/dev
mkdir -p /host/dev/shm
mount -t tmpfs shm /host/dev/shm
mount -t proc proc /host/proc
mount -t sysfs sys /host/sys
mount -t tmpfs run /host/run

chroot /host /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root \
    /bin/bash "$GUEST_SCRIPT" "$WORK" "$APP" "$BOOTLOADER" "$RELAY" "$CRC_RANGE" \
    >"/host$WORK/guest.log" 2>&1
echo "==zelvor-guest-exit $?"
sync
echo "==zelvor-done"
poweroff -f
