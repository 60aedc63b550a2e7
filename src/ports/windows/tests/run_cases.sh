#!/bin/sh
# MORVATEL.EXE end to end under wine, with standard input and output
# redirected, one run a case in a folder of its own. The expected bytes come
# from the Linux build run on the same files in a twin folder, its line feeds
# on the console as CR LF; the few texts that only Windows prints are
# written out here. Every case checks the console output, the exit status,
# PELKORA.PL9 afterwards (the old bytes where the run failed) and that the
# run left no other file behind. As root, two small file systems mounted as
# wine drives stand for a disk that fills up.
#
#   run_cases.sh MORVATEL.EXE linux-morvatel example-book
#
# The environment is the one the wine server was started with (see
# wine_server.sh). Set MORVATEL_WINDOWS_KEEP=1 to keep the work folder.
set -eu

[ -f "$1" ] || { echo "$1 is not there: build it first"; exit 1; }
exe=$(realpath "$1")
host=$(realpath "$2")
example=$(realpath "$3")

work=$(mktemp -d "${TMPDIR:-/tmp}/morvatel-windows-XXXXXX")
cleanup() {
    # An immutable file or folder would stay, and its folder with it.
    for immutable in "$work/win/RO/PELKORA.PL9" "$work/win/NOCREATE"; do
        [ ! -e "$immutable" ] || chattr -i "$immutable" 2>/dev/null || true
    done
    finish_work "$work"
}
trap cleanup EXIT
w=$work/win    # the Windows program's folders
h=$work/host   # the Linux program's twins
x=$work/expect # expected console output and status
mkdir -p "$w" "$h" "$x"

old="old address book, must stay as it is"
root=false
[ "$(id -u)" != 0 ] || root=true
prompt='\r\nPELKORA.PL9 already exists, overwrite?\r\n Y to continue '
printf y >"$work/y"
printf Y >"$work/Y"
printf n >"$work/n"
: >"$work/empty"

# shellcheck source=../../../testing/checks.sh
. "$(dirname "$0")/../../../testing/checks.sh"
# shellcheck source=wine_cases.sh
. "$(dirname "$0")/wine_cases.sh"

# --- Setting up and running the cases ------------------------------------

tags=""     # the runs, in order
folders=""  # the case folders, in order
kept_old="" # the case folders whose old PELKORA.PL9 must stay as it was

# A case folder NAME on both sides.
new_case() {
    mkdir -p "$w/$1" "$h/$1"
    folders="$folders $1"
}

# Puts standard input into FILE in case folder NAME, on both sides.
put() {
    tee "$w/$1/$2" >"$h/$1/$2"
}

# The old PELKORA.PL9 of case folder NAME, as it is now, is what must stay.
keep_old() {
    cp -P "$w/$1/PELKORA.PL9" "$x/$1.old"
    kept_old="$kept_old $1"
}

# The names in folder DIR but PELKORA.PL9, sorted.
names() {
    find "$1" -mindepth 1 -maxdepth 1 ! -name PELKORA.PL9 -printf '%f\n' | LC_ALL=C sort
}

# Runs COMMAND in case folder NAME with standard input from IN; keeps its
# output, its status and the names it left in the folder as TAG's.
win_do() {
    tag=$1 name=$2 in=$3
    shift 3
    tags="$tags $tag"
    names "$w/$name" >"$w/$tag.before"
    status=0
    (cd "$w/$name" && "$@" <"$in" >"$w/$tag.out" 2>"$w/$tag.err") || status=$?
    echo "$status" >"$w/$tag.status"
    names "$w/$name" | LC_ALL=C comm -13 "$w/$tag.before" - >"$w/$tag.left"
}

# Runs MORVATEL.EXE in case folder NAME with standard input from IN and the
# ARGS.
win_run() {
    tag=$1 name=$2 in=$3
    shift 3
    win_do "$tag" "$name" "$in" "$MORVATEL_WINE" "$exe" "$@"
}

# Runs the Linux build in the twin of case folder NAME with standard input
# from IN and the ARGS: its output with CR LF line ends and its status are
# what TAG is expected to give.
host_run() {
    tag=$1 name=$2 in=$3
    shift 3
    status=0
    (cd "$h/$name" && "$host" "$@" <"$in" >"$x/$tag.lf" 2>/dev/null) || status=$?
    sed -z 's/\n/\r\n/g' "$x/$tag.lf" >"$x/$tag"
    echo "$status" >"$x/$tag.status"
}

# Both programs: the same files, the same input, the same arguments.
both_run() {
    win_run "$@"
    host_run "$@"
}

# What only Windows prints: TAG ends with STATUS and shows TEXT (printf's
# escapes) on the console.
expect() {
    # shellcheck disable=SC2059 # the text is the format
    printf "$3" >"$x/$1"
    echo "$2" >"$x/$1.status"
}

# The usage text.
new_case USAGE
both_run USAGE USAGE /dev/null

# The example address book; further arguments are ignored.
new_case EXAMPLE
put EXAMPLE book.txt <"$example"
both_run EXAMPLE EXAMPLE /dev/null book.txt more args

# The line format at its edges: names of 80, 81 and 90 bytes, a value of
# 253 bytes, lines of 254, 255, 300 and 600 bytes (cut into pieces), line
# feeds alone, zero bytes, 0xFF, 0x1A; then lines of every length from 0 to
# 300 bytes, every fifth with a line feed alone, enough of them to meet the
# ends of the 64 KiB buffers at many offsets, the last with no line end.
new_case NASTY
{
    edge_lines
    printf '\032\r\n'
    sweep_lines 3
} | put NASTY book.txt
both_run NASTY NASTY /dev/null book.txt

# A Unicode name, with a character beyond the first 65536 (a pair of
# surrogates in UTF-16): opened, and named in the message as given, in
# UTF-8.
unicode='Adrés ☎ 𝄞.txt'
new_case UNICODE
put UNICODE "$unicode" <"$example"
both_run UNICODE UNICODE /dev/null "$unicode"

# Input that cannot be opened: no such file, no such folder, a folder, a
# name that Windows does not allow. None asks or touches PELKORA.PL9.
new_case OPEN
printf '%s' "$old" | put OPEN PELKORA.PL9
mkdir "$w/OPEN/sub" "$h/OPEN/sub"
both_run OPEN_FILE OPEN /dev/null nope.txt
both_run OPEN_FOLDER OPEN /dev/null 'nodir\x.txt'
win_run OPEN_DIR OPEN /dev/null sub
expect OPEN_DIR 1 '\r\nUnable to open sub\r\nPermission denied\r\n'
win_run OPEN_NAME OPEN /dev/null '*.txt'
expect OPEN_NAME 1 '\r\nUnable to open *.txt\r\nInvalid argument\r\n'

# An input that fails to be read: the old PELKORA.PL9 stays.
new_case READ
ln -s /proc/self/mem "$w/READ/mem.txt"
ln -s /proc/self/mem "$h/READ/mem.txt"
printf '%s' "$old" | put READ PELKORA.PL9
keep_old READ
both_run READ READ "$work/y" mem.txt

# The question answered from a redirected standard input: y, Y, n, an
# empty file and /dev/null (an end of input: declined), and NUL, through
# cmd.
for c in Y:y YU:Y N:n EMPTY:empty NULL:; do
    name=ANSWER_${c%%:*} key=${c#*:}
    new_case "$name"
    put "$name" book.txt <"$example"
    printf '%s' "$old" | put "$name" PELKORA.PL9
    both_run "$name" "$name" "${key:+$work/}${key:-/dev/null}" book.txt
done
new_case ANSWER_NUL
put ANSWER_NUL book.txt <"$example"
printf '%s' "$old" | put ANSWER_NUL PELKORA.PL9
win_do ANSWER_NUL ANSWER_NUL /dev/null "$MORVATEL_WINE" cmd /c \
    "$(windows_path "$exe") book.txt <NUL >$(windows_path "$w/ANSWER_NUL.cmd")"
mv "$w/ANSWER_NUL.cmd" "$w/ANSWER_NUL.out"
host_run ANSWER_NUL ANSWER_NUL /dev/null book.txt

# The input is PELKORA.PL9 itself: under other cases of its name, relative
# and absolute paths, a hard link and the hard link's 8.3 short name.
# Refused, asking nothing, touching nothing.
new_case SAME
printf '%s' "$old" | put SAME PELKORA.PL9
mkdir "$w/SAME/sub" "$h/SAME/sub"
ln "$w/SAME/PELKORA.PL9" "$w/SAME/pelkora-hard-link.book"
ln "$h/SAME/PELKORA.PL9" "$h/SAME/pelkora-hard-link.book"
both_run SAME_LINK SAME /dev/null pelkora-hard-link.book
short=$(cd "$w/SAME" && "$MORVATEL_WINE" cmd /c dir /x pelkora-hard-link.book 2>/dev/null </dev/null |
    tr -d '\r' | awk '$NF == "pelkora-hard-link.book" { print $(NF - 1) }')
case $short in
*~*) ;;
*)
    echo "no 8.3 short name for the hard link (dir /x gave \"$short\")"
    exit 1
    ;;
esac
i=0
for path in PELKORA.PL9 pelkora.pl9 '.\PELKORA.PL9' 'sub\..\PeLkOrA.Pl9' \
    "$(windows_path "$w/SAME/PELKORA.PL9")" "$(windows_path "$w/SAME")/pelkora.PL9" "$short"; do
    i=$((i + 1))
    win_run "SAME$i" SAME /dev/null "$path"
    expect "SAME$i" 1 "\\r\\nUnable to convert $(printf '%s' "$path" | sed 's/\\/\\\\/g')\\r\\nIt is PELKORA.PL9 itself\\r\\n"
done

# Made read-only (for root too, immutable).
read_only() {
    chmod a-w "$1"
    if $root && ! chattr +i "$1"; then
        echo "chattr +i failed: as root, read-only needs the immutable flag to hold"
        exit 1
    fi
}

# Where nothing may be written: a read-only PELKORA.PL9, PELKORA.PL9 a
# folder, a folder that takes no new file. Asked about, then refused as
# Windows refuses them, before anything is made; untouched.
new_case RO
put RO book.txt <"$example"
printf '%s' "$old" | put RO PELKORA.PL9
keep_old RO
read_only "$w/RO/PELKORA.PL9"
win_run RO RO "$work/y" book.txt
expect RO 1 "$prompt\\r\\nCouldn't save to PELKORA.PL9\\r\\nPermission denied"
new_case FOLDER
put FOLDER book.txt <"$example"
mkdir "$w/FOLDER/PELKORA.PL9" "$h/FOLDER/PELKORA.PL9"
win_run FOLDER FOLDER "$work/y" book.txt
expect FOLDER 1 "$prompt\\r\\nCouldn't save to PELKORA.PL9\\r\\nPermission denied"
new_case NOCREATE
put NOCREATE book.txt <"$example"
printf '%s' "$old" | put NOCREATE PELKORA.PL9
keep_old NOCREATE
read_only "$w/NOCREATE"
win_run NOCREATE NOCREATE "$work/y" book.txt
expect NOCREATE 1 "$prompt\\r\\nCouldn't save to PELKORA.PL9\\r\\nPermission denied"

# Hidden and system: the new PELKORA.PL9 keeps both attributes (set one at
# a time: wine's attrib takes one a call).
new_case HIDDEN
put HIDDEN book.txt <"$example"
printf '%s' "$old" | put HIDDEN PELKORA.PL9
for attribute in +h +s; do
    (cd "$w/HIDDEN" && "$MORVATEL_WINE" cmd /c attrib "$attribute" PELKORA.PL9) </dev/null \
        >/dev/null 2>&1
done
both_run HIDDEN HIDDEN "$work/y" book.txt

# The address book is standard input itself (one file, opened twice): the
# answer is not read from it, and with no console to ask at, the question
# is declined as at the end of input. The book begins with Y, and replaces
# nothing.
new_case STDIN_BOOK
printf 'Yvonne Smith=1\r\n' | put STDIN_BOOK book.txt
printf '%s' "$old" | put STDIN_BOOK PELKORA.PL9
keep_old STDIN_BOOK
win_run STDIN_BOOK STDIN_BOOK "$w/STDIN_BOOK/book.txt" book.txt
expect STDIN_BOOK 1 "$prompt"

# Who may use the file: an old PELKORA.PL9 that others may not read (wine
# shows the mode bits as the access list: the others' bits are the entry
# for Everyone, the owner's its user's and group's) is replaced by one that
# they may not read either, where a new file is readable by all.
new_case ACCESS
put ACCESS book.txt <"$example"
printf '%s' "$old" | put ACCESS PELKORA.PL9
chmod 600 "$w/ACCESS/PELKORA.PL9"
both_run ACCESS ACCESS "$work/y" book.txt

# A PELKORA.PL9 that comes during the run, others not to read it (saved
# there once the new file is made, while the book still comes through a
# FIFO), is asked about then: y replaces it with a file that grants no more
# than it did, n leaves it as it is. The Linux twin has it from the start,
# and says and does the same.
for c in LATE_Y:y LATE_N:n; do
    name=${c%%:*} key=${c#*:}
    new_case "$name"
    mkfifo "$w/$name/book.fifo"
    cp "$example" "$h/$name/book.fifo"
    printf newcomer | tee "$h/$name/PELKORA.PL9" >"$work/newcomer"
    # shellcheck disable=SC2016 # the writer's own arguments
    timeout 60 sh -c '
        exec 3>"$1/book.fifo"
        until [ -n "$(find "$1" -name "~PL9*.TMP")" ]; do sleep 0.05; done
        cp "$2" "$1/PELKORA.PL9"
        chmod 600 "$1/PELKORA.PL9"
        cat "$3" >&3' sh "$w/$name" "$work/newcomer" "$example" &
    win_run "$name" "$name" "$work/$key" book.fifo
    wait $! || fail "$name: the FIFO's writer did not finish"
    host_run "$name" "$name" "$work/$key" book.fifo
done

# A run at work holds its new file open: another run in the same folder
# meanwhile, which replaces PELKORA.PL9 itself, does not take that file for
# one left behind, and the first run ends as it would alone.
new_case BUSY
mkfifo "$w/BUSY/book.fifo"
cp "$example" "$h/BUSY/book.fifo"
put BUSY other.txt <"$example"
printf '%s' "$old" | put BUSY PELKORA.PL9
# shellcheck disable=SC2016 # the writer's own arguments
timeout 60 sh -c '
    exec 3>"$1/book.fifo"
    until [ -n "$(find "$1" -name "~PL9*.TMP")" ]; do sleep 0.05; done
    status=0
    (cd "$1" && "$2" "$3" other.txt <"$4" >/dev/null 2>&1) || status=$?
    echo "$status" >"$5"
    cat "$6" >&3' sh "$w/BUSY" "$MORVATEL_WINE" "$exe" "$work/y" "$w/BUSY.other" "$example" &
win_run BUSY BUSY "$work/y" book.fifo
wait $! || fail "BUSY: the FIFO's writer did not finish"
host_run BUSY BUSY "$work/y" book.fifo

# What a power cut or a killed run leaves, a file under a temporary name
# that no one holds, empty or beginning with the signature (also one named
# as earlier versions named them), is cleared by the next run; anything
# else under such a name (another file, a folder, a link, a name with one
# digit more) stays as it is.
new_case LEFTOVER
put LEFTOVER book.txt <"$example"
printf '%s' "$old" | put LEFTOVER PELKORA.PL9
signature=$(head -c 35 "$h/EXAMPLE/PELKORA.PL9")
lo=$w/LEFTOVER
: >"$lo/~PL9DEADBEEF.TMP"
printf '%s\000A\n1\n' "$signature" >"$lo/~PL900000001.TMP"
: >"$lo/~PL9ABCD.TMP"
printf 'not ours' >"$lo/~PL900000002.TMP"
mkdir "$lo/~PL900000003.TMP"
printf '%s' "$signature" | tee "$work/linked.pl9" >"$x/linked.pl9"
ln -s "$work/linked.pl9" "$lo/~PL900000004.TMP"
: >"$lo/~PL9000000005.TMP"
printf '%s\n' '~PL900000002.TMP' '~PL900000003.TMP' '~PL900000004.TMP' '~PL9000000005.TMP' \
    book.txt | LC_ALL=C sort >"$x/LEFTOVER.names"
both_run LEFTOVER LEFTOVER "$work/y" book.txt

# PELKORA.PL9 a link to a file in another folder: that file is replaced,
# in its own folder, and the link stays.
new_case LINK
mkdir "$w/LINK_TARGET" "$h/LINK_TARGET"
printf '%s' "$old" | tee "$w/LINK_TARGET/book.pl9" >"$h/LINK_TARGET/book.pl9"
put LINK book.txt <"$example"
ln -s ../LINK_TARGET/book.pl9 "$w/LINK/PELKORA.PL9"
ln -s ../LINK_TARGET/book.pl9 "$h/LINK/PELKORA.PL9"
names "$w/LINK_TARGET" >"$w/LINK_TARGET.before"
both_run LINK LINK "$work/y" book.txt

# Whether the input is PELKORA.PL9 cannot be told when the name cannot be
# looked at: a loop of links.
new_case LOOP
put LOOP book.txt <"$example"
ln -s loop "$w/LOOP/PELKORA.PL9"
ln -s PELKORA.PL9 "$w/LOOP/loop"
win_run LOOP LOOP "$work/y" book.txt
expect LOOP 1 '\r\nUnable to convert book.txt\r\nCannot tell if it is PELKORA.PL9\r\nToo many levels of symbolic links\r\n'

# A full device: PELKORA.PL9 a link to /dev/full, which fails every write
# with ENOSPC (error 112 in Windows): at the final close of a small file,
# and while the records of a large one are written. A device is written
# into directly, and the link stays.
big() {
    awk 'BEGIN { for (i = 0; i < 12000; i++) printf "Name_%d=value %d\r\n", i, i * 7919 }'
}
new_case FULL
put FULL small.txt <"$example"
big | put FULL big.txt
ln -s /dev/full "$w/FULL/PELKORA.PL9"
ln -s /dev/full "$h/FULL/PELKORA.PL9"
both_run FULL_SMALL FULL "$work/y" small.txt
both_run FULL_BIG FULL "$work/y" big.txt

# A write that fails part of the way, at a file size limit: the old
# PELKORA.PL9 stays.
new_case LIMIT
big | put LIMIT big.txt
head -c 50000 /dev/urandom | put LIMIT PELKORA.PL9
keep_old LIMIT
win_do LIMIT LIMIT "$work/y" sh -c 'trap "" XFSZ; ulimit -f 200; exec "$@"' sh "$MORVATEL_WINE" \
    "$exe" big.txt
expect LIMIT 1 "${prompt}Unable to write to PELKORA.PL9\\r\\nInput/output error"

# A run killed while it writes (SIGKILL, which gives wine no time to do
# anything, as TerminateProcess on Windows) leaves its new file, part
# written; the next run in the folder clears it.
new_case KILLED
mkfifo "$w/KILLED/killed-run.fifo"
big | put KILLED big.txt
printf '%s' "$old" | put KILLED PELKORA.PL9
# shellcheck disable=SC2016 # the writer's own arguments
timeout 60 sh -c '
    exec 3>"$1/killed-run.fifo"
    cat "$1/big.txt" >&3
    until [ -n "$(find "$1" -name "~PL9*.TMP" -size +0)" ]; do sleep 0.05; done
    pkill -KILL -f "[M]ORVATEL.EXE killed-run.fifo"' sh "$w/KILLED" &
(cd "$w/KILLED" && "$MORVATEL_WINE" "$exe" killed-run.fifo <"$work/y" >/dev/null 2>&1) || true
wait $! || fail "KILLED: the run was not killed while it wrote"
rm "$w/KILLED/killed-run.fifo"
find "$w/KILLED" -name '~PL9*.TMP' -size +0 -printf '%f\n' >"$w/KILLED.leftover"
both_run KILLED KILLED "$work/y" big.txt

# A disk that fills up: a small file system mounted on the case folder and
# mapped as a wine drive, so that the run's folder is that drive's root,
# with the address book (304 KiB), an old PELKORA.PL9 of 320 KiB and room
# left for the new one (316 KiB) alone but not beside the old one (768
# KiB: the old stays whole and the write fails), and for both (1280 KiB).
disk_case() {
    name=$1 kib=$2 drive=$3
    new_case "$name"
    small_drive "$w/$name" "$kib" "$drive"
    big | put "$name" big.txt
    head -c 327680 /dev/urandom | put "$name" PELKORA.PL9
}
if $root; then
    disk_case DISK_NO_ROOM 768 m:
    keep_old DISK_NO_ROOM
    win_run DISK_NO_ROOM DISK_NO_ROOM "$work/y" big.txt
    expect DISK_NO_ROOM 1 "${prompt}Unable to write to PELKORA.PL9\\r\\nNo space left on device"
    disk_case DISK_ROOM 1280 n:
    both_run DISK_ROOM DISK_ROOM "$work/y" big.txt
else
    echo "DISK_NO_ROOM, DISK_ROOM: not run: mounting a small file system needs root (LIMIT" \
        "fails a write part of the way all the same)"
fi

# --- Checks -----------------------------------------------------------------

for tag in $tags; do
    same_status "$tag" "$w/$tag.status" "$x/$tag.status" "$w/$tag.err"
    same_bytes "$tag: console output" "$w/$tag.out" "$x/$tag"
    if [ -s "$w/$tag.left" ]; then
        fail "$tag: left behind: $(tr '\n' ' ' <"$w/$tag.left")"
    else
        pass "$tag: no file left behind"
    fi
done

# PELKORA.PL9 as the Linux program left it, or as the case put it there on
# both sides, or the old one that a failed run must leave as it was; a link
# or a folder stays what it was.
for name in $folders; do
    if [ -L "$h/$name/PELKORA.PL9" ] || [ -d "$h/$name/PELKORA.PL9" ]; then
        if [ -L "$w/$name/PELKORA.PL9" ] || [ -d "$w/$name/PELKORA.PL9" ]; then
            pass "$name: PELKORA.PL9 still the link or folder it was"
        else
            fail "$name: PELKORA.PL9 is no longer the link or folder it was"
        fi
        continue
    fi
    case " $kept_old " in
    *" $name "*) same_bytes "$name: the old PELKORA.PL9" "$w/$name/PELKORA.PL9" "$x/$name.old" ;;
    *) same_bytes_or_neither "$name: PELKORA.PL9" "$w/$name/PELKORA.PL9" "$h/$name/PELKORA.PL9" ;;
    esac
done
if [ -n "$(find "$w/RO/PELKORA.PL9" -perm /222)" ]; then
    fail "RO: PELKORA.PL9 lost its read-only mode"
else
    pass "RO: PELKORA.PL9 still read-only"
fi
attributes=$(cd "$w/HIDDEN" && "$MORVATEL_WINE" cmd /c attrib PELKORA.PL9 </dev/null 2>/dev/null |
    cut -c1-11)
case $attributes in
*S*H* | *H*S*) pass "HIDDEN: the new PELKORA.PL9 is still hidden and system" ;;
*) fail "HIDDEN: the new PELKORA.PL9 lost an attribute (attrib gave \"$attributes\")" ;;
esac
for name in ACCESS LATE_Y; do
    if [ -n "$(find "$w/$name/PELKORA.PL9" -perm /007)" ]; then
        fail "$name: others may use the new PELKORA.PL9 ($(stat -c %A "$w/$name/PELKORA.PL9"))"
    else
        pass "$name: others may not use the new PELKORA.PL9 either"
    fi
done
if [ "$(cat "$w/BUSY.other" 2>/dev/null)" = 0 ]; then
    pass "BUSY: the other run in the folder converted too"
else
    fail "BUSY: the other run in the folder ended with $(cat "$w/BUSY.other" 2>/dev/null)"
fi
if [ ! -s "$w/KILLED.leftover" ]; then
    fail "KILLED: the killed run left no file to clear"
elif [ -n "$(find "$w/KILLED" -name '~PL9*.TMP')" ]; then
    fail "KILLED: the next run left $(cat "$w/KILLED.leftover")"
else
    pass "KILLED: the next run cleared $(cat "$w/KILLED.leftover")"
fi
if names "$lo" | cmp -s - "$x/LEFTOVER.names"; then
    pass "LEFTOVER: the leftovers cleared, the others as they were"
else
    fail "LEFTOVER: left: $(names "$lo" | tr '\n' ' ')"
fi
same_bytes "LEFTOVER: the file the link leads to" "$work/linked.pl9" "$x/linked.pl9"
same_bytes "LINK: the file the link leads to" "$w/LINK_TARGET/book.pl9" "$h/LINK_TARGET/book.pl9"
if names "$w/LINK_TARGET" | cmp -s - "$w/LINK_TARGET.before"; then
    pass "LINK: nothing left beside the file the link leads to"
else
    fail "LINK: left beside the file the link leads to: $(names "$w/LINK_TARGET" | tr '\n' ' ')"
fi

summary
