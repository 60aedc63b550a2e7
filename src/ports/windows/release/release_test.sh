#!/bin/sh
# Builds the Windows release archive and checks what a user unpacks from
# it: exactly MORVATEL.EXE, the same as built, README.TXT and LICENSE.TXT,
# every line of both ending with CR LF; and the unpacked program converts
# the example under wine as the Linux build does.
#
# usage: release_test.sh <cmake> <build directory> <zip> <MORVATEL.EXE> <LICENSE>
#                        <linux-morvatel> <example-book>
set -eu

cmake=$1
build=$2
zip=$3
program=$4
licence=$5
host=$6
example=$7

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "windows_release_test: $*" >&2
    exit 1
}

"$cmake" --build "$build" --target windows_release
names=$(cd "$work" && "$cmake" -E tar tf "$zip" | LC_ALL=C sort | tr '\n' ' ')
[ "$names" = "LICENSE.TXT MORVATEL.EXE README.TXT " ] || fail "the archive holds: $names"
mkdir "$work/unpacked"
(cd "$work/unpacked" && "$cmake" -E tar xf "$zip")
cmp "$program" "$work/unpacked/MORVATEL.EXE" || fail "MORVATEL.EXE differs from the built program"

# Every line feed comes after a carriage return, and each text ends with one.
for text in README.TXT LICENSE.TXT; do
    file=$work/unpacked/$text
    lines=$(tr -cd '\n' <"$file" | wc -c)
    crlf=$(od -An -v -tx1 "$file" |
        awk '{ for (i = 1; i <= NF; i++) { if (prev == "0d" && $i == "0a") n++; prev = $i } } END { print n + 0 }')
    if [ "$lines" -eq 0 ] || [ "$crlf" -ne "$lines" ]; then
        fail "$text has $lines line feeds, $crlf after a carriage return"
    fi
    [ "$(tail -c 2 "$file" | od -An -tx1 | tr -d ' \n')" = "0d0a" ] || fail "$text does not end with CR LF"
done
tr -d '\r' <"$work/unpacked/LICENSE.TXT" | cmp -s - "$licence" || fail "LICENSE.TXT is not the licence"
grep -q "console window" "$work/unpacked/README.TXT" || fail "README.TXT does not say how to run it"

# The program as unpacked, on the example.
mkdir "$work/win" "$work/host"
cp "$example" "$work/win/ADDRBOOK.TXT"
cp "$example" "$work/host/ADDRBOOK.TXT"
(cd "$work/win" && "$MORVATEL_WINE" ../unpacked/MORVATEL.EXE ADDRBOOK.TXT </dev/null >out.txt 2>err.txt) ||
    fail "the unpacked MORVATEL.EXE failed: $(cat "$work/win/err.txt")"
(cd "$work/host" && "$host" ADDRBOOK.TXT </dev/null | sed -z 's/\n/\r\n/g' >out.txt)
cmp "$work/win/out.txt" "$work/host/out.txt" || fail "the unpacked MORVATEL.EXE printed other text"
cmp "$work/win/PELKORA.PL9" "$work/host/PELKORA.PL9" || fail "the unpacked MORVATEL.EXE wrote other bytes"
echo "windows_release_test: $zip holds $names; its MORVATEL.EXE converts the example"
