#!/bin/sh
# The DOS programs end to end: every case runs MORVATEL.COM or PL9TEXT.COM
# inside one headless dosbox start, from one batch file, on a mounted folder
# (C:) and on FAT floppy images (D: to H:). The expected bytes come from the
# host build run on the same input, with the console's line ends as CR LF;
# the few texts that only DOS prints are written out here.
#
#   run_cases.sh MORVATEL.COM PL9TEXT.COM TESTAID.COM PLATTEST.COM \
#       host-morvatel host-pl9text example-book
#
# Set MORVATEL_DOS_KEEP=1 to keep the work folder for a look afterwards.
set -eu

com=$(realpath "$1")
text_com=$(realpath "$2")
testaid=$(realpath "$3")
plattest=$(realpath "$4")
host=$(realpath "$5")
text_host=$(realpath "$6")
example=$(realpath "$7")
PATH=$PATH:/usr/sbin:/sbin  # mkfs.fat

work=$(mktemp -d "${TMPDIR:-/tmp}/morvatel-dos-XXXXXX")
if [ "${MORVATEL_DOS_KEEP:-}" = 1 ]; then
    echo "work folder: $work"
else
    trap 'rm -rf "$work"' EXIT
fi
c=$work/c             # drive C: inside dosbox
h=$work/host          # the host build's runs
x=$work/expect        # expected console output, CR LF
mkdir -p "$c" "$h" "$x" "$work/home"
cp "$com" "$c/MORVATEL.COM"
cp "$text_com" "$c/PL9TEXT.COM"
cp "$testaid" "$c/TESTAID.COM"
cp "$plattest" "$c/PLATTEST.COM"
export MTOOLS_SKIP_CHECK=1

old="old address book, must stay as it is"
prompt=$(printf '\r\nPELKORA.PL9 already exists, overwrite?\r\n Y to continue ')

# --- Building the batch file and the host's expectations --------------------

bat=$c/RUN.BAT
printf '@ECHO OFF\r\n' >"$bat"
# shellcheck source=../../../testing/checks.sh
. "$(dirname "$0")/../../../testing/checks.sh"
# shellcheck source=cases.sh
. "$(dirname "$0")/cases.sh"

# A FAT12 1.44 MB floppy image with 512-byte clusters and RESERVED reserved
# sectors (dosbox caches one FAT sector for all image drives, so each image
# gets its own number), filled up to KEEP free clusters when KEEP is given,
# after the file OLD, if given, is put on it as PELKORA.PL9.
make_image() {
    image=$1 reserved=$2 keep=${3:-} old_file=${4:-}
    mkfs.fat -C -F 12 -s 1 -R "$reserved" "$image" 1440 >/dev/null
    [ -z "$old_file" ] || mcopy -m -i "$image" "$old_file" ::PELKORA.PL9
    if [ -n "$keep" ]; then
        head -c $(($(free_bytes "$image") - keep * 512)) /dev/zero >"$work/filler"
        mcopy -i "$image" "$work/filler" ::FILLER.BIN
        [ "$(free_bytes "$image")" -eq $((keep * 512)) ] ||
            { echo "could not fill $image to $keep free clusters" >&2; exit 1; }
    fi
}

free_bytes() {
    mdir -i "$1" :: | awk '/bytes free/ { gsub(/[^0-9]/, ""); print }'
}

# --- The cases ---------------------------------------------------------------

# No argument: the usage text.
new_case USAGE
dos 'CD \USAGE'
dos 'C:\MORVATEL.COM >OUT.TXT'
dos_status USAGE
host_run USAGE USAGE /dev/null

# The example address book; further arguments are ignored.
new_case EXAMPLE
put EXAMPLE IN.TXT <"$example"
dos 'CD \EXAMPLE'
dos 'C:\MORVATEL.COM IN.TXT MORE ARGS >OUT.TXT'
dos_status EXAMPLE
host_run EXAMPLE EXAMPLE /dev/null IN.TXT MORE ARGS

# The worked examples of the line format and its boundaries: names of 80,
# 81 and 90 bytes, a value of 253 bytes, lines of 254, 255, 300 and 600
# bytes (cut into pieces), line feeds alone, zero bytes, 0xFF, 0x1A.
new_case EDGES
{
    edge_lines
    printf 'no equals sign at all, %s\r\n' "$(repeat z 280)"
    printf '\032'
} | put EDGES IN.TXT
dos 'CD \EDGES'
dos 'C:\MORVATEL.COM IN.TXT >OUT.TXT'
dos_status EDGES
host_run EDGES EDGES /dev/null IN.TXT

# Lines of every length from 0 to 300 bytes, every fifth with a line feed
# alone, the last with no line end: lines meet the ends of the 512-byte
# input and output buffers at every offset.
new_case SWEEP
sweep_lines 1 | put SWEEP IN.TXT
dos 'CD \SWEEP'
dos 'C:\MORVATEL.COM IN.TXT >OUT.TXT'
dos_status SWEEP
host_run SWEEP SWEEP /dev/null IN.TXT

# Input that cannot be opened: no such file, no such folder, a folder. Each
# leaves the existing PELKORA.PL9 alone and asks nothing.
new_case OPEN
printf '%s' "$old" | put OPEN PELKORA.PL9
mkdir "$c/OPEN/SUB"
dos 'CD \OPEN'
dos 'C:\MORVATEL.COM NOPE.TXT >OUT1.TXT'
dos_status OPEN1
dos 'C:\MORVATEL.COM NODIR\X.TXT >OUT2.TXT'
dos_status OPEN2
dos 'C:\MORVATEL.COM SUB >OUT3.TXT'
dos_status OPEN3
host_run OPEN1 OPEN /dev/null NOPE.TXT
host_run OPEN2 OPEN /dev/null 'NODIR\X.TXT'
printf '\r\nUnable to open SUB\r\nPermission denied\r\n' >"$x/OPEN3"
echo 1 >"$x/OPEN3.status"

# The question answered from a redirected standard input: y, Y, n, an
# empty file, the NUL device (both an end of input: declined).
for answer in Y:y YU:Y N:n EMPTY: NUL:; do
    name=ANS${answer%%:*} key=${answer#*:}
    new_case "$name"
    put "$name" IN.TXT <"$example"
    printf '%s' "$old" | put "$name" PELKORA.PL9
    printf '%s' "$key" | put "$name" KEY.TXT
    dos "CD \\$name"
    if [ "$name" = ANSNUL ]; then
        dos 'C:\MORVATEL.COM IN.TXT <NUL >OUT.TXT'
    else
        dos 'C:\MORVATEL.COM IN.TXT <KEY.TXT >OUT.TXT'
    fi
    dos_status "$name"
    host_run "$name" "$name" "$h/$name/KEY.TXT" IN.TXT
done

# Keys typed at the console while the program waits. y: its echo goes to the
# screen at the cursor, not into the redirected output. Cursor up: one key
# with no code, declined, and its scan code is not left behind for the next
# program, which reads the x typed after it. Y with the output on the screen:
# the echo follows the prompt on its line.
for answer in KEYY:y KEYUP:~x KEYSCR:Y; do
    name=${answer%%:*} keys=${answer#*:}
    new_case "$name"
    put "$name" IN.TXT <"$example"
    printf '%s' "$old" | put "$name" PELKORA.PL9
    dos "CD \\$name"
    dos 'CLS'
    dos "C:\\TESTAID.COM K $keys"
    if [ "$name" = KEYSCR ]; then
        dos 'C:\MORVATEL.COM IN.TXT'
    else
        dos 'C:\MORVATEL.COM IN.TXT >OUT.TXT'
    fi
    dos_status "$name"
    [ "$name" != KEYUP ] || dos 'C:\TESTAID.COM G >NEXT.TXT'
    dos 'C:\TESTAID.COM S SCREEN.TXT'
done
printf y >"$work/y"
printf Y >"$work/Y"
printf '\000' >"$work/none"
host_run KEYY KEYY "$work/y" IN.TXT
host_run KEYUP KEYUP "$work/none" IN.TXT
host_run KEYSCR KEYSCR "$work/Y" IN.TXT
{
    printf 'y\n'
} >"$x/KEYY.screen"
{
    printf '\nPELKORA.PL9 already exists, overwrite?\n Y to continue Y\n'
    printf 'IN.TXT file converted to PELKORA.PL9 (address book file) successfully!\n'
} >"$x/KEYSCR.screen"

# The input is PELKORA.PL9 itself, under several names: refused, untouched.
new_case SAME
printf '%s' "$old" | put SAME PELKORA.PL9
mkdir "$c/SAME/SUB"
dos 'CD \SAME'
i=0
for path in PELKORA.PL9 pelkora.pl9 '.\PELKORA.PL9' 'C:\SAME\PELKORA.PL9' \
    '..\SAME\PeLkOrA.Pl9' 'C:PELKORA.PL9' 'SUB\..\PELKORA.PL9' 'C:/SAME/PELKORA.PL9'; do
    i=$((i + 1))
    dos "C:\\MORVATEL.COM $path >OUT$i.TXT"
    dos_status "SAME$i"
    printf '\r\nUnable to convert %s\r\nIt is PELKORA.PL9 itself\r\n' "$path" >"$x/SAME$i"
    echo 1 >"$x/SAME$i.status"
done
same_count=$i

# A PELKORA.PL9 far longer than the new file is replaced by exactly the new
# bytes. The input is another folder's PELKORA.PL9, a different file of the
# same name.
new_case LONGOLD
mkdir "$c/LONGOLD/SUB" "$h/LONGOLD/SUB"
put LONGOLD SUB/PELKORA.PL9 <"$example"
repeat o 5000 | put LONGOLD PELKORA.PL9
printf y | put LONGOLD Y.TXT
dos 'CD \LONGOLD'
dos 'C:\MORVATEL.COM SUB\PELKORA.PL9 <Y.TXT >OUT.TXT'
dos_status LONGOLD
host_run LONGOLD LONGOLD "$h/LONGOLD/Y.TXT" SUB/PELKORA.PL9
sed 's|SUB/PELKORA|SUB\\PELKORA|' "$x/LONGOLD" >"$x/LONGOLD.dos"
mv "$x/LONGOLD.dos" "$x/LONGOLD"

# The new file's first name, PELKORA.$00, is someone else's file: it is left
# as it is, and the new file takes the next name.
new_case TAKEN
put TAKEN IN.TXT <"$example"
printf '%s' "$old" | put TAKEN PELKORA.PL9
printf "someone else's file" | put TAKEN "PELKORA.\$00"
printf y | put TAKEN Y.TXT
dos 'CD \TAKEN'
dos 'C:\MORVATEL.COM IN.TXT <Y.TXT >OUT.TXT'
dos_status TAKEN
host_run TAKEN TAKEN "$h/TAKEN/Y.TXT" IN.TXT

# What a run cut short (a power cut, a reset) leaves, and the next run
# clears first: its temporary files that are empty or start with the
# signature go, whatever else stands under those names or PELKORA.001 (a
# user's copy) stays; a whole PELKORA.$OK takes PELKORA.PL9's place, beside
# the old one (CUTOK) and where it is gone already (HALFDONE, left by the
# FAULT56B case below), with a message, and the question is then about it.
new_case LEFTOVER
put LEFTOVER IN.TXT <"$example"
printf '%s' "$old" | put LEFTOVER PELKORA.PL9
: >"$c/LEFTOVER/PELKORA.\$00"
{ signature && printf '\000A\n1\n\n\000B\n'; } >"$c/LEFTOVER/PELKORA.\$01"
printf "someone else's file" >"$work/foreign"
cp "$work/foreign" "$c/LEFTOVER/PELKORA.\$02"
signature >"$c/LEFTOVER/PELKORA.001"
printf y | put LEFTOVER Y.TXT
dos 'CD \LEFTOVER'
dos 'C:\MORVATEL.COM IN.TXT <Y.TXT >OUT.TXT'
dos_status LEFTOVER
host_run LEFTOVER LEFTOVER "$h/LEFTOVER/Y.TXT" IN.TXT
new_case CUTOK
put CUTOK IN.TXT <"$example"
(cd "$h/CUTOK" && "$host" IN.TXT </dev/null >/dev/null)
cp "$h/CUTOK/PELKORA.PL9" "$c/CUTOK/PELKORA.\$OK"
printf '%s' "$old" >"$c/CUTOK/PELKORA.PL9"
printf n | put CUTOK N.TXT
dos 'CD \CUTOK'
dos 'C:\MORVATEL.COM IN.TXT <N.TXT >OUT.TXT'
dos_status CUTOK
finished='\r\nPELKORA.PL9 is the new address book of a run cut short\r\n'
printf '%b%s' "$finished" "$prompt" >"$x/CUTOK"
echo 1 >"$x/CUTOK.status"

# A book that is standard input itself (MORVATEL IN.TXT <IN.TXT): the
# answer is read at the keyboard, never from the book, which starts with a
# Y; the book is converted whole, its first name too.
for answer in SELFN:n SELFY:y; do
    name=${answer%%:*} key=${answer#*:}
    new_case "$name"
    printf 'Yvonne_Smith=+46 8 123\r\n' | put "$name" IN.TXT
    cat "$example" >>"$c/$name/IN.TXT"
    cp "$c/$name/IN.TXT" "$h/$name/IN.TXT"
    printf '%s' "$old" | put "$name" PELKORA.PL9
    printf '%s' "$key" >"$work/$name.key"
    dos "CD \\$name"
    dos "C:\\TESTAID.COM K $key"
    dos 'C:\MORVATEL.COM IN.TXT <IN.TXT >OUT.TXT'
    dos_status "$name"
    host_run "$name" "$name" "$work/$name.key" IN.TXT
done

# A PELKORA.PL9 that appears while the run writes its file (made by TESTAID
# at the rename that would put the new file in place): the question comes
# then, answered from a file; n leaves the newcomer as it is and the new
# file goes, y replaces it.
for answer in APPEARN:n APPEARY:y; do
    name=${answer%%:*} key=${answer#*:}
    new_case "$name"
    put "$name" IN.TXT <"$example"
    printf '%s' "$key" | put "$name" KEY.TXT
    printf 'it came meanwhile' >"$h/$name/PELKORA.PL9"
    dos "CD \\$name"
    dos 'C:\TESTAID.COM A 56 C:\MORVATEL.COM IN.TXT <KEY.TXT >OUT.TXT'
    dos_status "$name"
    host_run "$name" "$name" "$h/$name/KEY.TXT" IN.TXT
done

# Short of file handles (of the 20 a program has, 5 are standard ones):
# with two free, a run that replaces PELKORA.PL9 converts, as the question's
# existence check holds no handle; with one, the creation fails. (None free
# cannot be had this way: DOS takes a handle to load the program.)
for free in 2 1; do
    name=HANDLES$free
    new_case "$name"
    put "$name" IN.TXT <"$example"
    printf y | put "$name" Y.TXT
    [ "$free" != 2 ] || printf '%s' "$old" | put "$name" PELKORA.PL9
    dos "CD \\$name"
    dos "C:\\TESTAID.COM H $free C:\\MORVATEL.COM IN.TXT <Y.TXT >OUT.TXT"
    dos_status "$name"
done
host_run HANDLES2 HANDLES2 "$h/HANDLES2/Y.TXT" IN.TXT
printf '\r\nCouldn'"'"'t save to PELKORA.PL9\r\nToo many open files' >"$x/HANDLES1"
echo 1 >"$x/HANDLES1.status"

# Each DOS call of the replacement failing (TESTAID F makes it fail with
# error 5 at every call, or from its nth on): creating the new file,
# committing it, deleting the old one (the new one goes back to its
# temporary name, which then cannot be removed either: the message names
# it), renaming it PELKORA.$OK (nothing changes), renaming that
# PELKORA.PL9 after the old one is gone (the message says where the new
# address book is, and the next run, HALFDONE, puts it in place).
denied=$(printf '\r\nCouldn'"'"'t save to PELKORA.PL9\r\nPermission denied')
for fixture in 5B:kept 68:kept 41:both 56:kept 56B:moved; do  # function:what stays
    function=${fixture%%:*}
    name=FAULT$function
    new_case "$name"
    put "$name" IN.TXT <"$example"
    printf '%s' "$old" | put "$name" PELKORA.PL9
    date_old "$c/$name/PELKORA.PL9"
    printf y | put "$name" Y.TXT
    printf n | put "$name" N.TXT
    dos "CD \\$name"
    case $function in
    56B) dos "C:\\TESTAID.COM F 56 2 C:\\MORVATEL.COM IN.TXT <Y.TXT >OUT.TXT" ;;
    *) dos "C:\\TESTAID.COM F $function C:\\MORVATEL.COM IN.TXT <Y.TXT >OUT.TXT" ;;
    esac
    dos_status "$name"
    echo 1 >"$x/$name.status"
done
host_run FAULT FAULT56B "$h/FAULT56B/Y.TXT" IN.TXT  # the new file, as the host makes it
printf '%s%s' "$prompt" "$denied" >"$x/FAULT5B"
printf '%sUnable to write to PELKORA.PL9\r\nPermission denied' "$prompt" >"$x/FAULT68"
printf "%s%s\r\nUnable to remove PELKORA.\$00\r\nPermission denied\r\n" "$prompt" "$denied" \
    >"$x/FAULT41"
printf '%s%s' "$prompt" "$denied" >"$x/FAULT56"
printf "%s%s\r\nThe new address book is in PELKORA.\$OK\r\n" "$prompt" "$denied" >"$x/FAULT56B"
# The next run in FAULT56B's folder: the new file takes its place, with the
# message, and the question is about it (declined).
dos 'C:\MORVATEL.COM IN.TXT <N.TXT >OUT2.TXT'
dos_status HALFDONE
printf '%b%s' "$finished" "$prompt" >"$x/HALFDONE"
echo 1 >"$x/HALFDONE.status"

# Attributes need an image: a read-only PELKORA.PL9 and a folder of that
# name are refused as DOS refuses them, after the question, and nothing is
# made; a hidden one is asked about too.
attr=$work/attr.img
make_image "$attr" 1
printf '%s' "$old" >"$work/old"
mmd -i "$attr" ::RO ::DIRNAME ::HIDDEN ::HIDDEN/SUB ::DIRNAME/PELKORA.PL9 ::IMGLONG ::IMGSAME
mcopy -i "$attr" "$work/old" ::RO/PELKORA.PL9
mcopy -i "$attr" "$work/old" ::HIDDEN/PELKORA.PL9
mattrib -i "$attr" +r ::RO/PELKORA.PL9
mattrib -i "$attr" +h ::HIDDEN/PELKORA.PL9
# On the image too, a hidden system PELKORA.PL9 of many clusters is replaced
# by the new file, which is hidden and system in its turn (DOSBox sets no
# attributes on a file that stands: the new file is made with them); and a
# read-only book named under other spellings as PELKORA.PL9 is refused as
# itself, before the question.
repeat o 5000 >"$work/long"
mcopy -i "$attr" "$work/long" ::IMGLONG/PELKORA.PL9
mattrib -i "$attr" +h +s ::IMGLONG/PELKORA.PL9
mcopy -i "$attr" "$example" ::IMGLONG/IN.TXT
mcopy -i "$attr" "$work/old" ::IMGSAME/PELKORA.PL9
mattrib -i "$attr" +r ::IMGSAME/PELKORA.PL9
new_case IMGLONG
printf y | put IMGLONG Y.TXT
put IMGLONG IN.TXT <"$example"
repeat o 5000 | put IMGLONG PELKORA.PL9
dos 'D:'
dos 'CD \IMGLONG'
dos 'C:\MORVATEL.COM IN.TXT <C:\IMGLONG\Y.TXT >C:\IMGLONG\OUT.TXT'
dos_status IMGLONG
dos 'CD \IMGSAME'
i=0
for path in pelkora.pl9 'D:..\IMGSAME\PELKORA.PL9' 'D:\IMGSAME\.\PELKORA.PL9'; do
    i=$((i + 1))
    dos "C:\\MORVATEL.COM $path <C:\\IMGLONG\\Y.TXT >C:\\IMGLONG\\SAME$i.TXT"
    dos_status "IMGSAME$i"
    printf '\r\nUnable to convert %s\r\nIt is PELKORA.PL9 itself\r\n' "$path" >"$x/IMGSAME$i"
    echo 1 >"$x/IMGSAME$i.status"
done
imgsame_count=$i
dos 'C:'
host_run IMGLONG IMGLONG "$h/IMGLONG/Y.TXT" IN.TXT
for name in RO DIRNAME HIDDEN; do
    new_case "$name"
    put "$name" IN.TXT <"$example"
    printf y | put "$name" Y.TXT
    printf n | put "$name" N.TXT
    dos 'D:'
    dos "CD \\$name"
    key=Y.TXT
    [ "$name" != HIDDEN ] || key=N.TXT
    dos "C:\\MORVATEL.COM C:\\$name\\IN.TXT <C:\\$name\\$key >C:\\$name\\OUT.TXT"
    dos_status "$name"
    dos 'C:'
    printf '%s\r\nCouldn'"'"'t save to PELKORA.PL9\r\nPermission denied' "$prompt" >"$x/$name"
    echo 1 >"$x/$name.status"
done
printf '%s' "$old" | put HIDDEN PELKORA.PL9
host_run HIDDEN HIDDEN "$h/HIDDEN/N.TXT" IN.TXT

# A really full disk: images filled up to a few free clusters, where DOS
# takes a write short with no error. FULLREC fills up during the records;
# FULLEND only at the final close, beside an old PELKORA.PL9 of three
# clusters that would have made room had it gone first: the disk cannot hold
# the old file and the new one together. FULLFIT takes the whole new file
# exactly beside the old one, and replaces it.
# name:drive:reserved:keep:clusters of the old PELKORA.PL9
for fixture in FULLREC:E:2:3:0 FULLEND:F:3:2:3 FULLFIT:G:4:2:1; do
    IFS=: read -r name drive reserved keep old_clusters <<EOF
$fixture
EOF
    new_case "$name"
    old_file="" from=/dev/null redirect=""
    if [ "$old_clusters" -gt 0 ]; then
        old_file=$work/$name.old
        yes "$old" | head -c $((old_clusters * 512)) >"$old_file"
        date_old "$old_file"
        cp "$old_file" "$h/$name/PELKORA.PL9"
        printf y | put "$name" Y.TXT
        from=$h/$name/Y.TXT redirect="<C:\\$name\\Y.TXT "
    fi
    make_image "$work/$name.img" "$reserved" "$keep" "$old_file"
    case $name in
    FULLREC) put "$name" IN.TXT <"$c/SWEEP/IN.TXT" ;;
    FULLEND) records 24 | put "$name" IN.TXT ;;       # 35 + 24 * 45 = 1115 bytes
    FULLFIT) { records 21 && printf 'N=%s\r\n' "$(repeat w 39)"; } | put "$name" IN.TXT ;;
    esac
    dos "$drive:"
    dos "C:\\MORVATEL.COM C:\\$name\\IN.TXT $redirect>C:\\$name\\OUT.TXT"
    dos_status "$name"
    dos 'C:'
    host_run "$name" "$name" "$from" IN.TXT
    # The DOS run names its input by its full path.
    sed "s/^IN\.TXT file/C:\\\\$name\\\\IN.TXT file/" "$x/$name" >"$x/$name.dos"
    mv "$x/$name.dos" "$x/$name"
done
# The fixtures' whole outputs: far more than the free space; a part of a
# buffer more, less than the free space with the old file's clusters;
# exactly the free space.
for fixture in FULLREC:2049:999999 FULLEND:1025:1535 FULLFIT:1024:1024; do
    IFS=: read -r name least most <<EOF
$fixture
EOF
    size=$(wc -c <"$h/$name/PELKORA.PL9")
    if [ "$size" -lt "$least" ] || [ "$size" -gt "$most" ]; then
        echo "the $name fixture makes $size bytes" >&2
        exit 1
    fi
done
printf 'Unable to write to PELKORA.PL9\r\nNo space left on device' >"$x/FULLREC"
printf '%sUnable to write to PELKORA.PL9\r\nNo space left on device' "$prompt" >"$x/FULLEND"
echo 1 >"$x/FULLREC.status"
echo 1 >"$x/FULLEND.status"

# The calls for a program whose product is its standard output: every byte
# value reaches a file as it is; a message to standard error shows on the
# screen while the output goes elsewhere. (DOSBox's console has no raw mode
# to look at: that is checked on a DOS kernel.)
new_case STDOUT
dos 'CD \STDOUT'
dos 'C:\PLATTEST.COM O >BYTES.BIN'
dos_status STDOUT
dos 'CLS'
dos 'C:\PLATTEST.COM E >NUL'
dos 'C:\TESTAID.COM S SCREEN.TXT'
awk 'BEGIN { for (i = 0; i < 256; i++) printf "%c", i }' >"$work/every_byte"
echo 0 >"$x/STDOUT.status"
printf 'one\ntwo\n' >"$x/STDOUT.screen"

# PL9TEXT.COM's table (cases.sh).
text_cases

# PL9TEXT.COM's text of the sweep into a file on a full disk: what the disk
# takes of it stays, and the message says the write failed. The host's
# pl9text writes into /dev/full.
make_image "$work/TFULL.img" 5 2
dos 'CD \TSWEEP'
dos_text TFULL '>H:\OUT.TXT' ERRFULL.TXT PELKORA.PL9
status=0
(cd "$h/TSWEEP" && "$text_host" PELKORA.PL9 </dev/null >/dev/full 2>"$x/TFULL.lf") || status=$?
sed -z 's/\n/\r\n/g' "$x/TFULL.lf" >"$x/TFULL.err"
echo "$status" >"$x/TFULL.status"

# --- One dosbox start for them all ---------------------------------------

cat >"$work/dosbox.conf" <<EOF
[sdl]
fullscreen=false
output=surface
[dosbox]
machine=svga_s3
[cpu]
core=normal
cputype=386
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "$c"
imgmount d "$attr" -t floppy
imgmount e "$work/FULLREC.img" -t floppy
imgmount f "$work/FULLEND.img" -t floppy
imgmount g "$work/FULLFIT.img" -t floppy
imgmount h "$work/TFULL.img" -t floppy
c:
call RUN.BAT
exit
EOF
started=$(date +%s.%N)
HOME=$work/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout 120 dosbox -conf "$work/dosbox.conf" >"$work/dosbox.log" 2>&1 ||
    { echo "dosbox failed or timed out:"; tail -20 "$work/dosbox.log"; exit 1; }
ended=$(date +%s.%N)
awk -v a="$started" -v b="$ended" 'BEGIN { printf "dosbox ran every case in %.2f s\n", b - a }'

# --- Checks ---------------------------------------------------------------

statuses=$c/STATUS.TXT

# The file at PATH on C: (backslashes), as the host sees it.
from_c() {
    printf '%s/%s\n' "$c" "$(printf '%s' "$1" | tr '\134' /)"
}

console_is USAGE "USAGE\\OUT.TXT"

for name in EXAMPLE EDGES SWEEP; do
    console_is "$name" "$name\\OUT.TXT"
    same_bytes "$name: PELKORA.PL9" "$c/$name/PELKORA.PL9" "$h/$name/PELKORA.PL9"
done

for i in 1 2 3; do
    console_is "OPEN$i" "OPEN\\OUT$i.TXT"
done
same_bytes "OPEN: PELKORA.PL9 untouched" "$c/OPEN/PELKORA.PL9" "$work/old"

for name in ANSY ANSYU ANSN ANSEMPTY ANSNUL KEYY KEYUP KEYSCR; do
    [ "$name" = KEYSCR ] || console_is "$name" "$name\\OUT.TXT"
    [ "$name" != KEYSCR ] || status_is "$name" 0
    same_bytes "$name: PELKORA.PL9" "$c/$name/PELKORA.PL9" "$h/$name/PELKORA.PL9"
done
screen_is KEYY "$x/KEYY.screen"
screen_is KEYSCR "$x/KEYSCR.screen"
printf x >"$work/x"
same_bytes "KEYUP: the next key read is x" "$c/KEYUP/NEXT.TXT" "$work/x"

i=1
while [ $i -le "$same_count" ]; do
    console_is "SAME$i" "SAME\\OUT$i.TXT"
    i=$((i + 1))
done
same_bytes "SAME: PELKORA.PL9 untouched" "$c/SAME/PELKORA.PL9" "$work/old"

console_is LONGOLD "LONGOLD\\OUT.TXT"
same_bytes "LONGOLD: PELKORA.PL9 is the new file alone" "$c/LONGOLD/PELKORA.PL9" \
    "$h/LONGOLD/PELKORA.PL9"
same_bytes "LONGOLD: the input untouched" "$c/LONGOLD/SUB/PELKORA.PL9" "$example"

console_is TAKEN "TAKEN\\OUT.TXT"
same_bytes "TAKEN: PELKORA.PL9" "$c/TAKEN/PELKORA.PL9" "$h/TAKEN/PELKORA.PL9"
same_bytes "TAKEN: PELKORA.\$00 untouched" "$c/TAKEN/PELKORA.\$00" "$work/foreign"
names_are TAKEN "$(ls "$c/TAKEN")" "IN.TXT OUT.TXT PELKORA.\$00 PELKORA.PL9 Y.TXT"

console_is LEFTOVER "LEFTOVER\\OUT.TXT"
same_bytes "LEFTOVER: PELKORA.PL9" "$c/LEFTOVER/PELKORA.PL9" "$h/LEFTOVER/PELKORA.PL9"
same_bytes "LEFTOVER: PELKORA.\$02 untouched" "$c/LEFTOVER/PELKORA.\$02" "$work/foreign"
signature >"$work/signature"
same_bytes "LEFTOVER: PELKORA.001 untouched" "$c/LEFTOVER/PELKORA.001" "$work/signature"
names_are LEFTOVER "$(ls "$c/LEFTOVER")" \
    "IN.TXT OUT.TXT PELKORA.\$02 PELKORA.001 PELKORA.PL9 Y.TXT"
for name in CUTOK FAULT56B; do
    tag=$name out=OUT.TXT
    [ "$name" = CUTOK ] || tag=HALFDONE out=OUT2.TXT
    console_is "$tag" "$name\\$out"
    same_bytes "$tag: PELKORA.PL9 is the new file" "$c/$name/PELKORA.PL9" "$h/CUTOK/PELKORA.PL9"
done
names_are CUTOK "$(ls "$c/CUTOK")" "IN.TXT N.TXT OUT.TXT PELKORA.PL9"

for name in SELFN SELFY APPEARN APPEARY; do
    console_is "$name" "$name\\OUT.TXT"
    same_bytes "$name: PELKORA.PL9" "$c/$name/PELKORA.PL9" "$h/$name/PELKORA.PL9"
done
names_are SELFY "$(ls "$c/SELFY")" "IN.TXT OUT.TXT PELKORA.PL9"
names_are APPEARN "$(ls "$c/APPEARN")" "IN.TXT KEY.TXT OUT.TXT PELKORA.PL9"

for free in 2 1; do
    console_is "HANDLES$free" "HANDLES$free\\OUT.TXT"
done
same_bytes "HANDLES2: PELKORA.PL9" "$c/HANDLES2/PELKORA.PL9" "$h/HANDLES2/PELKORA.PL9"
if [ ! -e "$c/HANDLES1/PELKORA.PL9" ]; then
    pass "HANDLES1: no PELKORA.PL9"
else
    fail "HANDLES1: PELKORA.PL9 was made"
fi

for name in RO DIRNAME HIDDEN; do
    console_is "$name" "$name\\OUT.TXT"
done
mcopy -i "$attr" ::RO/PELKORA.PL9 "$work/ro.back"
same_bytes "RO: PELKORA.PL9 untouched" "$work/ro.back" "$work/old"
if mattrib -i "$attr" ::RO/PELKORA.PL9 | sed 's/::.*//' | grep -q R; then
    pass "RO: PELKORA.PL9 still read-only"
else
    fail "RO: PELKORA.PL9 lost its read-only attribute"
fi
if mdir -i "$attr" ::DIRNAME/PELKORA.PL9 >/dev/null 2>&1; then
    pass "DIRNAME: the folder is still there"
else
    fail "DIRNAME: the folder is gone"
fi
for name in RO DIRNAME; do
    names_are "$name" "$(image_names "$attr" "$name")" PELKORA.PL9
done
mcopy -i "$attr" ::HIDDEN/PELKORA.PL9 "$work/hidden.back"
same_bytes "HIDDEN: PELKORA.PL9 untouched" "$work/hidden.back" "$work/old"

console_is IMGLONG "IMGLONG\\OUT.TXT"
mcopy -i "$attr" ::IMGLONG/PELKORA.PL9 "$work/imglong.back"
same_bytes "IMGLONG: PELKORA.PL9 is the new file alone" "$work/imglong.back" \
    "$h/IMGLONG/PELKORA.PL9"
attributes_are IMGLONG "$attr" IMGLONG/PELKORA.PL9 HS
names_are IMGLONG "$(image_names "$attr" IMGLONG)" "IN.TXT PELKORA.PL9"
i=1
while [ $i -le "$imgsame_count" ]; do
    console_is "IMGSAME$i" "IMGLONG\\SAME$i.TXT"
    i=$((i + 1))
done
mcopy -i "$attr" ::IMGSAME/PELKORA.PL9 "$work/imgsame.back"
same_bytes "IMGSAME: PELKORA.PL9 untouched" "$work/imgsame.back" "$work/old"
if mattrib -i "$attr" ::IMGSAME/PELKORA.PL9 | sed 's/::.*//' | grep -q R; then
    pass "IMGSAME: PELKORA.PL9 still read-only"
else
    fail "IMGSAME: PELKORA.PL9 lost its read-only attribute"
fi

for fixture in 5B:kept 68:kept 41:both 56:kept 56B:moved; do
    function=${fixture%%:*} kept=${fixture#*:}
    name=FAULT$function
    console_is "$name" "$name\\OUT.TXT"
    case $kept in
    kept) stays="IN.TXT N.TXT OUT.TXT PELKORA.PL9 Y.TXT" ;;
    both) stays="IN.TXT N.TXT OUT.TXT PELKORA.\$00 PELKORA.PL9 Y.TXT" ;;
    moved) stays="IN.TXT N.TXT OUT.TXT OUT2.TXT PELKORA.PL9 Y.TXT" ;;  # after HALFDONE
    esac
    names_are "$name" "$(ls "$c/$name")" "$stays"
    if [ "$kept" != moved ]; then
        same_bytes "$name: PELKORA.PL9 as it was" "$c/$name/PELKORA.PL9" "$work/old"
        dated_old "$name" "" "$c/$name"
    fi
    [ "$kept" != both ] ||
        same_bytes "$name: PELKORA.\$00 is the new file" "$c/$name/PELKORA.\$00" \
            "$h/FAULT56B/PELKORA.PL9"
done

# What each full disk holds afterwards: nothing new, the old file as it
# was, the new file.
for fixture in FULLREC:none FULLEND:old FULLFIT:new; do
    name=${fixture%%:*} kept=${fixture#*:}
    console_is "$name" "$name\\OUT.TXT"
    back=$work/$name.back
    if [ "$kept" = none ]; then
        names_are "$name" "$(image_names "$work/$name.img")" FILLER.BIN
        continue
    fi
    names_are "$name" "$(image_names "$work/$name.img")" "FILLER.BIN PELKORA.PL9"
    mcopy -n -i "$work/$name.img" ::PELKORA.PL9 "$back" 2>/dev/null || : >"$back"
    if [ "$kept" = old ]; then
        same_bytes "$name: PELKORA.PL9 as it was" "$back" "$work/$name.old"
        dated_old "$name" "$work/$name.img" ""
    else
        same_bytes "$name: PELKORA.PL9 is the new file" "$back" "$h/$name/PELKORA.PL9"
    fi
done

status_is STDOUT 0
same_bytes "STDOUT: every byte through standard output" "$c/STDOUT/BYTES.BIN" "$work/every_byte"
screen_is STDOUT "$x/STDOUT.screen"

check_text_cases
text_is TFULL "" 'TSWEEP\ERRFULL.TXT'
mcopy -n -i "$work/TFULL.img" ::OUT.TXT "$work/tfull.part" 2>/dev/null || : >"$work/tfull.part"
part=$(wc -c <"$work/tfull.part")
if [ "$part" -gt 0 ] && cmp -s -n "$part" "$work/tfull.part" "$x/TSWEEP.out"; then
    pass "TFULL: the disk holds the first $part bytes of the text"
else
    fail "TFULL: the disk holds $part bytes, not the start of the text"
fi

# Not one run left a new file behind, on C: or on any image, and every
# image's file system is whole. (Not TFULL's: DOSBox gives the file that
# filled it a size of one byte more than its clusters hold. On a DOS kernel
# it is whole.)
images="$attr $work/FULLREC.img $work/FULLEND.img $work/FULLFIT.img"
for image in $images; do
    consistent "${image##*/}" "$image" 0
done
nothing_behind "every case" "$(
    find "$c" -path "$c/TAKEN" -prune -o -path "$c/FAULT41" -prune -o -path "$c/LEFTOVER" \
        -prune -o -print
    for image in $images "$work/TFULL.img"; do mdir -/ -a -b -i "$image" ::; done
)"
summary
