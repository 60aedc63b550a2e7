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

# --- Checks ---------------------------------------------------------------

show() {
    od -A d -c "$1" | head -8 | sed 's/^/         /'
}

# The bytes of GOT are EXPECTED's.
same_bytes() {
    label=$1 got=$2 expected=$3
    if [ -f "$got" ] && cmp -s "$got" "$expected"; then
        pass "$label"
    else
        fail "$label"
        echo "       got:"
        if [ -f "$got" ]; then show "$got"; else echo "         (no file)"; fi
        echo "       expected:"
        show "$expected"
    fi
}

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
# give them) holds no new file left behind: no PELKORA.000 to PELKORA.999.
nothing_behind() {
    label=$1 listing=$2
    left=$(printf '%s\n' "$listing" | grep -i 'PELKORA\.[0-9][0-9][0-9]$' || true)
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
