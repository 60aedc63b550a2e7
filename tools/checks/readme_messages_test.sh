#!/bin/sh
# Checks the README's table of messages against messages.h: the table shows
# every message the program prints, each once, exactly as the source spells
# it (C notation, \n for a line feed), and no other.
#
# usage: readme_messages_test.sh README.md src/core/messages.h
set -eu

readme=$1
messages=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "readme_messages_test: $*" >&2
    exit 1
}

# The source's texts.
sh "$(dirname "$0")/messages.sh" "$messages" >"$work/source"
[ -s "$work/source" ] || fail "no messages found in $messages"

# The README's: the first `code` of the second column of each row of the
# table under "## Messages and exit status" (the header row has none).
awk '
    /^## / { inside = ($0 == "## Messages and exit status") }
    inside && /^\|/ {
        split($0, column, "|")
        text = column[3]
        start = index(text, "`")
        if (!start) next
        text = substr(text, start + 1)
        print substr(text, 1, index(text, "`") - 1)
    }
' "$readme" | LC_ALL=C sort >"$work/readme"
[ -s "$work/readme" ] || fail "no table of messages found under \"## Messages and exit status\" in $readme"

if ! diff -u "$work/source" "$work/readme" >&2; then
    fail "the README's table of messages differs from $messages (- source, + README)"
fi
echo "readme_messages_test: $(wc -l <"$work/source") messages checked"
