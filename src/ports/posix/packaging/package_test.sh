#!/bin/sh
# Builds the Debian package from the build tree, lists it, unpacks it into a
# temporary folder and converts the packaged example with the packaged
# program, then has lintian check it: any error fails the test, and every
# tag lintian reports is shown in the test's output. The package must be
# labelled with the architecture given ("native": the build machine's), and
# lintian checks that its program is of that architecture.
#
# usage: package_test.sh <cpack> <build directory> <architecture>
#                        [<emulator> <argument>...]
# (the emulator runs a program built for another architecture)
set -eu

cpack=$1
build=$2
architecture=$3
shift 3
[ "$architecture" != native ] || architecture=$(dpkg --print-architecture)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "package_test: $*" >&2
    exit 1
}

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    fail "cpack -G DEB failed"
}
# The emulator's words stay in "$@".
package=""
for file in "$work"/out/*.deb; do
    if [ ! -f "$file" ] || [ -n "$package" ]; then
        fail "no single package in $work/out"
    fi
    package=$file
done
dpkg-deb -I "$package"
labelled=$(dpkg-deb -f "$package" Architecture)
[ "$labelled" = "$architecture" ] || fail "the package is labelled $labelled, not $architecture"
case $package in
*_"$architecture".deb) ;;
*) fail "the package's name does not end with _$architecture.deb: $package" ;;
esac

dpkg-deb -c "$package" | tee "$work/contents"
# The README is gzipped once it is larger than 4 kB.
for file in usr/bin/morvatel usr/bin/pl9text usr/share/man/man1/morvatel.1.gz \
    usr/share/man/man1/pl9text.1.gz \
    'usr/share/doc/morvatel/README.md\(.gz\)\{0,1\}' usr/share/doc/morvatel/examples/addrbook.txt \
    usr/share/doc/morvatel/copyright usr/share/doc/morvatel/changelog.gz; do
    grep -q " \./$file\$" "$work/contents" || fail "not in the package: /$file"
done

dpkg-deb -x "$package" "$work/root"
grep -q "^Permission is hereby granted" "$work/root/usr/share/doc/morvatel/copyright" ||
    fail "the copyright file does not hold the licence"
[ ! -e "$work/root/usr/share/doc/morvatel/LICENSE" ] || fail "the licence is packaged twice"
# shellcheck source=run_example.sh
. "$(dirname "$0")/run_example.sh"
run_example "$work/root/usr/bin/morvatel" "$work/root/usr/share/doc/morvatel/examples/addrbook.txt" \
    "$work/run" "$@"
for page in morvatel pl9text; do
    MANWIDTH=80 man -l "$work/root/usr/share/man/man1/$page.1.gz" | grep -q "^DIAGNOSTICS" ||
        fail "the packaged man page $page.1 does not render"
done

# lintian refuses nothing as root but says so; that line is no finding.
status=0
lintian --fail-on error --display-info "$package" >"$work/lintian" 2>&1 || status=$?
grep -v "^running with root privileges" "$work/lintian" || echo "lintian: no tags"
[ "$status" -eq 0 ] || fail "lintian reports errors"
