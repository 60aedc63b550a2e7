#!/bin/sh
# The release made a second time from the same commit, in another folder,
# with another umask, time zone and locale, and compared with the first
# (<build>/dist, which the reproducible workflow makes before this test):
# every file of the second must be the same, byte for byte. On a difference
# it names the file and shows diffoscope's account of it.
#
# usage: reproducible_test.sh <cmake> <source directory> <build directory> all|kinds
#
# The second source is a clone of the checkout at its commit, with the
# working tree's changes (files changed, added or removed, but not
# committed) copied over, so that it is the tree the first build saw. "all"
# builds the whole release again; "kinds" one file of each kind: the host's
# Debian package, the DOS, Windows (its EXE files) and web zips, and not the
# other architectures' packages, which it says.
set -eu

cmake=$1
source=$2
build=$3
scope=$4

fail() {
    echo "release_reproducible: $*" >&2
    exit 1
}

first=$build/dist
[ -f "$first/SHA256SUMS" ] ||
    fail "$first/SHA256SUMS is missing: make the release first (cmake --workflow --preset reproducible does)"

work=$(mktemp -d "${TMPDIR:-/tmp}/morvatel-release.XXXXXX")
keep=""
cleanup() {
    if [ -n "$keep" ]; then
        echo "release_reproducible: the second build is kept in $work"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT

# The second source tree.
commit=$(git -C "$source" rev-parse HEAD)
git clone --quiet --no-checkout "$source" "$work/source"
git -C "$work/source" checkout --quiet --detach "$commit"
changes=$(git -C "$source" status --porcelain --untracked-files=all | wc -l)
if [ "$changes" -gt 0 ]; then
    echo "release_reproducible: $changes changes not committed are copied into the second tree"
    (cd "$source" && { git diff -z --name-only --diff-filter=d HEAD &&
        git ls-files -z --others --exclude-standard; } | tar --null -T - -cf -) |
        (cd "$work/source" && tar -xf -)
    (cd "$source" && git diff -z --name-only --diff-filter=D HEAD) |
        (cd "$work/source" && xargs -0 -r rm -f --)
fi

# Another umask, time zone and locale than the first build's.
if [ "${LANG:-}" = C.UTF-8 ] || [ "${LC_ALL:-}" = C.UTF-8 ]; then
    locale=POSIX
else
    locale=C.UTF-8
fi
if [ "${TZ:-}" = Pacific/Chatham ]; then
    zone=America/St_Johns
else
    zone=Pacific/Chatham
fi
case $scope in
all)
    architectures=""
    ;;
kinds)
    architectures="-DMORVATEL_RELEASE_ARCHITECTURES="
    echo "release_reproducible: the second build makes one file of each kind (the host's" \
        "package, the DOS, Windows and web zips), not the other architectures' packages" \
        "(MORVATEL_REPRODUCIBLE_SCOPE=kinds)"
    ;;
*) fail "the scope is all or kinds, not $scope" ;;
esac
echo "release_reproducible: the second build, in $work/source, with umask 0002, TZ=$zone, LANG=$locale"
log=$work/build.log
if ! (
    umask 0002
    TZ=$zone LANG=$locale LC_ALL=$locale
    export TZ LANG LC_ALL
    cd "$work/source"
    # shellcheck disable=SC2086 # no word, or one
    "$cmake" --preset release -DMORVATEL_TESTS=OFF $architectures &&
        "$cmake" --build --preset release-dist
) >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    keep=yes
    fail "the second build failed (its log: $log)"
fi
second=$work/source/build-release/dist

# Every file of the second build, against the first.
differ=0
compared=0
while read -r sum name; do
    compared=$((compared + 1))
    if ! grep -qx "$sum  $name" "$first/SHA256SUMS"; then
        differ=$((differ + 1))
        echo "release_reproducible: $name differs:" >&2
        diffoscope --text - --max-text-report-size 20000 "$first/$name" "$second/$name" |
            head -n 80 >&2 || true
    fi
done <"$second/SHA256SUMS"
[ "$compared" -gt 0 ] || fail "the second build made no file"
if [ "$scope" = all ] && ! cmp -s "$first/SHA256SUMS" "$second/SHA256SUMS"; then
    diff -u "$first/SHA256SUMS" "$second/SHA256SUMS" >&2 || true
    differ=$((differ + 1))
fi
if [ "$differ" -gt 0 ]; then
    keep=yes
    fail "$differ of the $compared files differ between $first and $second"
fi
echo "release_reproducible: all $compared files the same:"
cat "$second/SHA256SUMS"
