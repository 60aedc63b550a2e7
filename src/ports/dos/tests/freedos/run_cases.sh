#!/bin/sh
# The DOS programs on a DOS kernel: one boot of a FreeDOS floppy in a
# headless virtual machine runs every case from the floppy's AUTOEXEC.BAT,
# on a FAT hard disk (C:) that holds the program and the cases, and on a
# nearly full one (D:). Keys are typed at the machine's keyboard while the
# batch waits; the results are read back from the disks afterwards. As in
# dosbox, the expected bytes come from the host build run on the same input,
# with the console's line ends as CR LF.
#
# Besides the program's own results, the run pins what this kernel does
# where dosbox does otherwise: creating over a read-only file or a folder
# fails with error 5 in the kernel itself, a write the disk cannot take ends
# with the carry clear and fewer bytes (or none) written, and the grey
# cursor-up key comes from INT 21h 07h as 0, then 48h. Only here do Ctrl-C
# and Ctrl-Break reach a program (DOSBox never calls INT 23h), and only here
# has the console a raw mode.
#
#   run_cases.sh FREEDOS-FLOPPY MORVATEL.COM PL9TEXT.COM TESTAID.COM PROBE.COM \
#       PLATTEST.COM host-morvatel host-pl9text example-book
#
# The floppy image is only read: the run boots a copy. Set MORVATEL_DOS_KEEP=1
# to keep the work folder for a look afterwards.
set -eu

floppy=$1
[ -f "$floppy" ] || { echo "no FreeDOS boot floppy image at $floppy" >&2; exit 1; }
floppy=$(realpath "$floppy")
com=$(realpath "$2")
text_com=$(realpath "$3")
testaid=$(realpath "$4")
probe=$(realpath "$5")
plattest=$(realpath "$6")
host=$(realpath "$7")
text_host=$(realpath "$8")
example=$(realpath "$9")
PATH=$PATH:/usr/sbin:/sbin  # mkfs.fat

work=$(mktemp -d "${TMPDIR:-/tmp}/morvatel-freedos-XXXXXX")
pids=""
cleanup() {
    for pid in $pids; do
        kill "$pid" 2>/dev/null || true
    done
    if [ "${MORVATEL_DOS_KEEP:-}" = 1 ]; then
        echo "work folder: $work"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
c=$work/c             # what goes onto drive C:
h=$work/host          # the host build's runs
x=$work/expect        # expected console output, CR LF
mkdir -p "$c" "$h" "$x"
cp "$com" "$c/MORVATEL.COM"
cp "$text_com" "$c/PL9TEXT.COM"
cp "$testaid" "$c/TESTAID.COM"
cp "$probe" "$c/PROBE.COM"
cp "$plattest" "$c/PLATTEST.COM"
export MTOOLS_SKIP_CHECK=1

# The PELKORA.PL9 already there: longer than what replaces it, so that a
# file not cut shows.
i=0
while [ $i -lt 40 ]; do
    printf 'old address book %02d, must stay as it is\r\n' $i
    i=$((i + 1))
done >"$work/old"
prompt=$(printf '\r\nPELKORA.PL9 already exists, overwrite?\r\n Y to continue ')

# --- Building the batch file and the host's expectations --------------------

bat=$work/AUTOEXEC.BAT
printf '@ECHO OFF\r\nC:\r\n' >"$bat"
# shellcheck source=../../../../testing/checks.sh
. "$(dirname "$0")/../../../../testing/checks.sh"
# shellcheck source=../cases.sh
. "$(dirname "$0")/../cases.sh"

# Tells the host that the batch has come to step NAME: it types that step's
# keys then.
dos_mark() {
    dos "C:\\PROBE.COM M $1"
}

# --- The cases ---------------------------------------------------------------

# Plain conversions: the example address book, and lines of every length
# from 0 to 300 bytes, which meet the ends of the input and output buffers
# at every offset.
new_case EXAMPLE
put EXAMPLE IN.TXT <"$example"
new_case SWEEP
sweep_lines 1 | put SWEEP IN.TXT
for name in EXAMPLE SWEEP; do
    dos "CD \\$name"
    dos 'C:\MORVATEL.COM IN.TXT >OUT.TXT'
    dos_status "$name"
    host_run "$name" "$name" /dev/null IN.TXT
done

# PL9TEXT.COM's table (cases.sh).
text_cases

# PL9TEXT.COM with its text on the console, which it puts into raw mode: a
# tab and a Ctrl-Z show as the characters they are, the messages follow
# the text, and the console's mode is back afterwards.
new_case TSCREEN
book '\000A\n1\n\n' '\000T\nA\tB\032C\n\n' | put TSCREEN PELKORA.PL9
dos 'CD \TSCREEN'
dos 'C:\PROBE.COM D >MODE1.TXT'
dos 'CLS'
dos 'C:\PL9TEXT.COM'
dos_status TSCREEN
dos 'C:\TESTAID.COM S SCREEN.TXT'
dos 'C:\PROBE.COM D >MODE2.TXT'
printf 'A=1\nT=A\tB\032C\n\nPELKORA.PL9 converted to text successfully!\nEntries written: 2\n' \
    >"$x/TSCREEN.screen"

# Input that cannot be opened: no such file, no such folder. The existing
# PELKORA.PL9 stays as it is, and nothing is asked.
new_case MISSING
put MISSING PELKORA.PL9 <"$work/old"
dos 'CD \MISSING'
dos 'C:\MORVATEL.COM NOPE.TXT >OUT1.TXT'
dos_status MISSING1
dos 'C:\MORVATEL.COM NODIR\X.TXT >OUT2.TXT'
dos_status MISSING2
host_run MISSING1 MISSING /dev/null NOPE.TXT
host_run MISSING2 MISSING /dev/null 'NODIR\X.TXT'

# The question, answered with keys typed at the keyboard while the program
# waits: y replaces the file, and its echo goes to the screen at the cursor,
# not into the redirected output; n declines; the grey cursor-up key is one
# key with no code, declined, and its scan code is not left behind for the
# next program, which reads the x typed after it.
keyed=""
for answer in KEYY:y KEYN:n KEYUP:up,x; do
    name=${answer%%:*} keys=${answer#*:}
    keyed="$keyed $name:$keys"
    new_case "$name"
    put "$name" IN.TXT <"$example"
    put "$name" PELKORA.PL9 <"$work/old"
    dos "CD \\$name"
    dos 'CLS'
    dos_mark "$name"
    dos 'C:\MORVATEL.COM IN.TXT >OUT.TXT'
    dos_status "$name"
    [ "$name" != KEYUP ] || dos 'C:\TESTAID.COM G >NEXT.TXT'
    dos 'C:\TESTAID.COM S SCREEN.TXT'
done
printf y >"$work/y"
printf n >"$work/n"
printf '\000' >"$work/none"
host_run KEYY KEYY "$work/y" IN.TXT
host_run KEYN KEYN "$work/n" IN.TXT
host_run KEYUP KEYUP "$work/none" IN.TXT
printf 'y\n' >"$x/KEYY.screen"
printf 'n\n' >"$x/KEYN.screen"
: >"$x/KEYUP.screen"

# The question answered from redirected input: y from a file replaces a
# hidden system PELKORA.PL9 with a new file that is hidden and system in its
# turn; the NUL device is an end of input and declines.
for answer in HIDDEN:Y.TXT ANSNUL:NUL; do
    name=${answer%%:*} from=${answer#*:}
    new_case "$name"
    put "$name" IN.TXT <"$example"
    put "$name" PELKORA.PL9 <"$work/old"
    printf y | put "$name" Y.TXT
    dos "CD \\$name"
    dos "C:\\MORVATEL.COM IN.TXT <$from >OUT.TXT"
    dos_status "$name"
done
host_run HIDDEN HIDDEN "$h/HIDDEN/Y.TXT" IN.TXT
host_run ANSNUL ANSNUL /dev/null IN.TXT

# A book that is standard input itself (MORVATEL IN.TXT <IN.TXT): the
# answer is the key typed at the keyboard, never the book's first byte (a Y).
for answer in SELFN:n SELFY:y; do
    name=${answer%%:*} key=${answer#*:}
    keyed="$keyed $name:$key"
    new_case "$name"
    { printf 'Yvonne_Smith=+46 8 123\r\n' && cat "$example"; } | put "$name" IN.TXT
    put "$name" PELKORA.PL9 <"$work/old"
    printf '%s' "$key" >"$work/$name.key"
    dos "CD \\$name"
    dos_mark "$name"
    dos 'C:\MORVATEL.COM IN.TXT <IN.TXT >OUT.TXT'
    dos_status "$name"
    host_run "$name" "$name" "$work/$name.key" IN.TXT
done

# A run that the kernel stops between the old file's delete and the new
# one's rename (the rename failing from its second call, TESTAID F 56 2, as
# a cut would leave it): the next run puts PELKORA.$OK in place with a
# message, and asks about it.
new_case HALFDONE
put HALFDONE IN.TXT <"$example"
put HALFDONE PELKORA.PL9 <"$work/old"
printf y >"$c/HALFDONE/Y.TXT"
printf n >"$c/HALFDONE/N.TXT"
dos 'CD \HALFDONE'
dos 'C:\TESTAID.COM F 56 2 C:\MORVATEL.COM IN.TXT <Y.TXT >OUT1.TXT'
dos 'C:\MORVATEL.COM IN.TXT <N.TXT >OUT2.TXT'
dos_status HALFDONE
(cd "$h/HALFDONE" && rm PELKORA.PL9 && "$host" IN.TXT </dev/null >/dev/null)
printf '\r\nPELKORA.PL9 is the new address book of a run cut short\r\n%s' "$prompt" \
    >"$x/HALFDONE"
echo 1 >"$x/HALFDONE.status"

# What the kernel gives for the grey cursor-up key, read with 07h.
new_case GREYUP
keyed="$keyed GREYUP:up"
dos 'CD \GREYUP'
dos_mark GREYUP
dos 'C:\PROBE.COM K >KEYS.TXT'
printf '00 48\r\n' >"$x/GREYUP.keys"

# The input is PELKORA.PL9 itself, under another spelling: refused before the
# question, the file untouched.
new_case SAME
put SAME PELKORA.PL9 <"$work/old"
mkdir "$c/SAME/SUB"
dos 'CD \SAME'
same_count=0
for path in pelkora.pl9 '.\PELKORA.PL9' 'C:\SAME\PELKORA.PL9' '..\SAME\PeLkOrA.Pl9' \
    'SUB\..\PELKORA.PL9' 'C:/SAME/PELKORA.PL9'; do
    same_count=$((same_count + 1))
    dos "C:\\MORVATEL.COM $path >OUT$same_count.TXT"
    dos_status "SAME$same_count"
    printf '\r\nUnable to convert %s\r\nIt is PELKORA.PL9 itself\r\n' "$path" >"$x/SAME$same_count"
    echo 1 >"$x/SAME$same_count.status"
done

# The new file's first name, PELKORA.000, is someone else's file: it is left
# as it is, and the new file takes the next name.
new_case TAKEN
put TAKEN IN.TXT <"$example"
put TAKEN PELKORA.PL9 <"$work/old"
printf "someone else's file" | put TAKEN PELKORA.000
printf y | put TAKEN Y.TXT
dos 'CD \TAKEN'
dos 'C:\MORVATEL.COM IN.TXT <Y.TXT >OUT.TXT'
dos_status TAKEN
host_run TAKEN TAKEN "$h/TAKEN/Y.TXT" IN.TXT

# A read-only PELKORA.PL9 and a folder of that name: refused after the
# question (answered from a file), untouched, and nothing is made. The
# kernel itself refuses to create over either with error 5 (access denied).
for name in RO DIRNAME; do
    new_case "$name"
    put "$name" IN.TXT <"$example"
    printf y | put "$name" Y.TXT
    dos "CD \\$name"
    dos 'C:\MORVATEL.COM IN.TXT <Y.TXT >OUT.TXT'
    dos_status "$name"
    dos 'C:\PROBE.COM C PELKORA.PL9 >CREATE.TXT'
    printf '%s\r\nCouldn'"'"'t save to PELKORA.PL9\r\nPermission denied' "$prompt" >"$x/$name"
    echo 1 >"$x/$name.status"
done
cp "$work/old" "$c/RO/PELKORA.PL9"
mkdir "$c/DIRNAME/PELKORA.PL9"
printf 'CF=1 AX=0005\r\n' >"$x/create"

# A really full disk, D:, with three free clusters of 512 bytes. A write of
# four clusters takes three, the next takes none, both with no error. With
# those files deleted again, two conversions each replace a PELKORA.PL9
# of their own folder on D:. FULL's new file, of four clusters, does not fit
# beside the old one of two, though it would have fitted in their place: it
# fails, and the old file stays. ROOM's, of three, fits, and replaces it.
new_case FULL
records 40 | put FULL IN.TXT  # 35 + 40 * 45 = 1835 bytes
head -c 1024 "$work/old" >"$work/FULL.old"
date_old "$work/FULL.old"
cp "$work/FULL.old" "$h/FULL/PELKORA.PL9"
new_case ROOM
records 24 | put ROOM IN.TXT  # 35 + 24 * 45 = 1115 bytes
head -c 512 "$work/old" >"$work/ROOM.old"
cp "$work/ROOM.old" "$h/ROOM/PELKORA.PL9"
printf y >"$c/Y.TXT"
dos 'D:'
dos 'C:\PROBE.COM W SHORT.BIN 2048 >C:\FULL\SHORT.TXT'
dos 'C:\PROBE.COM W NONE.BIN 512 >C:\FULL\NONE.TXT'
dos 'DEL SHORT.BIN'
dos 'DEL NONE.BIN'
for name in FULL ROOM; do
    dos "CD \\$name"
    dos "C:\\MORVATEL.COM C:\\$name\\IN.TXT <C:\\Y.TXT >C:\\$name\\OUT.TXT"
    dos_status "$name"
    host_run "$name" "$name" "$work/y" IN.TXT
    # The DOS run names its input by its full path.
    sed "s/^IN\.TXT file/C:\\\\$name\\\\IN.TXT file/" "$x/$name" >"$x/$name.dos"
    mv "$x/$name.dos" "$x/$name"
done
dos 'C:'
printf '%sUnable to write to PELKORA.PL9\r\nNo space left on device' "$prompt" >"$x/FULL"
# Then PL9TEXT.COM's text of the sweep into a file on D:, which has one
# cluster left: the disk keeps what it took, and the message says the write
# failed. The host's pl9text writes into /dev/full.
dos 'CD \TSWEEP'
dos_text TFULL '>D:\TEXT.TXT' ERRFULL.TXT PELKORA.PL9
status=0
(cd "$h/TSWEEP" && "$text_host" PELKORA.PL9 </dev/null >/dev/full 2>"$x/TFULL.lf") || status=$?
sed -z 's/\n/\r\n/g' "$x/TFULL.lf" >"$x/TFULL.err"
echo "$status" >"$x/TFULL.status"
echo 1 >"$x/FULL.status"
printf 'CF=0 AX=0600\r\n' >"$x/FULL.short"
printf 'CF=0 AX=0000\r\n' >"$x/FULL.none"
full_keep=3

# Ctrl-C and Ctrl-Break while the new file is written (BREAK ON, so that the
# kernel looks for them at every call): the new file goes, PELKORA.PL9 stays
# as it was, and the program ends as the kernel ends a program for that key,
# as PROBE B, ended by the same key, shows. The batch is then asked whether
# to go on, and goes on. The input takes seconds to convert; the key comes a
# moment after the question's answer.
awk 'BEGIN { for (i = 0; i < 20000; i++) printf "Name_%05d=+46 8 %05d 00\r\n", i, i }' >"$work/long"
for fixture in BREAKC:ctrl+c BREAKB:ctrl+pause; do
    name=${fixture%%:*} key=${fixture#*:}
    new_case "$name"
    put "$name" IN.TXT <"$work/long"
    put "$name" PELKORA.PL9 <"$work/old"
    date_old "$c/$name/PELKORA.PL9"
    keyed="$keyed $name:y,$key,n ${name}P:$key,n"
    dos "CD \\$name"
    dos 'BREAK ON'
    dos_mark "$name"
    dos 'C:\MORVATEL.COM IN.TXT >OUT.TXT'
    dos_status "$name"
    dos_mark "${name}P"
    dos 'C:\PROBE.COM B'
    dos_status "${name}P"
    dos 'BREAK OFF'
done

# A critical error while the new file is written: the floppy in B:, which
# holds the book, is taken out, and the question "Abort, Retry, ..." is
# answered Abort. The read fails instead of the program ending inside DOS,
# so the new file goes, PELKORA.PL9 stays as it was, and the run ends with
# its message.
new_case CRITICAL
put CRITICAL PELKORA.PL9 <"$work/old"
date_old "$c/CRITICAL/PELKORA.PL9"
keyed="$keyed CRITICAL:y,eject,a"
dos 'CD \CRITICAL'
dos_mark CRITICAL
dos 'C:\MORVATEL.COM B:\IN.TXT >OUT.TXT'
dos_status CRITICAL

# The calls for a program whose product is its standard output. Every byte
# value reaches a file as it is. On the console, raw mode: a tab and a
# Ctrl-Z show as the characters they are, not as spaces or the output's end;
# a message to standard error shows while the output goes elsewhere; and
# the console's mode is back afterwards, also after a Ctrl-Break ends the
# program in raw mode.
new_case STDOUT
keyed="$keyed STDOUT:ctrl+pause,n"
dos 'CD \STDOUT'
dos 'C:\PLATTEST.COM O >BYTES.BIN'
dos_status STDOUT
dos 'C:\PROBE.COM D >MODE1.TXT'
dos 'CLS'
dos 'C:\PLATTEST.COM T'
dos 'C:\PLATTEST.COM E >NUL'
dos 'C:\PROBE.COM D >MODE2.TXT'
dos 'C:\TESTAID.COM S SCREEN.TXT'
dos_mark STDOUT
dos 'C:\PLATTEST.COM W'
dos 'C:\PROBE.COM D >MODE3.TXT'
awk 'BEGIN { for (i = 0; i < 256; i++) printf "%c", i }' >"$work/every_byte"
echo 0 >"$x/STDOUT.status"
printf 'A\tB\032C\none\ntwo\n' >"$x/STDOUT.screen"

dos 'C:\PROBE.COM E 16'
ended_status=33  # the machine's exit status for 16: 16 * 2 + 1

# --- The disks ----------------------------------------------------------------

# shellcheck source=../disk.sh
. "$(dirname "$0")/../disk.sh"

free_bytes() {
    mdir -i "$1" :: | awk '/bytes free/ { gsub(/[^0-9]/, ""); print }'
}

# C:: 8 MB, FAT16 with 1 KiB clusters, holding the folder c/.
disk_c=$work/c.img
make_disk "$disk_c" 16 0x04 -F 16 -s 2
drive_c=$disk_c@@$PARTITION_OFFSET
mcopy -s -m -i "$drive_c" "$c"/* ::
mattrib -i "$drive_c" +r ::RO/PELKORA.PL9
mattrib -i "$drive_c" +h +s ::HIDDEN/PELKORA.PL9

# D:: about 1 MB, FAT12 with 512-byte clusters, filled up to a few free.
disk_d=$work/d.img
make_disk "$disk_d" 2 0x01 -F 12 -s 1
drive_d=$disk_d@@$PARTITION_OFFSET
mmd -i "$drive_d" ::FULL ::ROOM
mcopy -m -i "$drive_d" "$work/FULL.old" ::FULL/PELKORA.PL9
mcopy -i "$drive_d" "$work/ROOM.old" ::ROOM/PELKORA.PL9
head -c $(($(free_bytes "$drive_d") - full_keep * 512)) /dev/zero >"$work/filler"
mcopy -i "$drive_d" "$work/filler" ::FILLER.BIN
[ "$(free_bytes "$drive_d")" -eq $((full_keep * 512)) ] ||
    { echo "could not fill D: to $full_keep free clusters" >&2; exit 1; }
# FULL's new file is more than the free space, and no more than the free
# space with the old file's; ROOM's fits in the free space.
size=$(wc -c <"$h/FULL/PELKORA.PL9")
if [ "$size" -le $((full_keep * 512)) ] || [ "$size" -gt $((full_keep * 512 + 1024)) ] ||
    [ "$(wc -c <"$h/ROOM/PELKORA.PL9")" -gt $((full_keep * 512)) ]; then
    echo "the FULL and ROOM cases do not meet D:'s free space as they should" >&2
    exit 1
fi

# B:: a floppy with the CRITICAL case's book.
disk_b=$work/b.img
mkfs.fat -C -F 12 "$disk_b" 1440 >/dev/null
mcopy -i "$disk_b" "$work/long" ::IN.TXT

# The boot floppy: a copy, with this batch file as its AUTOEXEC.BAT.
boot=$work/boot.img
cp "$floppy" "$boot"
chmod u+w "$boot"
mcopy -o -i "$boot" "$bat" ::AUTOEXEC.BAT

# --- One boot for them all ----------------------------------------------------

# The machine's monitor (QMP) through two named pipes; this script holds both
# ends open itself, so that no open waits for the machine.
mkfifo "$work/qmp.in" "$work/qmp.out"
exec 3<>"$work/qmp.in"
exec 4<>"$work/qmp.out"
cat <&4 >"$work/qmp.log" &
pids="$pids $!"
exec 4<&-
qmp() {
    printf '%s\n' "$1" >&3
}
qmp '{"execute": "qmp_capabilities"}'

marks=$work/marks.txt
: >"$marks"
started=$(date +%s.%N)
timeout 50 qemu-system-i386 -accel tcg -machine pc -m 16 -nodefaults -vga std \
    -display none -no-reboot \
    -drive "file=$boot,format=raw,if=floppy,index=0" \
    -drive "file=$disk_b,format=raw,if=floppy,index=1" \
    -drive "file=$disk_c,format=raw,if=ide,index=0" \
    -drive "file=$disk_d,format=raw,if=ide,index=1" \
    -boot a -debugcon "file:$marks" \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
    -chardev "pipe,id=qmp,path=$work/qmp" -mon chardev=qmp,mode=control \
    >"$work/qemu.log" 2>&1 &
machine=$!
pids="$pids $machine"
deadline=$(($(date +%s) + 45))

# Waits until the batch has come to step NAME; false when the machine has
# ended or the time is up first.
wait_mark() {
    while ! grep -qx "$1" "$marks"; do
        kill -0 "$machine" 2>/dev/null && [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# Types the keys, a moment apart, as named by the machine's key codes; keys
# joined by + are pressed together (ctrl+c). "eject" takes the floppy out
# of B: instead.
type_keys() {
    for key in $(echo "$1" | tr , ' '); do
        sleep 0.3
        if [ "$key" = eject ]; then
            qmp '{"execute": "eject", "arguments": {"device": "floppy1", "force": true}}'
            continue
        fi
        codes=$(echo "$key" | sed 's/[a-z0-9_]*/{"type": "qcode", "data": "&"}/g; s/+/, /g')
        qmp "{\"execute\": \"send-key\", \"arguments\": {\"keys\": [$codes]}}"
    done
}

for step in $keyed; do
    name=${step%%:*}
    if ! wait_mark "$name"; then
        echo "the batch did not come to $name; it came to: $(tr '\n' ' ' <"$marks")"
        break
    fi
    type_keys "${step#*:}"
done
# The batch ends the machine; when it has not by the deadline, the screen
# shows where it stands.
while kill -0 "$machine" 2>/dev/null && [ "$(date +%s)" -lt "$deadline" ]; do
    sleep 0.05
done
if kill -0 "$machine" 2>/dev/null; then
    echo "the batch did not end in time; the screen:"
    qmp '{"execute": "human-monitor-command", "arguments": {"command-line": "xp /2000hx 0xb8000"}}'
    sleep 1
    grep -o '0x[0-9a-f]\{4\}' "$work/qmp.log" | tail -n 2000 | awk '
        BEGIN { for (i = 0; i < 16; i++) digit[substr("0123456789abcdef", i + 1, 1)] = i }
        {
            code = digit[substr($0, 5, 1)] * 16 + digit[substr($0, 6, 1)]
            line = line (code >= 32 && code < 127 ? sprintf("%c", code) : " ")
            if (NR % 80 == 0) { sub(/ +$/, "", line); print "    " line; line = "" }
        }'
    qmp '{"execute": "quit"}'
fi
status=0
wait "$machine" || status=$?
ended=$(date +%s.%N)
if [ "$status" -ne "$ended_status" ]; then
    echo "the machine ended with status $status, not by the batch's end ($ended_status)"
    cat "$work/qemu.log"
    exit 1
fi
awk -v a="$started" -v b="$ended" 'BEGIN { printf "FreeDOS booted and ran every case in %.2f s\n", b - a }'
if grep -q '"error"' "$work/qmp.log"; then
    echo "the machine's monitor refused a command:"
    grep '"error"' "$work/qmp.log"
    exit 1
fi

# --- Checks ---------------------------------------------------------------

# The file at PATH on C: (backslashes), copied out, or an empty name when
# there is none.
from_c() {
    out=$work/back/$(echo "$1" | tr '\134' _)
    mkdir -p "$work/back"
    rm -f "$out"
    mcopy -n -i "$drive_c" "::$(echo "$1" | tr '\134' /)" "$out" 2>/dev/null || true
    echo "$out"
}

statuses=$(from_c STATUS.TXT)

for name in EXAMPLE SWEEP; do
    console_is "$name" "$name\\OUT.TXT"
    same_bytes "$name: PELKORA.PL9, as the host build makes it" \
        "$(from_c "$name\\PELKORA.PL9")" "$h/$name/PELKORA.PL9"
done

for i in 1 2; do
    console_is "MISSING$i" "MISSING\\OUT$i.TXT"
done
same_bytes "MISSING: PELKORA.PL9 untouched" "$(from_c 'MISSING\PELKORA.PL9')" "$work/old"

for name in KEYY KEYN KEYUP; do
    console_is "$name" "$name\\OUT.TXT"
    same_bytes "$name: PELKORA.PL9" "$(from_c "$name\\PELKORA.PL9")" "$h/$name/PELKORA.PL9"
    screen_is "$name" "$x/$name.screen"
done
for name in HIDDEN ANSNUL; do
    console_is "$name" "$name\\OUT.TXT"
    same_bytes "$name: PELKORA.PL9" "$(from_c "$name\\PELKORA.PL9")" "$h/$name/PELKORA.PL9"
done
attributes_are HIDDEN "$drive_c" HIDDEN/PELKORA.PL9 HS
printf x >"$work/x"
same_bytes "KEYUP: the next key read is x" "$(from_c 'KEYUP\NEXT.TXT')" "$work/x"
for name in SELFN SELFY; do
    console_is "$name" "$name\\OUT.TXT"
    same_bytes "$name: PELKORA.PL9" "$(from_c "$name\\PELKORA.PL9")" "$h/$name/PELKORA.PL9"
done
console_is HALFDONE 'HALFDONE\OUT2.TXT'
same_bytes "HALFDONE: PELKORA.PL9 is the new file" "$(from_c 'HALFDONE\PELKORA.PL9')" \
    "$h/HALFDONE/PELKORA.PL9"
same_bytes "GREYUP: 07h gives 0, then 48h" "$(from_c 'GREYUP\KEYS.TXT')" "$x/GREYUP.keys"

i=1
while [ $i -le "$same_count" ]; do
    console_is "SAME$i" "SAME\\OUT$i.TXT"
    i=$((i + 1))
done
same_bytes "SAME: PELKORA.PL9 untouched" "$(from_c 'SAME\PELKORA.PL9')" "$work/old"

console_is TAKEN 'TAKEN\OUT.TXT'
same_bytes "TAKEN: PELKORA.PL9" "$(from_c 'TAKEN\PELKORA.PL9')" "$h/TAKEN/PELKORA.PL9"
printf "someone else's file" >"$work/taken"
same_bytes "TAKEN: PELKORA.000 untouched" "$(from_c 'TAKEN\PELKORA.000')" "$work/taken"
names_are TAKEN "$(image_names "$drive_c" TAKEN)" "IN.TXT OUT.TXT PELKORA.000 PELKORA.PL9 Y.TXT"

for name in RO DIRNAME; do
    console_is "$name" "$name\\OUT.TXT"
    same_bytes "$name: the kernel refuses to create over it, error 5" \
        "$(from_c "$name\\CREATE.TXT")" "$x/create"
done
same_bytes "RO: PELKORA.PL9 untouched" "$(from_c 'RO\PELKORA.PL9')" "$work/old"
if mattrib -i "$drive_c" ::RO/PELKORA.PL9 | sed 's/::.*//' | grep -q R; then
    pass "RO: PELKORA.PL9 still read-only"
else
    fail "RO: PELKORA.PL9 lost its read-only attribute"
fi
if mdir -i "$drive_c" ::DIRNAME/PELKORA.PL9 >/dev/null 2>&1; then
    pass "DIRNAME: the folder is still there"
else
    fail "DIRNAME: the folder is gone"
fi
for name in RO DIRNAME; do
    names_are "$name" "$(image_names "$drive_c" "$name")" \
        "CREATE.TXT IN.TXT OUT.TXT PELKORA.PL9 Y.TXT"
done

same_bytes "FULL: a write of 2048 bytes takes 1536, carry clear" \
    "$(from_c 'FULL\SHORT.TXT')" "$x/FULL.short"
same_bytes "FULL: a write on the full disk takes none, carry clear" \
    "$(from_c 'FULL\NONE.TXT')" "$x/FULL.none"
for name in FULL ROOM; do
    console_is "$name" "$name\\OUT.TXT"
    names_are "$name" "$(image_names "$drive_d" "$name")" PELKORA.PL9
    back=$work/$name.back
    mcopy -n -i "$drive_d" "::$name/PELKORA.PL9" "$back" 2>/dev/null || : >"$back"
    if [ "$name" = FULL ]; then
        same_bytes "FULL: PELKORA.PL9 as it was" "$back" "$work/FULL.old"
        dated_old FULL "$drive_d" FULL
    else
        same_bytes "ROOM: PELKORA.PL9 is the new file" "$back" "$h/ROOM/PELKORA.PL9"
    fi
done
names_are "D: root" "$(image_names "$drive_d")" "FILLER.BIN FULL ROOM TEXT.TXT"

check_text_cases
status_is TSCREEN 0
screen_is TSCREEN "$x/TSCREEN.screen"
same_bytes "TSCREEN: the console's mode as before" "$(from_c 'TSCREEN\MODE2.TXT')" \
    "$(from_c 'TSCREEN\MODE1.TXT')"
text_is TFULL "" 'TSWEEP\ERRFULL.TXT'
mcopy -n -i "$drive_d" ::TEXT.TXT "$work/tfull.part" 2>/dev/null || : >"$work/tfull.part"
part=$(wc -c <"$work/tfull.part")
if [ "$part" -gt 0 ] && cmp -s -n "$part" "$work/tfull.part" "$x/TSWEEP.out"; then
    pass "TFULL: D: holds the first $part bytes of the text"
else
    fail "TFULL: D: holds $part bytes, not the start of the text"
fi

for name in BREAKC BREAKB; do
    status_is "$name" "$(awk -v tag="${name}P" '$1 == tag { print $2 }' "$statuses" | tr -d '\r')"
    same_bytes "$name: PELKORA.PL9 as it was" "$(from_c "$name\\PELKORA.PL9")" "$work/old"
    dated_old "$name" "$drive_c" "$name"
    names_are "$name" "$(image_names "$drive_c" "$name")" "IN.TXT OUT.TXT PELKORA.PL9"
done

status_is CRITICAL 1
same_bytes "CRITICAL: PELKORA.PL9 as it was" "$(from_c 'CRITICAL\PELKORA.PL9')" "$work/old"
dated_old CRITICAL "$drive_c" CRITICAL
names_are CRITICAL "$(image_names "$drive_c" CRITICAL)" "OUT.TXT PELKORA.PL9"
# The kernel reports the failed call as error 5 (access denied).
printf '%s\r\nUnable to read B:\\IN.TXT\r\nPermission denied\r\n' "$prompt" >"$x/CRITICAL"
same_bytes "CRITICAL: console output" "$(from_c 'CRITICAL\OUT.TXT')" "$x/CRITICAL"

status_is STDOUT 0
same_bytes "STDOUT: every byte through standard output" "$(from_c 'STDOUT\BYTES.BIN')" \
    "$work/every_byte"
screen_is STDOUT "$x/STDOUT.screen"
for i in 2 3; do
    same_bytes "STDOUT: the console's mode as before ($i)" "$(from_c "STDOUT\\MODE$i.TXT")" \
        "$(from_c 'STDOUT\MODE1.TXT')"
done

# Not one run left a new file behind, and both file systems are whole.
nothing_behind "every case" "$(
    mdir -/ -a -b -i "$drive_c" :: | grep -v '^::/TAKEN/'
    mdir -/ -a -b -i "$drive_d" ::
)"
consistent "C: disk" "$disk_c" "$PARTITION_OFFSET"
consistent "D: disk" "$disk_d" "$PARTITION_OFFSET"

summary
