# shellcheck shell=sh
# Sourced by the install and package tests: run_example <program> <example>
# <empty folder to make> converts the example address book in that folder and
# checks the exit status, the message and the address book file's signature;
# then pl9text, beside the program, writes the file back as text, and the
# program converts that text into the same file again.

run_example() {
    mkdir "$3"
    status=0
    (cd "$3" && "$1" "$2" </dev/null >"$3.out") || status=$?
    [ "$status" -eq 0 ] || fail "$1 $2 ended with status $status"
    grep -q "converted to PELKORA.PL9 (address book file) successfully!" "$3.out" ||
        fail "no success message: $(cat "$3.out")"
    signature=$(head -c 35 "$3/PELKORA.PL9")
    [ "$signature" = "Tiravel Oskum (c) 1995 Version 1.84" ] ||
        fail "PELKORA.PL9 begins with '$signature'"
    echo "$1: converted $2"

    pl9text=$(dirname "$1")/pl9text
    (cd "$3" && "$pl9text" >back.txt 2>"$3.err") ||
        fail "$pl9text ended with status $?: $(cat "$3.err")"
    grep -q "^PELKORA.PL9 converted to text successfully!" "$3.err" ||
        fail "no success message from pl9text: $(cat "$3.err")"
    mv "$3/PELKORA.PL9" "$3/first.pl9"
    (cd "$3" && "$1" back.txt </dev/null >/dev/null) || fail "$1 back.txt failed"
    cmp "$3/first.pl9" "$3/PELKORA.PL9" || fail "the text of $pl9text gives another file"
    echo "$pl9text: wrote it back as text, converted into the same file"
}
