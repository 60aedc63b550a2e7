# shellcheck shell=sh
# The pieces that the DOS program's end-to-end scripts share: writing the
# batch file, setting up the cases beside their host twins, and checking
# the results (counted by src/testing/checks.sh, which the scripts source
# first). Sourced by run_cases.sh (dosbox) and freedos/run_cases.sh (a
# FreeDOS kernel), which set, before they use them:
#
#   bat       the batch file being written
#   c, h, x   the folder that becomes C:, the host runs' twins of its case
#             folders, the expected console outputs and exit statuses
#   host      the host build
#   work      the work folder
#   statuses  (for the checks) C:\STATUS.TXT as the host reads it
#
# and define from_c PATH, which prints where the host reads the file at PATH
# on C: (backslashes) after the run.
# shellcheck disable=SC2154 # those variables are the sourcing script's

# --- Building the batch file and the host's expectations --------------------

# Appends one line to the batch file.
dos() {
    printf '%s\r\n' "$*" >>"$bat"
}

# Appends the exit status of the command before it, as "NAME STATUS", to
# C:\STATUS.TXT. IF ERRORLEVEL N means "at least N".
dos_status() {
    dos "IF NOT ERRORLEVEL 1 ECHO $1 0 >>C:\\STATUS.TXT"
    dos "IF ERRORLEVEL 1 IF NOT ERRORLEVEL 2 ECHO $1 1 >>C:\\STATUS.TXT"
    dos "IF ERRORLEVEL 2 ECHO $1 more >>C:\\STATUS.TXT"
}

# A case folder, C:\NAME, with its twin for the host run.
new_case() {
    mkdir -p "$c/$1" "$h/$1"
}

# Puts standard input into FILE in case NAME, on both sides.
put() {
    tee "$c/$1/$2" >"$h/$1/$2"
}

# N lines of a 1-byte name and a 40-byte value, for the full-disk cases:
# 45 bytes in PELKORA.PL9 each.
records() {
    i=0
    while [ $i -lt "$1" ]; do
        printf 'N=%s\r\n' "$(repeat w 40)"
        i=$((i + 1))
    done
}

# Runs the host build in case NAME's twin folder with standard input from
# IN (a path, or /dev/null) and the ARGS; keeps its console output, in CR LF
# form, as the expectation TAG, and its exit status as TAG.status.
host_run() {
    tag=$1 name=$2 in=$3
    shift 3
    status=0
    (cd "$h/$name" && "$host" "$@" <"$in" >"$x/$tag.lf") || status=$?
    sed -z 's/\n/\r\n/g' "$x/$tag.lf" >"$x/$tag"
    echo "$status" >"$x/$tag.status"
}

# The address book file's signature, as the program writes it.
signature() {
    printf 'Tiravel Oskum (c) 1995 Version 1.84'
}

# --- Checks ---------------------------------------------------------------

# The exit status that the batch file recorded for TAG is WANTED.
status_is() {
    tag=$1 wanted=$2
    got=$(awk -v tag="$tag" '$1 == tag { print $2 }' "$statuses" 2>/dev/null | tr -d '\r')
    if [ "$got" = "$wanted" ]; then
        pass "$tag: exit status $wanted"
    else
        fail "$tag: exit status ${got:-(none)}, expected $wanted"
    fi
}

# Console output and exit status of TAG, as expected; OUT names its file on C:.
console_is() {
    tag=$1 out=$2
    status_is "$tag" "$(cat "$x/$tag.status")"
    same_bytes "$tag: console output" "$(from_c "$out")" "$x/$tag"
}

# The text screen that TESTAID dumped for case NAME, trailing blanks
# dropped, shows EXPECTED from its top, and nothing below.
screen_is() {
    name=$1 expected=$2
    sed 's/ *\r$//' "$(from_c "$name\\SCREEN.TXT")" >"$work/$name.screen" 2>/dev/null || true
    lines=$(wc -l <"$expected")
    { cat "$expected" && yes '' | head -n $((25 - lines)); } >"$work/$name.screen.expected"
    same_bytes "$name: screen" "$work/$name.screen" "$work/$name.screen.expected"
}

# The names in a folder, one a line, sorted: NAMES is a list of them as
# `ls` or `mdir -b` gives them (paths are cut to their last part).
sorted_names() {
    printf '%s\n' "$@" | sed 's|/$||; s|.*/||' | grep -v '^$' | sort
}

# The folder holds exactly the names EXPECTED (blank-separated); GOT is the
# names it holds, as sorted_names takes them.
names_are() {
    label=$1 got=$2 expected=$3
    # shellcheck disable=SC2086 # the lists are split into names
    if [ "$(sorted_names $got)" = "$(sorted_names $expected)" ]; then
        pass "$label: the folder holds $expected"
    else
        # shellcheck disable=SC2086
        fail "$label: the folder holds $(sorted_names $got | tr '\n' ' ')not $expected"
    fi
}

# The names in folder DIR of the FAT image IMAGE (mtools' IMAGE@@OFFSET too).
image_names() {
    mdir -a -b -i "$1" "::${2:-}" 2>/dev/null | sed 's|/$||; s|.*/||'
}

# The file PATH on the FAT image IMAGE has the attributes LETTERS (mattrib's:
# R, H, S), each of them.
attributes_are() {
    label=$1 image=$2 path=$3 letters=$4
    got=$(mattrib -i "$image" "::$path" | sed 's/::.*//' | tr -d ' ')
    missing=$(printf '%s' "$letters" | tr -d "$got")
    if [ -z "$missing" ]; then
        pass "$label: ${path##*/} has the attributes $letters"
    else
        fail "$label: ${path##*/} has the attributes '$got', not all of $letters"
    fi
}

# LISTING (names with their paths, one a line, as `find` or `mdir -/ -b`
# give them) holds no new file left behind: no PELKORA.$00 to PELKORA.$99,
# no PELKORA.$OK.
nothing_behind() {
    label=$1 listing=$2
    left=$(printf '%s\n' "$listing" | grep -i 'PELKORA\.\$..$' || true)
    if [ -z "$left" ]; then
        pass "$label: no new file left behind"
    else
        fail "$label: left behind: $(echo "$left" | tr '\n' ' ')"
    fi
}

# The FAT file system in IMAGE, from byte OFFSET on, has no fault that
# fsck.fat would mend (lost clusters of a file deleted while open, ...).
consistent() {
    label=$1 image=$2 offset=$3
    dd if="$image" of="$work/fsck.img" bs=512 skip=$((offset / 512)) status=none
    if fsck.fat -n "$work/fsck.img" >"$work/fsck.log" 2>&1; then
        pass "$label: the file system is consistent"
    else
        fail "$label: fsck.fat finds faults"
        sed 's/^/         /' "$work/fsck.log"
    fi
    rm -f "$work/fsck.img"
}

# The time the tests give an old PELKORA.PL9, and look for on it after a run
# that must leave it as it was: DOS keeps times to two seconds, and a run
# that rewrote the file would give it today's.
OLD_TIME="2001-02-03 4:05"

# Dates the files at PATHS on the host with OLD_TIME (mcopy -m takes it over).
date_old() {
    touch -d "$OLD_TIME" "$@"
}

# The file PELKORA.PL9 in folder DIR of the FAT image IMAGE, or at the host
# path DIR/PELKORA.PL9 when IMAGE is empty, still has OLD_TIME.
dated_old() {
    label=$1 image=$2 dir=$3
    if [ -n "$image" ]; then
        got=$(mdir -a -i "$image" "::$dir" 2>/dev/null |
            awk '$1 == "PELKORA" && $2 == "PL9" { print $4, $5 }')
    else
        got=$(date -r "$dir/PELKORA.PL9" '+%Y-%m-%d %-H:%M' 2>/dev/null || true)
    fi
    if [ "$got" = "$OLD_TIME" ]; then
        pass "$label: PELKORA.PL9 keeps its time"
    else
        fail "$label: PELKORA.PL9 has the time '$got', not $OLD_TIME"
    fi
}

# --- PL9TEXT.COM ----------------------------------------------------------------
#
# Its cases, one table for every DOS: each runs PL9TEXT.COM in its folder
# C:\NAME, standard output redirected as the case says, standard error in a
# file through TESTAID E (COMMAND.COM cannot redirect it), and gives what
# the host's pl9text gives in the twin folder: the same bytes on standard
# output, the same messages, the same exit status. The sourcing script sets
# text_host, the host's pl9text, and example, the example address book.

# Runs the host's pl9text in case NAME's twin folder with the ARGS; keeps
# its standard output as TAG.out, its standard error in CR LF form as
# TAG.err, and its exit status as TAG.status.
host_text() {
    tag=$1 name=$2
    shift 2
    status=0
    (cd "$h/$name" && "$text_host" "$@" </dev/null >"$x/$tag.out" 2>"$x/$tag.lf") || status=$?
    sed -z 's/\n/\r\n/g' "$x/$tag.lf" >"$x/$tag.err"
    echo "$status" >"$x/$tag.status"
}

# Appends the batch lines that run PL9TEXT.COM with the ARGS in the current
# folder, standard output redirected by OUT (">OUT.TXT", ">>BOOK.PL9"),
# standard error into the file ERR, and record its exit status as TAG.
dos_text() {
    tag=$1 out=$2 err=$3
    shift 3
    dos "C:\\TESTAID.COM E $err C:\\PL9TEXT.COM $* $out"
    dos_status "$tag"
}

# Case NAME's PELKORA.PL9, made by MORVATEL.COM from the text on standard
# input, as the host's morvatel makes its twin.
dos_book() {
    put "$1" IN.TXT
    (cd "$h/$1" && "$host" IN.TXT </dev/null >/dev/null) || true
    dos "CD \\$1"
    dos 'C:\MORVATEL.COM IN.TXT >NUL'
}

# The way round: MORVATEL.COM converts case NAME's OUT.TXT again, in its
# folder BACK.
dos_back() {
    dos 'MD BACK'
    dos 'CD BACK'
    dos 'C:\MORVATEL.COM ..\OUT.TXT >NUL'
    dos 'CD ..'
}

# The address book file's signature, then the records given as printf
# formats.
book() {
    head -c 35 "$h/TBOOK/PELKORA.PL9"
    for record in "$@"; do
        # shellcheck disable=SC2059 # each record is a format of escapes
        printf "$record"
    done
}

# The table, written into the batch file with the host's expectations.
text_cases() {
    # A book of MORVATEL.COM's, read with no argument: PELKORA.PL9. Its
    # text, converted again by MORVATEL.COM, gives the same file.
    new_case TBOOK
    dos_book TBOOK <"$example"
    dos_text TBOOK '>OUT.TXT' ERR.TXT
    dos_back
    host_text TBOOK TBOOK

    # Lines of every length from 0 to 300 bytes, twice: records of pieces,
    # and lines that meet the ends of the 512-byte buffers at every offset.
    new_case TSWEEP
    sweep_lines 2 | dos_book TSWEEP
    dos_text TSWEEP '>OUT.TXT' ERR.TXT PELKORA.PL9
    dos_back
    host_text TSWEEP TSWEEP PELKORA.PL9

    # The line format at its edges as MORVATEL.COM writes it: zero bytes,
    # pieces of long lines, values that end with their own line feed, 0xFF,
    # and a Ctrl-Z that must not end the output; every byte comes out as it
    # is, and back.
    new_case TEDGES
    { edge_lines && printf 'Z=a\032b\r\nafter=the Ctrl-Z\r\n'; } | dos_book TEDGES
    dos_text TEDGES '>OUT.TXT' ERR.TXT PELKORA.PL9
    dos_back
    host_text TEDGES TEDGES PELKORA.PL9

    # Damaged and foreign files: cut inside its last entry, a record that
    # does not start with 00 (after one that is written), entries that a
    # text cannot hold (names with "=" and "_", a value with a carriage
    # return) between entries that are written, a text address book.
    new_case TCUT
    size=$(wc -c <"$h/TBOOK/PELKORA.PL9")
    head -c $((size - 5)) "$h/TBOOK/PELKORA.PL9" | put TCUT CUT.PL9
    new_case TSTART
    book '\000A\n1\n\n' 'XB\n2\n\n' | put TSTART START.PL9
    new_case TFLAWS
    book '\000A\n1\n\n' '\000B=C\n2\n\n' '\000D_E\n3\n\n' '\000F\n4\r5\n\n' '\000G\n6\n\n' |
        put TFLAWS FLAWS.PL9
    new_case TTEXT
    put TTEXT ADDRBOOK.TXT <"$example"
    for fixture in TCUT:CUT.PL9 TSTART:START.PL9 TFLAWS:FLAWS.PL9 TTEXT:ADDRBOOK.TXT; do
        name=${fixture%%:*} file=${fixture#*:}
        dos "CD \\$name"
        dos_text "$name" '>OUT.TXT' ERR.TXT "$file"
        host_text "$name" "$name" "$file"
    done

    # Nothing to read: no PELKORA.PL9 where no argument is given, and a
    # name that leads nowhere.
    new_case TMISSING
    dos 'CD \TMISSING'
    dos_text TMISSING1 '>OUT1.TXT' ERR1.TXT
    dos_text TMISSING2 '>OUT2.TXT' ERR2.TXT NOPE.PL9
    host_text TMISSING1 TMISSING
    host_text TMISSING2 TMISSING NOPE.PL9

    # Standard output appended to the file being read: DOS shows the two
    # alike, and PL9TEXT refuses, as it cannot tell them apart; the book
    # stays as it is. Appended to another file, the text follows what
    # stood there.
    new_case TAPPEND
    put TAPPEND PELKORA.PL9 <"$h/TBOOK/PELKORA.PL9"
    printf 'what stood there\r\n' | put TAPPEND OTHER.TXT
    dos 'CD \TAPPEND'
    dos_text TAPPEND1 '>>PELKORA.PL9' ERR1.TXT
    dos_text TAPPEND2 '>>OTHER.TXT' ERR2.TXT
    printf '\r\nUnable to convert PELKORA.PL9\r\nCannot tell if it is standard output\r\n' \
        >"$x/TAPPEND1.err"
    printf 'Both are files of the same size and time\r\n' >>"$x/TAPPEND1.err"
    echo 1 >"$x/TAPPEND1.status"
    host_text TAPPEND2 TAPPEND
    { printf 'what stood there\r\n' && cat "$x/TAPPEND2.out"; } >"$x/TAPPEND2.other"
}

# What PL9TEXT.COM gave for TAG: the exit status, standard output in the
# file OUT and standard error in ERR on C:, as the host's.
text_is() {
    tag=$1 out=$2 err=$3
    status_is "$tag" "$(cat "$x/$tag.status")"
    [ -z "$out" ] || same_bytes "$tag: standard output" "$(from_c "$out")" "$x/$tag.out"
    same_bytes "$tag: standard error" "$(from_c "$err")" "$x/$tag.err"
}

# The checks of the table.
check_text_cases() {
    for name in TBOOK TSWEEP TEDGES TCUT TSTART TFLAWS TTEXT; do
        text_is "$name" "$name\\OUT.TXT" "$name\\ERR.TXT"
    done
    for name in TBOOK TSWEEP TEDGES; do
        same_bytes "$name: MORVATEL.COM's PELKORA.PL9, as the host's" \
            "$(from_c "$name\\PELKORA.PL9")" "$h/$name/PELKORA.PL9"
        same_bytes "$name: its text converted again by MORVATEL.COM" \
            "$(from_c "$name\\BACK\\PELKORA.PL9")" "$h/$name/PELKORA.PL9"
    done
    for i in 1 2; do
        text_is "TMISSING$i" "TMISSING\\OUT$i.TXT" "TMISSING\\ERR$i.TXT"
    done
    text_is TAPPEND1 "" 'TAPPEND\ERR1.TXT'
    same_bytes "TAPPEND1: PELKORA.PL9 as it was" "$(from_c 'TAPPEND\PELKORA.PL9')" \
        "$h/TBOOK/PELKORA.PL9"
    text_is TAPPEND2 "" 'TAPPEND\ERR2.TXT'
    same_bytes "TAPPEND2: the text after what stood in OTHER.TXT" \
        "$(from_c 'TAPPEND\OTHER.TXT')" "$x/TAPPEND2.other"
}
