# shellcheck shell=sh
# Sourced by the install and package tests: run_example <program> <example>
# <empty folder to make> converts the example address book in that folder and
# checks the exit status, the message and the address book file's signature.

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
}
