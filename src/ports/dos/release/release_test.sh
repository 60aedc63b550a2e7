#!/bin/sh
# Builds the DOS release archive and checks what a user unpacks from it:
# exactly MORVATEL.COM, the same as built, README.TXT and LICENSE.TXT, every
# line of which ends with CR LF.
#
# usage: release_test.sh <cmake> <build directory> <zip> <MORVATEL.COM>
set -eu

cmake=$1
build=$2
zip=$3
program=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "dos_release_test: $*" >&2
    exit 1
}

"$cmake" --build "$build" --target dos_release
names=$(cd "$work" && "$cmake" -E tar tf "$zip" | LC_ALL=C sort | tr '\n' ' ')
[ "$names" = "LICENSE.TXT MORVATEL.COM README.TXT " ] || fail "the archive holds: $names"
(cd "$work" && "$cmake" -E tar xf "$zip")
cmp "$program" "$work/MORVATEL.COM" || fail "MORVATEL.COM differs from the built program"

# Every line feed comes after a carriage return, and each text ends with one.
for text in README.TXT LICENSE.TXT; do
    file=$work/$text
    lines=$(tr -cd '\n' <"$file" | wc -c)
    crlf=$(od -An -v -tx1 "$file" |
        awk '{ for (i = 1; i <= NF; i++) { if (prev == "0d" && $i == "0a") n++; prev = $i } } END { print n + 0 }')
    if [ "$lines" -eq 0 ] || [ "$crlf" -ne "$lines" ]; then
        fail "$text has $lines line feeds, $crlf after a carriage return"
    fi
    [ "$(tail -c 2 "$file" | od -An -tx1 | tr -d ' \n')" = "0d0a" ] || fail "$text does not end with CR LF"
done
readme=$work/README.TXT
grep -q "386" "$readme" || fail "README.TXT does not name the processor it needs"
grep -q "^Permission is hereby granted" "$work/LICENSE.TXT" || fail "LICENSE.TXT does not hold the licence"
echo "dos_release_test: $zip holds $names"
