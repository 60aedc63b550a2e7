#!/bin/sh
# PL9TEXT.EXE end to end under wine, one run a case, standard input from
# /dev/null and standard output to a pipe, to a file (opened by the shell,
# or by cmd as on Windows), into the input itself, closed, onto a full
# device and, as root, onto a full disk. The expected text, messages and
# status come from the Linux pl9text run on the same files in a twin
# folder, its messages' line feeds as CR LF; the few texts that only
# Windows prints are written out here. Every case checks standard output
# byte for byte, standard error, the exit status and that the folder it
# read is as it was, byte for byte; the text of an address book that
# MORVATEL.EXE wrote converts back, with MORVATEL.EXE, into the same file.
#
#   pl9text_cases.sh PL9TEXT.EXE MORVATEL.EXE linux-pl9text example-book
#
# The environment is the one the wine server was started with (see
# wine_server.sh). Set MORVATEL_WINDOWS_KEEP=1 to keep the work folder.
set -eu

for program in "$1" "$2"; do
    [ -f "$program" ] || { echo "$program is not there: build it first"; exit 1; }
done
exe=$(realpath "$1")
morvatel=$(realpath "$2")
host=$(realpath "$3")
example=$(realpath "$4")

# shellcheck source=../../../testing/checks.sh
. "$(dirname "$0")/../../../testing/checks.sh"
# shellcheck source=wine_cases.sh
. "$(dirname "$0")/wine_cases.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/morvatel-pl9text-XXXXXX")
trap 'finish_work "$work"' EXIT
w=$work/win    # the case folders that PL9TEXT.EXE reads
h=$work/host   # their twins, for the Linux program
o=$work/out    # what each run of PL9TEXT.EXE gave
x=$work/expect # what each run is expected to give
mkdir -p "$w" "$h" "$o" "$x"
root=false
[ "$(id -u)" != 0 ] || root=true

# --- The address book files ---------------------------------------------

# A case folder NAME on both sides.
new_case() {
    mkdir -p "$w/$1" "$h/$1"
}

# Puts standard input into FILE in case folder NAME, on both sides.
put() {
    tee "$w/$1/$2" >"$h/$1/$2"
}

# MORVATEL.EXE makes the PELKORA.PL9 of case folder NAME from book.txt
# there; the twin gets the same file.
convert_book() {
    if ! (cd "$w/$1" && "$MORVATEL_WINE" "$morvatel" book.txt </dev/null >/dev/null 2>&1); then
        echo "MORVATEL.EXE failed to convert the book of $1"
        exit 1
    fi
    cp "$w/$1/PELKORA.PL9" "$h/$1/PELKORA.PL9"
}

# One record of an address book file, NAME and VALUE in printf's escapes.
record() {
    # shellcheck disable=SC2059 # the escapes are the format
    printf "\\000$1\\n$2\\n\\n"
}

# printf's escapes for the bytes FIRST to LAST, without CR and LF.
escapes() {
    awk -v first="$1" -v last="$2" \
        'BEGIN { for (i = first; i <= last; i++) if (i != 10 && i != 13) printf "\\%03o", i }'
}

# The example, and a nasty book (the line format at its edges, lines of
# every length, 139 KB: more than two reads), written by MORVATEL.EXE.
new_case EXAMPLE
put EXAMPLE book.txt <"$example"
convert_book EXAMPLE
new_case NASTY
{
    edge_lines
    printf '\032\r\n'
    sweep_lines 3
} | put NASTY book.txt
convert_book NASTY
signature() {
    head -c 35 "$w/EXAMPLE/PELKORA.PL9"
}

# Every byte that a text can hold (all but 00; CR and LF only as line
# ends), both line ends, and a Ctrl+Z.
new_case BYTES
{
    signature
    record B1 "$(escapes 1 127)"
    record B2 "$(escapes 128 255)"
    record 'own line feed' 'x\n'
    record Z '\032'
} | put BYTES PELKORA.PL9

# Entries that a text cannot hold, between ones that it can.
new_case FLAWS
{
    signature
    record A 1
    record 'B=C' 2
    record D_E 3
    record 'F\000' 4
    record "$(repeat n 81)" 5
    record G 'x\000y'
    record H 'x\ry'
    record I "$(repeat v 252)"
    record J "$(repeat v 253)"
    record K last
} | put FLAWS PELKORA.PL9

# Damaged files: cut inside the third entry, and a byte that is not 00
# where the second should start. Files that are not address books: a text,
# an empty file. A folder, and a file that fails to be read.
new_case DAMAGED
head -c 120 "$w/EXAMPLE/PELKORA.PL9" | put DAMAGED cut.pl9
{
    signature
    record A 1
    printf 'x'
    record B 2
} | put DAMAGED start.pl9
put DAMAGED addrbook.txt <"$example"
: | put DAMAGED empty.pl9
mkdir "$w/DAMAGED/folder" "$h/DAMAGED/folder"
ln -s /proc/self/mem "$w/DAMAGED/mem.pl9"
ln -s /proc/self/mem "$h/DAMAGED/mem.pl9"

# A folder without PELKORA.PL9.
new_case NONE

# A Unicode name, with a character beyond the first 65536; a hard link to
# PELKORA.PL9.
new_case NAMES
cp "$w/EXAMPLE/PELKORA.PL9" "$w/NAMES/PELKORA.PL9"
cp "$w/EXAMPLE/PELKORA.PL9" "$h/NAMES/PELKORA.PL9"
unicode='Adrés☎𝄞.pl9'
cp "$w/NAMES/PELKORA.PL9" "$w/NAMES/$unicode"
cp "$w/NAMES/PELKORA.PL9" "$h/NAMES/$unicode"
ln "$w/NAMES/PELKORA.PL9" "$w/NAMES/pelkora-link.pl9"

# --- Running the cases ------------------------------------------------------

tags="" # the runs, in order

# The folder DIR, every file by its checksum and size.
snapshot() {
    (cd "$1" && find . -type f -exec cksum {} + -o -print | LC_ALL=C sort)
}

# Runs PL9TEXT.EXE as TAG in case folder NAME with the ARGS; HOW its
# standard output goes:
#   pipe     into a pipe
#   file     into a file that the shell opened (under wine, a handle
#            without a volume)
#   cmd      into a file that cmd opened (>), as on Windows
#   closed   nowhere: standard output closed
#   full     into /dev/full
#   disk     into a file on drive P:, a small disk that fills up (cmd's >)
#   self     appended into the first argument, by the shell (>>)
#   cmdself  appended into the first argument, by cmd (>>)
win_run() {
    tag=$1 name=$2 how=$3
    shift 3
    tags="$tags $tag"
    snapshot "$w/$name" >"$o/$tag.before"
    out=$o/$tag.out err=$o/$tag.err
    : >"$out"
    command=$(windows_path "$exe")
    status=0
    cd "$w/$name"
    case $how in
    pipe)
        {
            "$MORVATEL_WINE" "$exe" "$@" </dev/null 2>"$err" || echo $? >"$o/$tag.status"
        } | cat >"$out"
        ;;
    file) "$MORVATEL_WINE" "$exe" "$@" </dev/null >"$out" 2>"$err" || status=$? ;;
    cmd) "$MORVATEL_WINE" cmd /c "$command $* >$(windows_path "$out")" </dev/null 2>"$err" || status=$? ;;
    closed) "$MORVATEL_WINE" "$exe" "$@" </dev/null >&- 2>"$err" || status=$? ;;
    full) "$MORVATEL_WINE" "$exe" "$@" </dev/null >/dev/full 2>"$err" || status=$? ;;
    disk) "$MORVATEL_WINE" cmd /c "$command $* >P:\\BOOK.TXT" </dev/null 2>"$err" || status=$? ;;
    self) "$MORVATEL_WINE" "$exe" "$@" </dev/null >>"$1" 2>"$err" || status=$? ;;
    cmdself) "$MORVATEL_WINE" cmd /c "$command $* >>$1" </dev/null 2>"$err" || status=$? ;;
    esac
    cd "$work"
    [ "$how" = pipe ] && [ -e "$o/$tag.status" ] || echo "$status" >"$o/$tag.status"
    snapshot "$w/$name" >"$o/$tag.after"
}

# Runs the Linux program as TAG in the twin of case folder NAME with the
# ARGS, standard output into a file (or /dev/full, for the HOW of full and
# disk): its text, its messages with CR LF and its status are what TAG is
# expected to give.
host_run() {
    tag=$1 name=$2 how=$3
    shift 3
    to=$x/$tag.out
    case $how in full | disk) to=/dev/full ;; esac
    status=0
    (cd "$h/$name" && "$host" "$@" </dev/null >"$to" 2>"$x/$tag.lf") || status=$?
    sed -z 's/\n/\r\n/g' "$x/$tag.lf" >"$x/$tag.err"
    echo "$status" >"$x/$tag.status"
}

# Both programs: the same files, the same arguments.
both_run() {
    win_run "$@"
    host_run "$@"
}

# What only Windows prints: TAG ends with STATUS, writes no text and shows
# MESSAGE (printf's escapes) on standard error.
expect() {
    # shellcheck disable=SC2059 # the message is the format
    printf "$3" >"$x/$1.err"
    echo "$2" >"$x/$1.status"
    : >"$x/$1.out"
}

# The table of cases: TAG, case folder, standard output, arguments.
both_run EXAMPLE EXAMPLE pipe
both_run EXAMPLE_FILE EXAMPLE file PELKORA.PL9
both_run NASTY NASTY cmd PELKORA.PL9
both_run BYTES_PIPE BYTES pipe
both_run BYTES_FILE BYTES file PELKORA.PL9
both_run BYTES_CMD BYTES cmd PELKORA.PL9
both_run FLAWS FLAWS pipe
both_run CUT DAMAGED pipe cut.pl9
both_run START DAMAGED file start.pl9
both_run TEXT DAMAGED pipe addrbook.txt
both_run EMPTY DAMAGED pipe empty.pl9
both_run READ DAMAGED pipe mem.pl9
both_run MISSING DAMAGED pipe missing.pl9
both_run NONE NONE pipe
both_run UNICODE NAMES pipe "$unicode" more args
both_run FULL_SMALL EXAMPLE full
both_run FULL_BIG NASTY full
win_run FOLDER DAMAGED pipe folder
expect FOLDER 1 '\r\nUnable to open folder\r\nPermission denied\r\n'
for c in SELF:self:PELKORA.PL9 SELF_CMD:cmdself:PELKORA.PL9 SELF_CASE:cmdself:pelkora.pl9 \
    SELF_LINK:cmdself:pelkora-link.pl9; do
    tag=${c%%:*} how=${c#*:} how=${how%%:*} arg=${c##*:}
    win_run "$tag" NAMES "$how" "$arg"
    expect "$tag" 1 "\\r\\nUnable to convert $arg\\r\\nIt is standard output itself\\r\\n"
done
win_run CLOSED EXAMPLE closed
expect CLOSED 1 '\r\nUnable to write to standard output\r\nBad file descriptor\r\n'
if $root; then
    mkdir "$work/disk"
    small_drive "$work/disk" 64 p:
    both_run DISK NASTY disk PELKORA.PL9
else
    echo "DISK: not run: mounting a small file system needs root (FULL_SMALL and FULL_BIG" \
        "fill a device all the same)"
fi

# --- Checks -----------------------------------------------------------------

for tag in $tags; do
    same_status "$tag" "$o/$tag.status" "$x/$tag.status" "$o/$tag.err"
    [ ! -e "$x/$tag.out" ] || same_bytes "$tag: standard output" "$o/$tag.out" "$x/$tag.out"
    same_bytes "$tag: standard error" "$o/$tag.err" "$x/$tag.err"
    if cmp -s "$o/$tag.before" "$o/$tag.after"; then
        pass "$tag: the folder as it was"
    else
        fail "$tag: the folder changed:"
        diff "$o/$tag.before" "$o/$tag.after" | sed 's/^/         /'
    fi
done

# The way back: MORVATEL.EXE converts the text of TAG into the
# PELKORA.PL9 of case folder NAME again.
for c in EXAMPLE:EXAMPLE NASTY:NASTY BYTES_CMD:BYTES; do
    tag=${c%%:*} name=${c#*:}
    mkdir "$work/back-$tag"
    cp "$o/$tag.out" "$work/back-$tag/book.txt"
    (cd "$work/back-$tag" && "$MORVATEL_WINE" "$morvatel" book.txt </dev/null >/dev/null 2>&1) || true
    same_bytes "$tag: the text converts back into the same PELKORA.PL9" \
        "$work/back-$tag/PELKORA.PL9" "$w/$name/PELKORA.PL9"
done

summary
