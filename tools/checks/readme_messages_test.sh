#!/bin/sh
# Checks the README's tables of messages against the headers that hold the
# texts: each table shows every message of its program, each once, exactly
# as the source spells it (C notation, \n for a line feed), and no other.
# A table is the one in the section of the README with the heading given.
#
# usage: readme_messages_test.sh README.md messages.h "## Heading" \
#            [more_messages.h "## Another heading"]...
set -eu

readme=$1
shift

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "readme_messages_test: $*" >&2
    exit 1
}

checked=0
while [ $# -ge 2 ]; do
    messages=$1
    heading=$2
    shift 2

    # The source's texts.
    sh "$(dirname "$0")/messages.sh" "$messages" >"$work/source"
    [ -s "$work/source" ] || fail "no messages found in $messages"

    # The README's: the first `code` of the second column of each row of the
    # table in the section (the header row has none).
    awk -v heading="$heading" '
        /^## / { inside = ($0 == heading) }
        inside && /^\|/ {
            split($0, column, "|")
            text = column[3]
            start = index(text, "`")
            if (!start) next
            text = substr(text, start + 1)
            print substr(text, 1, index(text, "`") - 1)
        }
    ' "$readme" | LC_ALL=C sort >"$work/readme"
    [ -s "$work/readme" ] || fail "no table of messages found under \"$heading\" in $readme"

    if ! diff -u "$work/source" "$work/readme" >&2; then
        fail "the table under \"$heading\" differs from $messages (- source, + README)"
    fi
    checked=$((checked + $(wc -l <"$work/source")))
done
[ $# -eq 0 ] || fail "a header without its heading: $1"
echo "readme_messages_test: $checked messages checked"
