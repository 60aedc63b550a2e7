#!/bin/sh
# The Windows release archive's own checks, after the common ones
# (cmake/release_test.sh): its README.TXT says how to run both programs,
# the unpacked MORVATEL.EXE converts the example under wine as the Linux
# build does, and the unpacked PL9TEXT.EXE gives back a text that converts
# to the same PELKORA.PL9.
#
# usage: release_test.sh <linux-morvatel> <example-book> <unpacked folder>
set -eu

host=$1
example=$2
unpacked=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "windows_release_test: $*" >&2
    exit 1
}

grep -q "console window" "$unpacked/README.TXT" || fail "README.TXT does not say how to run it"
grep -q "PL9TEXT PELKORA.PL9 > BOOK.TXT" "$unpacked/README.TXT" ||
    fail "README.TXT does not say how to run PL9TEXT"

# The program as unpacked, on the example.
mkdir "$work/win" "$work/host"
cp "$example" "$work/win/ADDRBOOK.TXT"
cp "$example" "$work/host/ADDRBOOK.TXT"
(cd "$work/win" && "$MORVATEL_WINE" "$unpacked/MORVATEL.EXE" ADDRBOOK.TXT </dev/null >out.txt 2>err.txt) ||
    fail "the unpacked MORVATEL.EXE failed: $(cat "$work/win/err.txt")"
(cd "$work/host" && "$host" ADDRBOOK.TXT </dev/null | sed -z 's/\n/\r\n/g' >out.txt)
cmp "$work/win/out.txt" "$work/host/out.txt" || fail "the unpacked MORVATEL.EXE printed other text"
cmp "$work/win/PELKORA.PL9" "$work/host/PELKORA.PL9" || fail "the unpacked MORVATEL.EXE wrote other bytes"

# The way back, as README.TXT shows it: the text converts to the same file.
(cd "$work/win" && "$MORVATEL_WINE" "$unpacked/PL9TEXT.EXE" PELKORA.PL9 </dev/null >BOOK.TXT 2>err.txt) ||
    fail "the unpacked PL9TEXT.EXE failed: $(cat "$work/win/err.txt")"
grep -q "converted to text successfully" "$work/win/err.txt" ||
    fail "the unpacked PL9TEXT.EXE said: $(cat "$work/win/err.txt")"
mkdir "$work/back"
(cd "$work/back" && "$MORVATEL_WINE" "$unpacked/MORVATEL.EXE" ../win/BOOK.TXT </dev/null >out.txt 2>&1) ||
    fail "the unpacked MORVATEL.EXE failed on PL9TEXT.EXE's text: $(cat "$work/back/out.txt")"
cmp "$work/back/PELKORA.PL9" "$work/win/PELKORA.PL9" || fail "PL9TEXT.EXE's text converts to other bytes"
echo "windows_release_test: the unpacked MORVATEL.EXE converts the example, PL9TEXT.EXE converts it back"
