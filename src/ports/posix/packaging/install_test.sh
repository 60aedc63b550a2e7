#!/bin/sh
# Installs the build into a temporary prefix, as a user would, and converts
# the installed example address book with the installed program.
#
# usage: install_test.sh <cmake> <build directory> <bindir> <mandir> <docdir>
#                        [<emulator> <argument>...]
# (the three folders as GNUInstallDirs gives them, below the prefix; the
# emulator runs a program built for another architecture)
set -eu

cmake=$1
build=$2
bindir=$3
mandir=$4
docdir=$5
shift 5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "install_test: $*" >&2
    exit 1
}

"$cmake" --install "$build" --prefix "$work/prefix"

program=$work/prefix/$bindir/morvatel
example=$work/prefix/$docdir/examples/addrbook.txt
for file in "$program" "$work/prefix/$bindir/pl9text" "$work/prefix/$mandir/man1/morvatel.1" \
    "$work/prefix/$mandir/man1/pl9text.1" "$work/prefix/$docdir/README.md" \
    "$work/prefix/$docdir/LICENSE" "$example"; do
    [ -f "$file" ] || fail "not installed: $file"
done
for file in "$program" "$work/prefix/$bindir/pl9text"; do
    [ -x "$file" ] || fail "not executable: $file"
done
# Every page the installed README links to is installed beside it.
links=$(grep -o '](\([^)#:]*\)' "$work/prefix/$docdir/README.md" | sed 's/^](//' | sort -u)
[ -n "$links" ] || fail "no links found in the installed README.md"
for link in $links; do
    [ -f "$work/prefix/$docdir/$link" ] || fail "README.md links to $link, which is not installed"
done

# shellcheck source=run_example.sh
. "$(dirname "$0")/run_example.sh"
run_example "$program" "$example" "$work/run" "$@"
