#!/bin/sh
# Power cuts on Linux: morvatel replaces a PELKORA.PL9 on ext4, xfs, btrfs
# and vfat in a virtual machine (Debian's own kernel under qemu-system-x86_64,
# software emulation, a busybox initramfs), and the disk is judged as a power
# cut at each of many moments would have left it.
#
# One boot records the run: every write that reaches the disk is logged
# through the kernel's log-writes target, with marks where the run starts
# and ends. A second boot plays the log back onto a copy of the disk as it
# was: the first N writes, for each cut N of the plan, are the disk after a
# cut right then. It mounts each such disk through a snapshot (the file
# system's own recovery runs), reads PELKORA.PL9, counts what else is in
# its folder and runs the file system's checker. A cut passes when
# PELKORA.PL9 is the old book or the new one, byte for byte, the new one
# from the moment the program has ended, and the checker finds nothing (on
# vfat, nothing about PELKORA.PL9: see guest_init.sh).
#
#   run_linux.sh [--cuts N|all] [--seed S] [--fs "ext4 xfs btrfs vfat"]
#                SOURCE-DIR WORK-DIR CXX CORE-SOURCES...
#
# The cuts of a file system are every flush and forced write of the run
# (and the write just before each), the marks, and N more picked at random
# from the run with the seed S (by default 24, and 1); "all" takes every
# entry of the log once. The kernel package is downloaded into WORK-DIR once
# and unpacked there, never installed. Set MORVATEL_POWERCUT_KEEP=1 to keep
# the disks and logs afterwards.
set -eu

cuts=24
seed=1
filesystems="ext4 xfs btrfs vfat"
while [ $# -gt 0 ]; do
    case $1 in
    --cuts) cuts=$2 && shift 2 ;;
    --seed) seed=$2 && shift 2 ;;
    --fs) filesystems=$2 && shift 2 ;;
    *) break ;;
    esac
done
[ $# -ge 4 ] || {
    echo "usage: run_linux.sh [--cuts N|all] [--seed S] [--fs LIST] SOURCE-DIR WORK-DIR CXX CORE-SOURCES..." >&2
    exit 2
}
source_dir=$(realpath "$1")
mkdir -p "$2"
work=$(realpath "$2")
cxx=$3
shift 3
here=$source_dir/tests/powercut
PATH=$PATH:/usr/sbin:/sbin
started=$(date +%s)

# shellcheck source=../../src/testing/checks.sh
. "$source_dir/src/testing/checks.sh"

run=$work/linux
rm -rf "$run"
mkdir -p "$run"
pids=""
cleanup() {
    for pid in $pids; do
        kill "$pid" 2>/dev/null || true
    done
    if [ "${MORVATEL_POWERCUT_KEEP:-}" = 1 ]; then
        echo "kept: $run"
    else
        rm -rf "$run"
    fi
}
trap cleanup EXIT

# --- The guest's kernel and programs ------------------------------------------

# Debian's kernel package, downloaded (not installed) and unpacked once.
kernel_dir=$work/kernel
if [ ! -f "$kernel_dir/ready" ]; then
    rm -rf "$kernel_dir"
    mkdir -p "$kernel_dir/deb"
    # The package that linux-image-amd64 stands for now; package lists
    # that are old may name one the archive no longer has, and are
    # refreshed once then (as root; else the test says what to run).
    download() {
        package=$(apt-cache depends linux-image-amd64 2>/dev/null |
            awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
        [ -n "$package" ] &&
            (cd "$kernel_dir/deb" && apt-get download "$package") >"$work/download.log" 2>&1
    }
    if ! download; then
        if [ "$(id -u)" -ne 0 ]; then
            cat "$work/download.log" >&2
            echo "cannot download linux-image-amd64's kernel: run apt-get update as root" >&2
            exit 1
        fi
        apt-get -q update >"$work/update.log" 2>&1 || true
        download || {
            cat "$work/download.log" >&2
            echo "cannot download linux-image-amd64's kernel (apt-get download)" >&2
            exit 1
        }
    fi
    dpkg-deb -x "$kernel_dir"/deb/*.deb "$kernel_dir/root"
    rm -rf "$kernel_dir/deb"
    touch "$kernel_dir/ready"
fi
vmlinuz=$(ls "$kernel_dir"/root/boot/vmlinuz-*)
release=${vmlinuz##*/vmlinuz-}
modules=$kernel_dir/root/lib/modules/$release
[ -f "$modules/modules.dep" ] || depmod -b "$kernel_dir/root" "$release"

# The programs, built statically from the same sources: the guest has no C
# library of its own.
flags="-std=c++20 -O2 -static -fno-exceptions -fno-rtti -D_FILE_OFFSET_BITS=64 -Wall -Wextra -Werror"
# shellcheck disable=SC2086 # the flags and the sources are words
$cxx $flags -I"$source_dir/src" -o "$run/morvatel" "$@" \
    "$source_dir/src/ports/posix/main.cc" "$source_dir/src/ports/posix/platform_posix.cc"
# shellcheck disable=SC2086
$cxx $flags -o "$run/log_replay" "$here/log_replay.cc"

# --- The address books --------------------------------------------------------

# The new book, about 5 MB, and the old one it replaces, about 1 MB; every
# line differs between them.
awk 'BEGIN { for (i = 0; i < 100000; i++) printf "New_entry_%06d=%s %06d\r\n", i, "new value of the book", i }' \
    >"$run/new.txt"
awk 'BEGIN { for (i = 0; i < 20000; i++) printf "Old_entry_%06d=%s %06d\r\n", i, "old value", i }' \
    >"$run/old.txt"
mkdir -p "$run/books"
(cd "$run/books" && "$run/morvatel" ../old.txt >/dev/null && mv PELKORA.PL9 ../old.pl9 &&
    "$run/morvatel" ../new.txt >/dev/null && mv PELKORA.PL9 ../new.pl9)

# --- The initramfs -------------------------------------------------------------

# The guest has no C library: its busybox must be the static one.
if ldd /bin/busybox >/dev/null 2>&1; then
    echo "/bin/busybox is linked dynamically: the guest needs busybox-static (Debian package busybox-static)" >&2
    exit 1
fi
root=$run/root
mkdir -p "$root/bin" "$root/proc" "$root/sys" "$root/dev" "$root/tmp" "$root/modules"
cp /bin/busybox "$root/bin/busybox"
"$root/bin/busybox" --install -s "$root/bin"
# busybox --install links with absolute names; the guest's are under /bin.
for link in "$root"/bin/*; do
    [ -L "$link" ] && ln -sf busybox "$link"
done
ln -s bin "$root/sbin"
cp "$here/guest_init.sh" "$root/init"
chmod 755 "$root/init"
cp "$run/morvatel" "$run/log_replay" "$root/bin/"
cp "$run/new.txt" "$run/old.pl9" "$run/new.pl9" "$root/"

# A program of the host with the libraries that it loads, at the same paths.
add_program() {
    program=$(command -v "$1")
    cp "$program" "$root/bin/"
    ldd "$program" | awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^\//) print $i }' |
        while read -r library; do
            mkdir -p "$root$(dirname "$library")"
            cp -L "$library" "$root$library"
        done
}
for program in dmsetup e2fsck xfs_repair btrfs fsck.fat; do
    add_program "$program"
done
[ -e "$root/lib64" ] || ln -s lib "$root/lib64"

# The modules, each after those it needs (modules.dep), with brd's RAM disk
# for the snapshots.
wanted="virtio_pci virtio_blk dm-mod dm-log-writes dm-snapshot brd crc32c_generic crc32c-intel
    libcrc32c ext4 xfs btrfs nls_cp437 nls_ascii fat vfat"
for module in $wanted; do
    echo "$module"
done | awk -v dep="$modules/modules.dep" '
    BEGIN {
        while ((getline line < dep) > 0) {
            split(line, part, ":")
            path = part[1]
            name = path
            sub(/.*\//, "", name)
            sub(/\.ko.*/, "", name)
            gsub(/_/, "-", name)
            file[name] = path
            needs[path] = part[2]
        }
    }
    function visit(path,    n, list, i) {
        if (path in seen) return
        seen[path] = 1
        n = split(needs[path], list, " ")
        for (i = n; i >= 1; i--) visit(list[i])
        print path
    }
    {
        name = $1
        gsub(/_/, "-", name)
        if (!(name in file)) { print "no module " $1 > "/dev/stderr"; exit 1 }
        visit(file[name])
    }' >"$run/modules.order"
while read -r path; do
    mkdir -p "$root/modules/$(dirname "$path")"
    cp "$modules/$path" "$root/modules/$path"
    case $path in
    */brd.ko) echo "$path rd_nr=1 rd_size=262144" ;;
    *) echo "$path" ;;
    esac
done <"$run/modules.order" >"$root/modules/order"
(cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null) >"$run/base.cpio"

# Boots the guest with the initramfs INITRD and the kernel's argument
# powercut=WHAT, the disks DISK... as /dev/vda, vdb, ...; its console goes
# to CONSOLE. The disks' writes are cached on the host: what reaches the
# guest's disk is judged from the log, not from the host's files.
boot() {
    initrd=$1 what=$2 console=$3
    shift 3
    drives=""
    for disk in "$@"; do
        drives="$drives -drive file=$disk,format=raw,if=virtio,cache=unsafe"
    done
    # shellcheck disable=SC2086 # the drives are words
    timeout 900 qemu-system-x86_64 -accel tcg -machine pc -cpu max -smp 2 -m 1536 \
        -nodefaults -display none -no-reboot -serial "file:$console.raw" \
        -kernel "$vmlinuz" -initrd "$initrd" \
        -append "console=ttyS0 panic=-1 loglevel=4 rdinit=/init powercut=$what" \
        $drives >"$console.qemu" 2>&1 || {
        echo "the machine failed or took too long ($what):"
        tail -n 20 "$console.raw" "$console.qemu"
        return 1
    }
    tr -d '\r' <"$console.raw" >"$console"
}

# --- Each file system ------------------------------------------------------------

size_of() {
    case $1 in
    ext4) echo 64 ;;
    xfs) echo 300 ;;
    btrfs) echo 128 ;;
    vfat) echo 48 ;;
    esac
}

# The disk with the old book on it, made on the host without mounting it.
make_disk() {
    fs=$1 image=$2
    rm -f "$image"
    truncate -s "$(size_of "$fs")M" "$image"
    mkdir -p "$run/tree/book"
    cp "$run/old.pl9" "$run/tree/book/PELKORA.PL9"
    case $fs in
    ext4) mkfs.ext4 -q -d "$run/tree" "$image" ;;
    xfs)
        # A prototype file: the root, book/ and its one file.
        printf '/dev/null\n0 0\nd--755 0 0\nbook d--755 0 0\nPELKORA.PL9 ---644 0 0 %s\n$\n$\n' \
            "$run/old.pl9" >"$run/proto"
        mkfs.xfs -q -f -p "$run/proto" "$image"
        ;;
    btrfs) mkfs.btrfs -q --rootdir "$run/tree" "$image" >/dev/null ;;
    vfat)
        mkfs.fat -F 32 "$image" >/dev/null
        MTOOLS_SKIP_CHECK=1 mmd -i "$image" ::book
        MTOOLS_SKIP_CHECK=1 mcopy -i "$image" "$run/old.pl9" ::book/PELKORA.PL9
        ;;
    esac
}

# The cuts for a log: a list of entry counts, one a line, in increasing order.
plan() {
    listing=$1
    awk -v cuts="$cuts" -v seed="$seed" '
        { kind[$1] = $2; if ($2 == "mark") mark[$3] = $1; last = $1 }
        END {
            first = mark["run"] - 1
            end = mark["unmounted"]
            if (cuts == "all") {
                for (n = 0; n <= last; n++) take[n] = 1
            } else {
                take[first] = 1
                for (n = first; n <= end; n++) {
                    if (kind[n] == "flush" || kind[n] == "fua" || kind[n] == "mark") {
                        take[n] = 1
                        take[n - 1] = 1
                    }
                }
                srand(seed)
                for (i = 0; i < cuts; i++) take[first + int(rand() * (end - first + 1))] = 1
            }
            for (n in take) if (n + 0 >= 0 && n + 0 <= last) print n
        }' "$listing" | sort -n
}

for fs in $filesystems; do
    echo "--- $fs"
    disk=$run/$fs.img
    make_disk "$fs" "$disk"
    cp --sparse=always "$disk" "$run/$fs.start.img"
    log=$run/$fs.log
    rm -f "$log"
    truncate -s 512M "$log"
    boot "$run/base.cpio" "record:$fs" "$run/$fs.record.txt" "$disk" "$log" || {
        fail "$fs: the recording boot"
        continue
    }
    console=$run/$fs.record.txt
    if ! grep -q '^powercut: recorded' "$console"; then
        fail "$fs: the run was not recorded"
        grep '^powercut:' "$console" || tail -n 20 "$console"
        continue
    fi
    if grep -qx 'powercut: status 0' "$console" &&
        grep -q '^powercut: output /new.txt file converted to PELKORA.PL9 (address book file) successfully!' "$console"; then
        pass "$fs: morvatel replaced the book, status 0"
    else
        fail "$fs: morvatel did not end as it should"
        grep '^powercut:' "$console"
        continue
    fi
    "$run/log_replay" list "$log" >"$run/$fs.entries"
    ended=$(awk '$2 == "mark" && $3 == "ended" { print $1 }' "$run/$fs.entries")
    for mark in run ended unmounted; do
        grep -q "^[0-9]* mark $mark\$" "$run/$fs.entries" || {
            fail "$fs: the log has no mark \"$mark\""
            continue 2
        }
    done
    plan "$run/$fs.entries" >"$run/$fs.plan"
    echo "$fs: $(wc -l <"$run/$fs.entries") entries in the log, $(grep -c ' flush\| fua' "$run/$fs.entries") flushes and forced writes; $(wc -l <"$run/$fs.plan") cuts"

    # The replay: the plan in an initramfs of its own after the base one.
    mkdir -p "$run/plan.$fs"
    cp "$run/$fs.plan" "$run/plan.$fs/plan"
    (cd "$run/plan.$fs" && echo plan | busybox cpio -o -H newc 2>/dev/null) >"$run/plan.$fs.cpio"
    cat "$run/base.cpio" "$run/plan.$fs.cpio" >"$run/$fs.replay.cpio"
    cp --sparse=always "$run/$fs.start.img" "$run/$fs.cut.img"
    boot "$run/$fs.replay.cpio" "replay:$fs" "$run/$fs.replay.txt" "$log" "$run/$fs.cut.img" || {
        fail "$fs: the replaying boot"
        continue
    }
    console=$run/$fs.replay.txt
    grep -q '^powercut: replayed' "$console" || {
        fail "$fs: the replay did not finish"
        grep '^powercut:' "$console" | tail -n 20
        continue
    }
    # Each cut's line: "powercut: cut N book B fsck F left NAMES"
    awk -v fs="$fs" -v ended="$ended" '
        /^powercut: cut / {
            n = $3; book = $5; checked = $7
            left = ""
            for (i = 9; i <= NF; i++) if ($i != "none") left = left " " $i
            whole = (book == "old" || book == "new")
            durable = (n < ended || book == "new")
            sound = (checked == "clean" || (fs == "vfat" && checked == "repairs"))
            verdict = (whole && durable && sound) ? "ok" : "FAULT"
            printf "%s %s %d %s %s %s\n", verdict, fs, n, book, checked, left
            next
        }
        /^powercut: (fsck|mount) says / { print "say " $0 }' "$console" >"$run/$fs.results"
    old=$(awk '$1 != "say" && $4 == "old"' "$run/$fs.results" | wc -l)
    new=$(awk '$1 != "say" && $4 == "new"' "$run/$fs.results" | wc -l)
    faults=$(awk '$1 == "FAULT"' "$run/$fs.results" | wc -l)
    total=$(awk '$1 != "say"' "$run/$fs.results" | wc -l)
    leftover=$(awk '$1 != "say" && NF > 5' "$run/$fs.results" | wc -l)
    repairs=$(awk '$1 != "say" && $5 == "repairs"' "$run/$fs.results" | wc -l)
    echo "$fs: $total cuts: $old old whole, $new new whole, $faults faults; $leftover left other files in the folder; fsck would repair other files after $repairs"
    if [ "$total" -ne "$(wc -l <"$run/$fs.plan")" ]; then
        fail "$fs: $total of $(wc -l <"$run/$fs.plan") cuts judged"
    elif [ "$faults" -eq 0 ]; then
        pass "$fs: every cut left PELKORA.PL9 old or new, whole (new once the program had ended), and a clean file system"
    else
        fail "$fs: $faults cuts left PELKORA.PL9 neither old nor new, or the file system with faults"
        awk -v ended="$ended" '$1 == "FAULT" {
                printf "       cut %d (%s the end of the run): PELKORA.PL9 %s, fsck %s%s",
                    $3, ($3 < ended ? "before" : "after"), $4, $5, (NF > 5 ? ", left:" : "")
                for (i = 6; i <= NF; i++) printf " %s", $i
                printf "\n"
                show = 1
                next
            }
            $1 == "say" && show { sub(/^say powercut: /, "         "); print; next }
            { show = 0 }' "$run/$fs.results" | head -n 60
    fi
    # What was left in the folder besides PELKORA.PL9, by name.
    awk '$1 != "say" { for (i = 6; i <= NF; i++) count[$i]++ }
        END { for (name in count) printf "%s: left %s after %d cuts\n", fs, name, count[name] }' \
        fs="$fs" "$run/$fs.results"
    rm -f "$disk" "$run/$fs.cut.img"
done

echo "power-cut test on Linux: $(($(date +%s) - started)) s"
summary
