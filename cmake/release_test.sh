#!/bin/sh
# Builds a release archive that morvatel_release_zip (ports.cmake) makes and
# checks what a user unpacks from it: exactly the programs, the same as
# built, README.TXT and LICENSE.TXT, both text files with CR LF line ends,
# and the licence the project's own. Then runs the port's own CHECK, if one
# is given, with the folder the archive was unpacked in as its last
# argument.
#
# usage: release_test.sh <cmake> <build directory> <target> <zip> <program>
#                        <LICENSE> [--program <another program>]... [CHECK...]
set -eu

cmake=$1
build=$2
target=$3
zip=$4
programs=$5
licence=$6
shift 6
while [ $# -ge 2 ] && [ "$1" = --program ]; do
    programs="$programs
$2"
    shift 2
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "${target}_test: $*" >&2
    exit 1
}

"$cmake" --build "$build" --target "$target"
names=$(cd "$work" && "$cmake" -E tar tf "$zip" | LC_ALL=C sort | tr '\n' ' ')
wanted=$(printf '%s\n' "$programs" | sed 's|.*/||' | { cat; printf 'LICENSE.TXT\nREADME.TXT\n'; } |
    LC_ALL=C sort | tr '\n' ' ')
[ "$names" = "$wanted" ] || fail "the archive holds: $names; it should hold: $wanted"
mkdir "$work/unpacked"
(cd "$work/unpacked" && "$cmake" -E tar xf "$zip")
printf '%s\n' "$programs" | while IFS= read -r program; do
    name=$(basename "$program")
    cmp "$program" "$work/unpacked/$name" || fail "$name differs from the built program"
done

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

if [ $# -gt 0 ]; then
    "$@" "$work/unpacked" || fail "the port's own check failed"
fi
echo "${target}_test: $zip holds $names"
