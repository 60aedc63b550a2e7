# shellcheck shell=sh
# Sourced by the install and package tests: run_example <program> <example>
# <empty folder to make> [<emulator> <argument>...] converts the example
# address book in that folder and checks the exit status, the message and
# the address book file's signature; then pl9text, beside the program,
# writes the file back as text, and the program converts that text into the
# same file again. Given an emulator, both programs run under it (programs
# built for another architecture).

run_example() {
    run_program=$1 run_input=$2 run_folder=$3
    shift 3
    mkdir "$run_folder"
    status=0
    (cd "$run_folder" && "$@" "$run_program" "$run_input" </dev/null >"$run_folder.out") ||
        status=$?
    [ "$status" -eq 0 ] || fail "$run_program $run_input ended with status $status"
    grep -q "converted to PELKORA.PL9 (address book file) successfully!" "$run_folder.out" ||
        fail "no success message: $(cat "$run_folder.out")"
    signature=$(head -c 35 "$run_folder/PELKORA.PL9")
    [ "$signature" = "Tiravel Oskum (c) 1995 Version 1.84" ] ||
        fail "PELKORA.PL9 begins with '$signature'"
    echo "$run_program: converted $run_input"

    pl9text=$(dirname "$run_program")/pl9text
    (cd "$run_folder" && "$@" "$pl9text" >back.txt 2>"$run_folder.err") ||
        fail "$pl9text ended with status $?: $(cat "$run_folder.err")"
    grep -q "^PELKORA.PL9 converted to text successfully!" "$run_folder.err" ||
        fail "no success message from pl9text: $(cat "$run_folder.err")"
    mv "$run_folder/PELKORA.PL9" "$run_folder/first.pl9"
    (cd "$run_folder" && "$@" "$run_program" back.txt </dev/null >/dev/null) ||
        fail "$run_program back.txt failed"
    cmp "$run_folder/first.pl9" "$run_folder/PELKORA.PL9" ||
        fail "the text of $pl9text gives another file"
    echo "$pl9text: wrote it back as text, converted into the same file"
}
