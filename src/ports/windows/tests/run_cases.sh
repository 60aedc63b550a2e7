#!/bin/sh
# MORVATEL.EXE end to end under wine, with standard input and output
# redirected, one run a case in a folder of its own. The expected bytes come
# from the Linux build run on the same files in a twin folder, its line feeds
# on the console as CR LF; the few texts that only Windows prints are
# written out here. Every case checks the console output, the exit status
# and PELKORA.PL9 afterwards.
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
    # An immutable file would stay, and its folder with it.
    [ ! -e "$work/win/RO/PELKORA.PL9" ] || chattr -i "$work/win/RO/PELKORA.PL9" 2>/dev/null || true
    if [ "${MORVATEL_WINDOWS_KEEP:-}" = 1 ]; then
        echo "work folder: $work"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
w=$work/win    # the Windows program's folders
h=$work/host   # the Linux program's twins
x=$work/expect # expected console output and status
mkdir -p "$w" "$h" "$x"

old="old address book, must stay as it is"
prompt='\r\nPELKORA.PL9 already exists, overwrite?\r\n Y to continue '
printf y >"$work/y"
printf Y >"$work/Y"
printf n >"$work/n"
: >"$work/empty"

# A path as Windows programs under wine see it: Z: is the root.
windows_path() {
    printf 'Z:%s' "$1" | tr / '\134'
}

# shellcheck source=../../../testing/checks.sh
. "$(dirname "$0")/../../../testing/checks.sh"

# --- Setting up and running the cases ------------------------------------

tags=""    # the runs, in order
folders="" # the case folders, in order

# A case folder NAME on both sides.
new_case() {
    mkdir -p "$w/$1" "$h/$1"
    folders="$folders $1"
}

# Puts standard input into FILE in case folder NAME, on both sides.
put() {
    tee "$w/$1/$2" >"$h/$1/$2"
}

# Runs MORVATEL.EXE in case folder NAME with standard input from IN and the
# ARGS; keeps its output and its status as TAG's.
win_run() {
    tag=$1 name=$2 in=$3
    shift 3
    tags="$tags $tag"
    status=0
    (cd "$w/$name" && "$MORVATEL_WINE" "$exe" "$@" <"$in" >"$w/$tag.out" 2>"$w/$tag.err") ||
        status=$?
    echo "$status" >"$w/$tag.status"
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

# An input that fails to be read: the partial file stays.
new_case READ
ln -s /proc/self/mem "$w/READ/mem.txt"
ln -s /proc/self/mem "$h/READ/mem.txt"
both_run READ READ /dev/null mem.txt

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
tags="$tags ANSWER_NUL"
status=0
(cd "$w/ANSWER_NUL" && "$MORVATEL_WINE" cmd /c "$(windows_path "$exe") book.txt <NUL >out.txt" \
    </dev/null >"$w/ANSWER_NUL.err" 2>&1) || status=$?
echo "$status" >"$w/ANSWER_NUL.status"
mv "$w/ANSWER_NUL/out.txt" "$w/ANSWER_NUL.out"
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

# PELKORA.PL9 that cannot be written: read-only (for root too, immutable),
# a folder. Asked about, then refused as Windows refuses them; untouched.
new_case RO
put RO book.txt <"$example"
printf '%s' "$old" | put RO PELKORA.PL9
chmod a-w "$w/RO/PELKORA.PL9"
if [ "$(id -u)" = 0 ] && ! chattr +i "$w/RO/PELKORA.PL9"; then
    echo "chattr +i failed: as root, a read-only file needs the immutable flag to stay read-only"
    exit 1
fi
win_run RO RO "$work/y" book.txt
expect RO 1 "$prompt\\r\\nCouldn't save to PELKORA.PL9\\r\\nPermission denied"
new_case FOLDER
put FOLDER book.txt <"$example"
mkdir "$w/FOLDER/PELKORA.PL9" "$h/FOLDER/PELKORA.PL9"
win_run FOLDER FOLDER "$work/y" book.txt
expect FOLDER 1 "$prompt\\r\\nCouldn't save to PELKORA.PL9\\r\\nPermission denied"

# Whether the input is PELKORA.PL9 cannot be told when the name cannot be
# looked at: a loop of links.
new_case LOOP
put LOOP book.txt <"$example"
ln -s loop "$w/LOOP/PELKORA.PL9"
ln -s PELKORA.PL9 "$w/LOOP/loop"
win_run LOOP LOOP "$work/y" book.txt
expect LOOP 1 '\r\nUnable to convert book.txt\r\nCannot tell if it is PELKORA.PL9\r\nToo many levels of symbolic links\r\n'

# A full disk: PELKORA.PL9 a link to /dev/full, which fails every write
# with ENOSPC (error 112 in Windows): at the final close of a small file,
# and while the records of a large one are written.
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

# A write that fails part of the way, at a file size limit: what was
# written stays.
new_case LIMIT
big | put LIMIT big.txt
host_run LIMIT_FULL LIMIT /dev/null big.txt
tags="$tags LIMIT"
status=0
(
    cd "$w/LIMIT"
    trap '' XFSZ
    ulimit -f 200
    exec "$MORVATEL_WINE" "$exe" big.txt </dev/null >"$w/LIMIT.out" 2>"$w/LIMIT.err"
) || status=$?
echo "$status" >"$w/LIMIT.status"
expect LIMIT 1 'Unable to write to PELKORA.PL9\r\nInput/output error'

# --- Checks -----------------------------------------------------------------

show() {
    od -A d -c "$1" | head -8 | sed 's/^/         /'
}

# The bytes of GOT are EXPECTED's; both missing is the same too.
same_bytes() {
    label=$1 got=$2 expected=$3
    if [ ! -e "$got" ] && [ ! -e "$expected" ]; then
        pass "$label (neither)"
    elif [ -f "$got" ] && [ -f "$expected" ] && cmp -s "$got" "$expected"; then
        pass "$label"
    else
        fail "$label"
        echo "       got:"
        if [ -f "$got" ]; then show "$got"; else echo "         (no file)"; fi
        echo "       expected:"
        if [ -f "$expected" ]; then show "$expected"; else echo "         (no file)"; fi
    fi
}

for tag in $tags; do
    got=$(cat "$w/$tag.status") wanted=$(cat "$x/$tag.status")
    if [ "$got" = "$wanted" ]; then
        pass "$tag: exit status $wanted"
    else
        fail "$tag: exit status $got, expected $wanted"
        sed 's/^/         /' "$w/$tag.err"
    fi
    same_bytes "$tag: console output" "$w/$tag.out" "$x/$tag"
done

# PELKORA.PL9 as the Linux program left it, or as the case put it there on
# both sides; a link to a device is left as it is.
for name in $folders; do
    if [ -L "$h/$name/PELKORA.PL9" ] || [ -d "$h/$name/PELKORA.PL9" ]; then
        if [ -L "$w/$name/PELKORA.PL9" ] || [ -d "$w/$name/PELKORA.PL9" ]; then
            pass "$name: PELKORA.PL9 still the link or folder it was"
        else
            fail "$name: PELKORA.PL9 is no longer the link or folder it was"
        fi
        continue
    fi
    [ "$name" != LIMIT ] || continue
    same_bytes "$name: PELKORA.PL9" "$w/$name/PELKORA.PL9" "$h/$name/PELKORA.PL9"
done
if [ -n "$(find "$w/RO/PELKORA.PL9" -perm /222)" ]; then
    fail "RO: PELKORA.PL9 lost its read-only mode"
else
    pass "RO: PELKORA.PL9 still read-only"
fi

# The limited run kept the first bytes of what the whole run writes.
size=$(wc -c <"$w/LIMIT/PELKORA.PL9")
head -c "$size" "$h/LIMIT/PELKORA.PL9" >"$work/prefix"
if [ "$size" -gt 0 ] && [ "$size" -lt "$(wc -c <"$h/LIMIT/PELKORA.PL9")" ] &&
    cmp -s "$w/LIMIT/PELKORA.PL9" "$work/prefix"; then
    pass "LIMIT: PELKORA.PL9 holds the first $size bytes"
else
    fail "LIMIT: PELKORA.PL9 ($size bytes) is not a part of the whole output"
fi

summary
