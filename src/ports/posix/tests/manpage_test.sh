#!/bin/sh
# Checks a man page: no complaint from mandoc's lint or from man's
# formatter, and its DIAGNOSTICS show exactly the messages of messages.h,
# each as the program prints it, both as mandoc and as man render the page.
#
# usage: manpage_test.sh morvatel.1 messages.h
#        manpage_test.sh pl9text.1 text_messages.h
set -eu

page=$1
messages=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "manpage_test: $*" >&2
    exit 1
}

# mandoc gives a non-zero status for anything it reports; its output says why.
# The two pages refer to each other, and are installed together: that the
# other is not installed on this system yet is no fault of the page.
mandoc -Tlint "$page" 2>&1 |
    grep -v -e 'referenced manual not found: Xr morvatel 1' \
        -e 'referenced manual not found: Xr pl9text 1' >"$work/lint" || true
if [ -s "$work/lint" ]; then
    cat "$work/lint" >&2
    fail "mandoc -Tlint is not clean"
fi

# The same formatter run as the Debian package check, which counts anything
# on its error output as a fault.
LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$page" >/dev/null 2>"$work/warnings" ||
    fail "man -l failed"
if [ -s "$work/warnings" ]; then
    cat "$work/warnings" >&2
    fail "man -l warns"
fi

# The message texts as the source spells them (tools/checks/messages.sh).
sh "$(dirname "$0")/../../../../tools/checks/messages.sh" "$messages" >"$work/expected"
[ -s "$work/expected" ] || fail "no messages found in $messages"

# The messages the page shows: the quoted lines of the displays in its
# DIAGNOSTICS section (indented deeper than the running text), quotes taken
# off. The page writes them in C notation, so they match the source as is.
shown() {
    sed -n '/^DIAGNOSTICS/,/^[A-Z]/p' |
        sed -n 's/^ \{6,\}"\(.*\)"$/\1/p' | LC_ALL=C sort
}

backspace=$(printf '\b')
mandoc -Tascii "$page" | sed "s/.$backspace//g" | shown >"$work/mandoc"
LC_ALL=C MANWIDTH=80 man -l "$page" | sed "s/.$backspace//g" | shown >"$work/man"

for renderer in mandoc man; do
    if ! diff -u "$work/expected" "$work/$renderer" >&2; then
        fail "messages shown by $renderer differ from $messages (- source, + page)"
    fi
done
echo "manpage_test: $(wc -l <"$work/expected") messages checked"
