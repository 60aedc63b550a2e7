#!/bin/sh
# Power cuts on DOS: MORVATEL.COM replaces a PELKORA.PL9 on a FAT16 hard disk
# on a FreeDOS kernel in qemu-system-i386, and the machine is killed at a
# moment picked from a seed, during the run or soon after it; the disk's
# writes are throttled, so that the run lasts seconds. Then the machine boots
# again on the same disk and runs MORVATEL.COM once more, in that folder, on
# another book, declining the question ("the next run"). The disk is judged
# from the image with mtools and fsck.fat -n: PELKORA.PL9 must be the old
# book or the new one, byte for byte, and nothing else of the program's may
# be left in the folder. What stood there before the next run is counted
# too.
#
#   run_dos.sh [--cuts N] [--seed S] FREEDOS-FLOPPY MORVATEL.COM PROBE.COM \
#       HOST-MORVATEL SOURCE-DIR WORK-DIR
#
# N cuts (24 by default), half of them at random over the whole run and a
# little after it, half over its last third and a little after it, where
# the old file gives way to the new one. The floppy is only read. Set
# MORVATEL_POWERCUT_KEEP=1 to keep the work folder.
set -eu

cuts=24
seed=1
while [ $# -gt 0 ]; do
    case $1 in
    --cuts) cuts=$2 && shift 2 ;;
    --seed) seed=$2 && shift 2 ;;
    *) break ;;
    esac
done
[ $# -eq 6 ] || {
    echo "usage: run_dos.sh [--cuts N] [--seed S] FREEDOS-FLOPPY MORVATEL.COM PROBE.COM HOST-MORVATEL SOURCE-DIR WORK-DIR" >&2
    exit 2
}
floppy=$1
[ -f "$floppy" ] || {
    echo "no FreeDOS boot floppy image at $floppy" >&2
    exit 1
}
floppy=$(realpath "$floppy")
com=$(realpath "$2")
probe=$(realpath "$3")
host=$(realpath "$4")
source_dir=$(realpath "$5")
mkdir -p "$6"
run=$(realpath "$6")/dos
PATH=$PATH:/usr/sbin:/sbin
export MTOOLS_SKIP_CHECK=1
started=$(date +%s)

# shellcheck source=../../src/testing/checks.sh
. "$source_dir/src/testing/checks.sh"

rm -rf "$run"
mkdir -p "$run"
machine=""
cleanup() {
    [ -z "$machine" ] || kill -9 "$machine" 2>/dev/null || true
    if [ "${MORVATEL_POWERCUT_KEEP:-}" = 1 ]; then
        echo "kept: $run"
    else
        rm -rf "$run"
    fi
}
trap cleanup EXIT

# --- The books ---------------------------------------------------------------

# The new book, about 90 KB, the old one it replaces, and the next run's.
awk 'BEGIN { for (i = 0; i < 2000; i++) printf "New_entry_%04d=%s %04d\r\n", i, "new value of the book", i }' \
    >"$run/NEW.TXT"
awk 'BEGIN { for (i = 0; i < 400; i++) printf "Old_entry_%04d=%s %04d\r\n", i, "old value", i }' \
    >"$run/OLD.TXT"
printf 'Next=run\r\n' >"$run/OTHER.TXT"
mkdir -p "$run/host"
for book in OLD NEW OTHER; do
    (cd "$run/host" && "$host" "../$book.TXT" </dev/null >/dev/null && mv PELKORA.PL9 "../$book.PL9")
done
printf y >"$run/Y.TXT"
printf n >"$run/N.TXT"

# --- The disk and the floppies -------------------------------------------------

# shellcheck source=../../src/ports/dos/tests/disk.sh
. "$source_dir/src/ports/dos/tests/disk.sh"

# A hard disk of 16 cylinders (8 MB) with one FAT16 partition, which the
# BIOS sees as C:, as the FreeDOS end-to-end tests make it.
make_disk "$run/start.img" 16 0x04 -F 16 -s 2
start=$run/start.img@@$PARTITION_OFFSET
mcopy -i "$start" "$com" ::MORVATEL.COM
mcopy -i "$start" "$probe" ::PROBE.COM
for file in NEW.TXT OTHER.TXT Y.TXT N.TXT; do
    mcopy -i "$start" "$run/$file" "::$file"
done
mmd -i "$start" ::BOOK
mcopy -i "$start" "$run/OLD.PL9" ::BOOK/PELKORA.PL9

# A copy of the boot floppy whose AUTOEXEC.BAT runs LINES (CR LF added).
floppy_with() {
    image=$1
    shift
    cp "$floppy" "$image"
    chmod u+w "$image"
    printf '%s\r\n' '@ECHO OFF' 'C:' 'CD \BOOK' "$@" 'C:\PROBE.COM E 1' >"$run/AUTOEXEC.BAT"
    mcopy -o -i "$image" "$run/AUTOEXEC.BAT" ::AUTOEXEC.BAT
}
floppy_with "$run/run.img" 'C:\PROBE.COM M run' \
    'C:\MORVATEL.COM C:\NEW.TXT <C:\Y.TXT >C:\OUT.TXT' 'C:\PROBE.COM M ended'
floppy_with "$run/next.img" 'C:\PROBE.COM M next' \
    'C:\MORVATEL.COM C:\OTHER.TXT <C:\N.TXT >C:\NEXT.TXT' 'C:\PROBE.COM M nextended'

# Starts the machine on the floppy FLOPPY and the disk DISK, its notes going
# to MARKS; the disk's writes throttled to THROTTLE bytes a second (0: not).
# Each write reaches the image before the guest is told it is done
# (writethrough), so that killing the machine is a cut after that write.
start_machine() {
    limit=""
    [ "$4" = 0 ] || limit=",throttling.bps-write=$4"
    : >"$3"
    qemu-system-i386 -accel tcg -machine pc -m 16 -nodefaults -vga std -display none -no-reboot \
        -drive "file=$1,format=raw,if=floppy,index=0,readonly=on" \
        -drive "file=$2,format=raw,if=ide,index=0,cache=writethrough$limit" \
        -boot a -debugcon "file:$3" -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
        </dev/null >"$3.qemu" 2>&1 &
    machine=$!
}

# Waits until the note NAME is in MARKS; false when the machine has ended
# or 60 seconds have passed first.
wait_mark() {
    deadline=$(($(date +%s) + 60))
    while ! grep -qx "$2" "$1" 2>/dev/null; do
        kill -0 "$machine" 2>/dev/null && [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.01
    done
}

# Waits for the machine to end by itself (at most 60 seconds).
wait_machine() {
    waited=0
    while kill -0 "$machine" 2>/dev/null; do
        if [ "$waited" -ge 6000 ]; then
            kill -9 "$machine" 2>/dev/null || true
            wait "$machine" 2>/dev/null || true
            machine=""
            return 1
        fi
        sleep 0.01
        waited=$((waited + 1))
    done
    wait "$machine" 2>/dev/null || true
    machine=""
}

# What the disk DISK holds in BOOK: "BOOK LEFT...", BOOK being old, new,
# other (the next run's own), missing or unreadable, LEFT the other names.
look() {
    drive=$1@@$PARTITION_OFFSET
    rm -f "$run/got"
    if ! mdir -i "$drive" -b ::BOOK/PELKORA.PL9 >/dev/null 2>&1; then
        book=missing
    elif ! mcopy -n -i "$drive" ::BOOK/PELKORA.PL9 "$run/got" 2>/dev/null; then
        book=unreadable
    elif cmp -s "$run/got" "$run/OLD.PL9"; then
        book=old
    elif cmp -s "$run/got" "$run/NEW.PL9"; then
        book=new
    elif cmp -s "$run/got" "$run/OTHER.PL9"; then
        book=other
    else
        book="damaged($(wc -c <"$run/got")B)"
    fi
    left=$(mdir -i "$drive" -b ::BOOK 2>/dev/null | sed 's|.*/||' | grep -vx 'PELKORA.PL9' |
        while read -r name; do
            size=$(mdir -i "$drive" ::BOOK/"$name" 2>/dev/null | awk 'NR > 3 && $3 ~ /^[0-9]+$/ { print $3; exit }')
            printf '%s(%sB) ' "$name" "${size:-?}"
        done)
    echo "$book $left"
}

# fsck.fat -n on the partition of DISK: clean, repairs (findings that do not
# name PELKORA.PL9: the half-written allocation of a file cut while it grew)
# or faults; its findings in DISK.fsck.
check() {
    dd if="$1" of="$run/part.img" bs=512 skip="$first" count="$count" 2>/dev/null
    if fsck.fat -n "$run/part.img" >"$1.fsck" 2>&1; then
        echo clean
    elif grep -qiE '/BOOK/PELKORA\.PL9($|[^-])' "$1.fsck"; then
        echo faults
    else
        echo repairs
    fi
    rm -f "$run/part.img"
}

# --- A run without a cut: how long it takes ------------------------------------

throttle=32768
cp "$run/start.img" "$run/whole.img"
start_machine "$run/run.img" "$run/whole.img" "$run/whole.marks" "$throttle"
wait_mark "$run/whole.marks" run || {
    fail "the machine did not come to the run"
    summary
    exit 1
}
t0=$(date +%s%N)
wait_mark "$run/whole.marks" ended || {
    fail "the run did not end"
    summary
    exit 1
}
t1=$(date +%s%N)
wait_machine || true
length=$(((t1 - t0) / 1000000))
# shellcheck disable=SC2046 # the words of look's line
set -- $(look "$run/whole.img")
if [ "$1" = new ] && [ $# -eq 1 ]; then
    pass "a run without a cut replaced the book in $length ms, nothing left beside it"
else
    fail "a run without a cut left PELKORA.PL9 $1, and beside it: ${2:-nothing}"
fi

# --- The cuts ---------------------------------------------------------------------

# The moments, in milliseconds after the run's start: half over the whole
# run and a quarter of its length after it, half over its last third and
# that quarter.
awk -v cuts="$cuts" -v seed="$seed" -v span="$length" 'BEGIN {
    srand(seed)
    for (i = 0; i < cuts; i++) {
        from = (i % 2 == 0) ? 0 : span * 2 / 3
        printf "%d\n", from + rand() * (span * 1.25 - from)
    }
}' >"$run/moments"

i=0
before_missing=0
before_left=0
faults=0
old=0
new=0
repairs=0
while read -r moment <&5; do
    i=$((i + 1))
    disk=$run/cut$i.img
    cp "$run/start.img" "$disk"
    start_machine "$run/run.img" "$disk" "$run/cut$i.marks" "$throttle"
    if ! wait_mark "$run/cut$i.marks" run; then
        fail "cut $i: the machine did not come to the run"
        continue
    fi
    sleep "$(awk -v ms="$moment" 'BEGIN { printf "%.3f", ms / 1000 }')"
    kill -9 "$machine" 2>/dev/null || true
    wait "$machine" 2>/dev/null || true
    machine=""
    ended=before
    grep -qx ended "$run/cut$i.marks" && ended=after
    # shellcheck disable=SC2046 # the words of look's line
    set -- $(look "$disk")
    cut_book=$1
    shift
    cut_left="$*"
    [ "$cut_book" != missing ] || before_missing=$((before_missing + 1))
    [ -z "$cut_left" ] || before_left=$((before_left + 1))

    start_machine "$run/next.img" "$disk" "$run/next$i.marks" 0
    if ! wait_machine || ! grep -qx nextended "$run/next$i.marks"; then
        fail "cut $i at $moment ms: the next run did not end"
        continue
    fi
    # shellcheck disable=SC2046
    set -- $(look "$disk")
    book=$1
    shift
    checked=$(check "$disk")
    line="cut $i at $moment ms ($ended the run's end): PELKORA.PL9 $cut_book${cut_left:+, beside it $cut_left}; after the next run $book${*:+, beside it $*}; fsck $checked"
    case $book in old) old=$((old + 1)) ;; new) new=$((new + 1)) ;; esac
    [ "$checked" != repairs ] || repairs=$((repairs + 1))
    if { [ "$book" = old ] || [ "$book" = new ]; } && [ $# -eq 0 ] && [ "$checked" != faults ]; then
        echo "       $line"
    else
        faults=$((faults + 1))
        echo "FAULT  $line"
        sed 's/^/         fsck says /' "$disk.fsck" | head -n 8
    fi
    rm -f "$disk"
done 5<"$run/moments"

echo "DOS: $i cuts: $old old whole, $new new whole after the next run, $faults faults; before the next run PELKORA.PL9 was missing after $before_missing and other files stood beside it after $before_left; fsck would repair other files after $repairs"
if [ "$faults" -eq 0 ]; then
    pass "DOS: every cut left PELKORA.PL9 old or new, whole, after the next run, and nothing beside it"
else
    fail "DOS: $faults cuts left PELKORA.PL9 neither old nor new after the next run, or files beside it"
fi
echo "power-cut test on DOS: $(($(date +%s) - started)) s"
summary
