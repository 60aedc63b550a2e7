#!/bin/sh
# Shows that the DOS build of the core finds no C library: a copy of the
# core builds with the DOS build's own rules, and the same copy with
# `#include <stdio.h>` and a printf planted in one file does not, failing
# on that include. The tree itself is not touched.
#
# usage: freestanding_test.sh <cmake> <src/ports/dos> <src/core>
set -eu

cmake=$1
port=$2
core=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "freestanding_test: $*" >&2
    exit 1
}

cp -R "$core" "$work/core"
"$cmake" -S "$port/cross" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$port/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DMORVATEL_CORE_DIR="$work/core" >"$work/configure.log" 2>&1 || {
    cat "$work/configure.log" >&2
    fail "the DOS build does not configure"
}
"$cmake" --build "$work/build" --target morvatel_dos_core >"$work/clean.log" 2>&1 || {
    cat "$work/clean.log" >&2
    fail "the core as it is does not build for DOS"
}

planted=$work/core/print.cc
{
    echo '#include <stdio.h>'
    cat "$core/print.cc"
    echo 'int morvatel_planted() { return printf("planted"); }'
} >"$planted"
if "$cmake" --build "$work/build" --target morvatel_dos_core >"$work/planted.log" 2>&1; then
    cat "$work/planted.log" >&2
    fail "the core built for DOS with #include <stdio.h> planted in print.cc"
fi
grep -q "stdio\.h" "$work/planted.log" || {
    cat "$work/planted.log" >&2
    fail "the planted build failed, but not on stdio.h"
}
echo "freestanding_test: the core builds for DOS, and with <stdio.h> planted it fails:"
grep -m 1 "stdio\.h" "$work/planted.log"
