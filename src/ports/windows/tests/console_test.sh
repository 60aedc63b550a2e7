#!/bin/sh
# MORVATEL.EXE at a real console: wine's console host on a terminal that
# tmux makes, keys typed there as a user types them, and the screen read
# back. Checks the screen, the exit status, PELKORA.PL9 against the Linux
# build's, that the run left no file behind, and that the terminal's
# settings are as they were. Then PL9TEXT.EXE there: its text and its
# messages on the screen, and either of them redirected.
#
#   console_test.sh MORVATEL.EXE linux-morvatel example-book PL9TEXT.EXE
#
# The environment is the one the wine server was started with (see
# wine_server.sh). The terminal sends Ctrl+C as SIGINT, which wine passes
# to the program as the console's Ctrl+C signal. Keys are typed only once
# the console host has put the terminal in its raw mode: until then they
# would be the terminal's, echoed by it or thrown away.
set -eu

for program in "$1" "$4"; do
    [ -f "$program" ] || { echo "$program is not there: build it first"; exit 1; }
done
exe=$(realpath "$1")
host=$(realpath "$2")
example=$(realpath "$3")
pl9text=$(realpath "$4")

work=$(mktemp -d "${TMPDIR:-/tmp}/morvatel-console-XXXXXX")
socket=morvatel-windows-$$
feeder="" # what writes a FIFO input, while it does
cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    [ -z "$feeder" ] || kill "$feeder" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

old="old address book, must stay as it is"

# shellcheck source=../../../testing/checks.sh
. "$(dirname "$0")/../../../testing/checks.sh"
# shellcheck source=wine_cases.sh
. "$(dirname "$0")/wine_cases.sh"

# Waits up to TENTHS tenths of a second for the command to succeed.
wait_for() {
    tenths=$1
    shift
    while ! "$@"; do
        [ "$tenths" -gt 0 ] || return 1
        tenths=$((tenths - 1))
        sleep 0.1
    done
}

screen() {
    tmux -L "$socket" capture-pane -p -t case | sed -e 's/ *$//' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
}

# Whether the console host has the terminal in its raw mode: no echo, no
# line editing.
terminal_is_raw() {
    stty -F "$1" -a 2>/dev/null | grep -Eq '(^| )-echo( |$)'
}

screen_shows() {
    screen | grep -qF -- "$1"
}

# Whether the run in DIR has asked its question, on the screen or, with
# standard output redirected, in out.txt.
asked() {
    if [ "$2" = out ]; then
        grep -qF "Y to continue" "$1/out.txt" 2>/dev/null
    else
        screen_shows "Y to continue"
    fi
}

asked_or_ended() {
    asked "$1" "$2" || [ -s "$1/status" ]
}

# The names in the case folder DIR that neither the case nor its run.sh
# put there.
left_behind() {
    find "$1" -mindepth 1 -maxdepth 1 ! -name book.txt ! -name PELKORA.PL9 ! -name y.txt \
        ! -name in.fifo ! -name run.sh ! -name status ! -name 'tty.*' ! -name out.txt \
        ! -name err.txt ! -name 'screen*' -printf '%f\n'
}

made_a_file() {
    [ -n "$(left_behind "$1")" ]
}

# The program that a run runs: MORVATEL.EXE, then PL9TEXT.EXE.
program=$exe

# One run: in a fresh folder with the example book as book.txt and an old
# PELKORA.PL9 (unless the case put one there), `PROGRAM ARG` at a terminal
# of 160 by 25 (standard output to out.txt when REDIRECT is "out", standard
# error to err.txt when it is "err", standard input from a file holding y
# when it is "in", ARG a FIFO that
# gives the example book and then stays open when it is "fifo"); once the
# question shows, the KEYS, where "+echoed" waits for the answer's echo and
# "+made" for a new file in the folder (none: the run ends by itself).
# Leaves the screen in $dir/screen. Returns 1 when the run did not end, and
# 2 when it never asked: then no key was typed and the folder is as it was.
run_at_console() {
    dir=$1 redirect=$2 arg=$3 keys=$4
    mkdir -p "$dir"
    cp "$example" "$dir/book.txt"
    [ -e "$dir/PELKORA.PL9" ] || [ -L "$dir/PELKORA.PL9" ] || printf '%s' "$old" >"$dir/PELKORA.PL9"
    printf y >"$dir/y.txt"
    rm -f "$dir/status" "$dir/tty.before" "$dir/tty.after"
    if [ "$redirect" = fifo ]; then
        rm -f "$dir/$arg"
        mkfifo "$dir/$arg"
        (
            exec >"$dir/$arg"
            cat "$example"
            exec sleep 600
        ) &
        feeder=$!
    fi
    to=""
    [ "$redirect" != out ] || to='>out.txt'
    [ "$redirect" != err ] || to='2>err.txt'
    [ "$redirect" != in ] || to='<y.txt'
    cat >"$dir/run.sh" <<EOF
cd '$dir'
trap : INT
stty -g >tty.before
'$MORVATEL_WINE' '$program' '$arg' $to
status=\$?
# Wine's console host puts the terminal's settings back as it ends, which
# may be a moment after the program.
tenths=50
while [ "\$(stty -g)" != "\$(cat tty.before)" ] && [ \$tenths -gt 0 ]; do
    sleep 0.1
    tenths=\$((tenths - 1))
done
stty -g >tty.after
echo \$status >status
exec sleep 60
EOF
    tmux -L "$socket" -f /dev/null new-session -d -x 160 -y 25 -s case "sh '$dir/run.sh'"
    if [ -n "$keys" ]; then
        # Keys typed before the console host has taken the terminal over
        # would be the terminal's: echoed by it, or thrown away.
        tty=$(tmux -L "$socket" display-message -p -t case '#{pane_tty}')
        wait_for 600 asked_or_ended "$dir" "$redirect" || true
        if ! asked "$dir" "$redirect"; then
            screen >"$dir/screen"
            tmux -L "$socket" kill-server
            [ -z "$feeder" ] || kill "$feeder" 2>/dev/null || true
            feeder=""
            return 2
        fi
        wait_for 100 terminal_is_raw "$tty" || true
        for key in $keys; do
            case $key in
            +echoed) wait_for 300 screen_shows "Y to continue y" || fail "$dir: no echo" ;;
            +made) wait_for 300 made_a_file "$dir" || fail "$dir: no new file made" ;;
            *) tmux -L "$socket" send-keys -t case "$key" ;;
            esac
        done
    fi
    ended=0
    wait_for 300 test -s "$dir/status" || ended=1
    screen >"$dir/screen"
    tmux -L "$socket" kill-server
    [ -z "$feeder" ] || kill "$feeder" 2>/dev/null || true
    feeder=""
    return "$ended"
}

# The Linux program's PELKORA.PL9 for the same book and the answer y.
mkdir -p "$work/host"
cp "$example" "$work/host/book.txt"
printf '%s' "$old" >"$work/host/PELKORA.PL9"
(cd "$work/host" && printf y | "$host" book.txt >"$work/host/out.lf") || true
printf '%s' "$old" >"$work/old"
converted="book.txt file converted to PELKORA.PL9 (address book file) successfully!"

# One case: NAME, how standard output goes, the argument, the keys, the
# status wanted ("-": any) and PELKORA.PL9's ("new", "old", "link": the
# link the case put there, or "book": the address book file that the case
# put there, as it was), and the screen's lines.
check_case() {
    name=$1 redirect=$2 arg=$3 keys=$4 status=$5 file=$6
    shift 6
    dir=$work/$name
    started=$(date +%s)
    ran=0
    run_at_console "$dir" "$redirect" "$arg" "$keys" || ran=$?
    # Under load, wine has been seen to end with status 1 and no word before
    # the program ran at all: such a run is tried once more, and said.
    if [ "$ran" = 2 ]; then
        echo "note   $name: the run never asked (status: $(cat "$dir/status" 2>/dev/null || echo none, after 60 s)); once more"
        sed 's/^/         |/' "$dir/screen"
        ran=0
        run_at_console "$dir" "$redirect" "$arg" "$keys" || ran=$?
    fi
    took=$(($(date +%s) - started))
    [ "$took" -lt 5 ] || echo "note   $name: the case took $took s"
    if [ "$ran" != 0 ]; then
        if [ "$ran" = 2 ]; then fail "$name: the run never asked"; else fail "$name: the run did not end"; fi
        sed 's/^/         |/' "$dir/screen"
        return
    fi
    got=$(cat "$dir/status")
    if [ "$status" = - ] || [ "$got" = "$status" ]; then
        pass "$name: exit status $got"
    else
        fail "$name: exit status $got, expected $status"
    fi
    printf '%s\n' "$@" >"$dir/screen.expected"
    if cmp -s "$dir/screen" "$dir/screen.expected"; then
        pass "$name: screen"
    else
        fail "$name: screen"
        echo "       got:"
        sed 's/^/         |/' "$dir/screen"
        echo "       expected:"
        sed 's/^/         |/' "$dir/screen.expected"
    fi
    case $file in
    old) expected=$work/old ;;
    book) expected=$work/book.pl9 ;;
    *) expected=$work/host/PELKORA.PL9 ;;
    esac
    if [ "$file" = link ] && [ -L "$dir/PELKORA.PL9" ]; then
        pass "$name: PELKORA.PL9 still the link it was"
    elif [ "$file" != link ] && [ ! -L "$dir/PELKORA.PL9" ] && cmp -s "$dir/PELKORA.PL9" "$expected"; then
        pass "$name: PELKORA.PL9 ($file)"
    else
        fail "$name: PELKORA.PL9 is not the $file one"
    fi
    left=$(left_behind "$dir")
    if [ -z "$left" ]; then pass "$name: no file left behind"; else fail "$name: left behind: $left"; fi
    if cmp -s "$dir/tty.before" "$dir/tty.after"; then pass "$name: terminal settings as before"; else fail "$name: terminal settings changed"; fi
}

question='PELKORA.PL9 already exists, overwrite?'
check_case Y screen book.txt y 0 new '' "$question" ' Y to continue y' "$converted"
check_case N screen book.txt n 1 old '' "$question" ' Y to continue n'
# A capital Y comes as Shift pressed, then the key: Shift alone is no key.
check_case SHIFT_Y screen book.txt Y 0 new '' "$question" ' Y to continue Y' "$converted"
check_case UP screen book.txt Up 1 old '' "$question" ' Y to continue'
check_case F1 screen book.txt F1 1 old '' "$question" ' Y to continue'
check_case F5 screen book.txt F5 1 old '' "$question" ' Y to continue'
check_case ESCAPE screen book.txt Escape 1 old '' "$question" ' Y to continue'
check_case ENTER screen book.txt Enter 1 old '' "$question" ' Y to continue'
check_case SPACE screen book.txt Space 1 old '' "$question" ' Y to continue'
check_case CTRL_C screen book.txt C-c 1 old '' "$question" ' Y to continue'

# The echo goes to the screen also when standard output goes to a file,
# which holds what the Linux program prints, with CR LF.
check_case Y_FILE out book.txt y 0 new y
sed -z 's/\n/\r\n/g' "$work/host/out.lf" >"$work/host/out.crlf"
same_bytes "Y_FILE: the output file" "$work/Y_FILE/out.txt" "$work/host/out.crlf"

# The answer from a file, at a console: echoed there too.
check_case Y_INPUT in book.txt '' 0 new '' "$question" ' Y to continue y' "$converted"

# Ctrl+C while the address book is being written, its input a FIFO that
# stays open. With PELKORA.PL9 a device, nothing is made beside it and the
# program ends as the system ends it; with a file, the new one beside it is
# removed and the program ends the same way, the old file as it was. (The
# console's close takes the same way on Windows; under wine, a terminal
# that closes ends the program by SIGHUP, with no console event.)
mkdir -p "$work/CTRL_C_DEVICE"
ln -s /dev/null "$work/CTRL_C_DEVICE/PELKORA.PL9"
check_case CTRL_C_DEVICE fifo in.fifo 'y +echoed C-c' - link '' "$question" ' Y to continue y'
check_case CTRL_C_WRITE fifo in.fifo 'y +made C-c' "$(cat "$work/CTRL_C_DEVICE/status")" old '' \
    "$question" ' Y to continue y'

# A name beyond ASCII, printed to the console as given; long enough that
# the message reaches the console in two parts, the first ending inside the
# two bytes of an é (160 bytes in).
name="Adrés Ωμέγα x$(awk 'BEGIN { for (i = 0; i < 70; i++) printf "é" }').txt"
check_case NAME screen "$name" '' 1 old '' "Unable to open $name" 'No such file or directory'

# PL9TEXT.EXE at the console, on an address book file with characters
# beyond ASCII, a value that ends with its own line feed and an entry that
# a text cannot hold: the text shows as characters, line by line, and the
# messages from standard error where they come, the entry left out after
# the lines before it. With standard error redirected the screen shows the
# text alone, and with standard output redirected the messages alone, the
# file holding the text, which the Linux morvatel converts into the same
# entries.
mkdir -p "$work/book"
printf 'Adrés_Ωμέγα=+46 8 123\r\nB=own line feed\nC=3\r\n' >"$work/book/book.txt"
(cd "$work/book" && "$host" book.txt </dev/null >/dev/null)
printf '\000D\n4\n\n' >"$work/entry_d"
{
    cat "$work/book/PELKORA.PL9"
    printf '\000B_C\n2\n\n'
    cat "$work/entry_d"
} >"$work/book.pl9"
text='Adrés Ωμέγα=+46 8 123
B=own line feed
C=3'
skipped='
Entry 4 at offset 90 not converted
Its name holds an underscore'
end='
PELKORA.PL9 not converted completely!
Entries written: 4'
program=$pl9text
for name in PL9TEXT PL9TEXT_ERR PL9TEXT_OUT; do
    mkdir -p "$work/$name"
    cp "$work/book.pl9" "$work/$name/PELKORA.PL9"
done
check_case PL9TEXT screen PELKORA.PL9 '' 1 book "$text" "$skipped" 'D=4' "$end"
check_case PL9TEXT_ERR err PELKORA.PL9 '' 1 book "$text" 'D=4'
printf '%s\n' "$skipped" "$end" | sed 's/$/\r/' >"$work/err.expected"
same_bytes "PL9TEXT_ERR: the messages in err.txt" "$work/PL9TEXT_ERR/err.txt" "$work/err.expected"
check_case PL9TEXT_OUT out PELKORA.PL9 '' 1 book "$skipped" "$end"
mkdir -p "$work/back"
cp "$work/PL9TEXT_OUT/out.txt" "$work/back/book.txt"
(cd "$work/back" && "$host" book.txt </dev/null >/dev/null) || true
cat "$work/book/PELKORA.PL9" "$work/entry_d" >"$work/back.expected"
same_bytes "PL9TEXT_OUT: out.txt converts into the entries written" "$work/back/PELKORA.PL9" \
    "$work/back.expected"

summary
