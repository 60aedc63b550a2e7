#!/bin/sh
# The guest's init (busybox, in the initramfs that run_linux.sh makes). The
# kernel's command line says what this boot does, "powercut=WHAT:FS":
#
#   record:FS  /dev/vda holds the file system FS with the old PELKORA.PL9 in
#              book/. Every write to it is logged onto /dev/vdb through the
#              log-writes target, with marks where the run starts and ends;
#              morvatel replaces the book, and the file system is unmounted.
#   replay:FS  /dev/vda holds that log and /dev/vdb a copy of the disk as it
#              was before. For each number N in /plan, in increasing order,
#              the first N entries are played onto /dev/vdb; a snapshot of it
#              is mounted (the file system's own recovery runs), its book
#              judged, unmounted and checked with the file system's checker.
#
# Every result is a line "powercut: ..." on the console; the host reads them.
export PATH=/bin:/sbin
# No udev here: dmsetup makes the nodes in /dev/mapper itself.
export DM_DISABLE_UDEV=1
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev

say() {
    echo "powercut: $*"
}

# The modules, each after those it needs, with their parameters. One that
# does not load (crc32c-intel on a processor without SSE 4.2) has another.
while read -r module parameters; do
    # shellcheck disable=SC2086 # the parameters are words
    insmod "/modules/$module" $parameters 2>/dev/null || true
done </modules/order

what=$(sed -n 's/.*powercut=\([a-z]*\):\([a-z0-9]*\).*/\1 \2/p' /proc/cmdline)
mode=${what% *}
fs=${what#* }

finish() {
    sync
    poweroff -f
}

if [ "$mode" = record ]; then
    # Written back within a second, as the kernel would within half a
    # minute: the writes that follow the run come into the log in their
    # own order, before the unmount writes the rest.
    echo 100 >/proc/sys/vm/dirty_expire_centisecs
    echo 50 >/proc/sys/vm/dirty_writeback_centisecs
    sectors=$(blockdev --getsz /dev/vda)
    dmsetup create logged --table "0 $sectors log-writes /dev/vda /dev/vdb" || {
        say "error: the log-writes target cannot be set up"
        finish
    }
    mkdir -p /mnt
    if ! mount -t "$fs" /dev/mapper/logged /mnt; then
        dmesg | tail -n 20
        say "error: $fs does not mount"
        finish
    fi
    dmsetup message logged 0 mark run
    cd /mnt/book || finish
    printf y | morvatel /new.txt >/output.txt
    status=$?
    dmsetup message logged 0 mark ended
    cd /
    say "status $status"
    sed 's/^/powercut: output /' /output.txt
    sleep 3
    dmsetup message logged 0 mark later
    umount /mnt
    dmsetup message logged 0 mark unmounted
    dmsetup remove logged
    say "recorded"
    finish
fi

# The checker of each file system, reading only.
check() {
    case $fs in
    ext4) e2fsck -fn "$1" ;;
    xfs) xfs_repair -n "$1" ;;
    btrfs) btrfs check --readonly "$1" ;;
    vfat) fsck.fat -n "$1" ;;
    esac
}

sectors=$(blockdev --getsz /dev/vdb)
mkdir -p /mnt
done_entries=0
while read -r entries; do
    log_replay apply /dev/vda /dev/vdb "$done_entries" "$entries" || {
        say "error: the log cannot be played back"
        finish
    }
    done_entries=$entries
    # A snapshot takes the recovery's writes, so that the next cut starts
    # from the disk as the log left it.
    dmsetup create cut --table "0 $sectors snapshot /dev/vdb /dev/ram0 N 8" || {
        say "error: no snapshot"
        finish
    }
    book=unmountable left=-
    if mount -t "$fs" /dev/mapper/cut /mnt 2>/tmp/mount.txt; then
        if [ ! -e /mnt/book/PELKORA.PL9 ]; then
            book=missing
        elif cmp -s /mnt/book/PELKORA.PL9 /old.pl9 2>/dev/null; then
            book=old
        elif cmp -s /mnt/book/PELKORA.PL9 /new.pl9 2>/dev/null; then
            book=new
        elif cat /mnt/book/PELKORA.PL9 >/dev/null 2>&1; then
            book=other
        else
            book=unreadable
        fi
        left=""
        for name in /mnt/book/* /mnt/book/.[!.]*; do
            name=${name##*/}
            case $name in PELKORA.PL9 | '*' | '.[!.]*') ;; *) left="$left $name" ;; esac
        done
        umount /mnt
    else
        sed 's/^/powercut: mount says /' /tmp/mount.txt
    fi
    # FAT has no journal: a cut while a file grows leaves its allocation
    # half written, which fsck.fat would mend by cutting that file, and the
    # dirty bit that the mount set. That is "repairs" while nothing it finds
    # names PELKORA.PL9 itself.
    if check /dev/mapper/cut >/tmp/check.txt 2>&1; then
        checked=clean
    elif [ "$fs" = vfat ] && ! grep -qiE '/BOOK/PELKORA\.PL9($|[^-])' /tmp/check.txt; then
        checked=repairs
    else
        checked=faults
    fi
    # fsck.fat's words about the code page it falls back on are no finding.
    grep -v -e 'codepage 850' -e 'CP850 conversion' /tmp/check.txt >/tmp/findings.txt
    dmsetup remove cut
    say "cut $entries book $book fsck $checked left ${left:-none}"
    [ "$checked" = clean ] || head -n 12 /tmp/findings.txt | sed 's/^/powercut: fsck says /'
done </plan
say "replayed"
finish
