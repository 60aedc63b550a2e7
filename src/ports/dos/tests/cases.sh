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
