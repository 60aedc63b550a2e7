#!/bin/sh
# Checks a man page: no complaint from mandoc's lint or from man's
# formatter, a header and footer that name this program and VERSION and no
# other system, and its DIAGNOSTICS show exactly the messages of messages.h,
# each as the program prints it, both as mandoc and as man render the page.
#
# usage: manpage_test.sh <dir>/man1/morvatel.1 messages.h VERSION
#        manpage_test.sh <dir>/man1/pl9text.1 text_messages.h VERSION
#
# The page is linted in a manual of its own: the pages of its folder, with
# their own index, so that its references to the other page are checked and
# nothing of the machine's manuals (an installed morvatel package, an index
# that lags behind it) counts.
set -eu

page=$1
messages=$2
version=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "manpage_test: $*" >&2
    exit 1
}

mkdir -p "$work/manual/man1"
cp "$(dirname "$page")"/*.1 "$work/manual/man1/"
PATH=$PATH:/usr/sbin:/sbin makewhatis "$work/manual" || fail "makewhatis $work/manual failed"
# mandoc gives a non-zero status for anything it reports; its output says why.
# -W style looks up the references (Xr) in the manual that -M names alone.
mandoc -Tlint -W style -M "$work/manual" "$work/manual/man1/$(basename "$page")" \
    >"$work/lint" 2>&1 || true
if [ -s "$work/lint" ]; then
    cat "$work/lint" >&2
    fail "mandoc -Tlint is not clean"
fi

# The header and the footer, as both renderers show them: the footer names
# the program and its version, and neither names a system the page is not of.
backspace=$(printf '\b')
mandoc -Tascii "$page" | sed "s/.$backspace//g" >"$work/mandoc.txt"
LC_ALL=C MANWIDTH=80 man -l "$page" 2>/dev/null | sed "s/.$backspace//g" >"$work/man.txt"
for renderer in mandoc man; do
    lines=$(sed -n '1p;$p' "$work/$renderer.txt")
    case $lines in
    *BSD*) fail "$renderer shows a system that is not this one: $lines" ;;
    esac
    tail -n 1 "$work/$renderer.txt" | grep -q "^morvatel $version .* morvatel $version\$" ||
        fail "$renderer's footer does not name morvatel $version: $(tail -n 1 "$work/$renderer.txt")"
done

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

shown <"$work/mandoc.txt" >"$work/mandoc"
shown <"$work/man.txt" >"$work/man"

for renderer in mandoc man; do
    if ! diff -u "$work/expected" "$work/$renderer" >&2; then
        fail "messages shown by $renderer differ from $messages (- source, + page)"
    fi
done
echo "manpage_test: $(wc -l <"$work/expected") messages checked"
