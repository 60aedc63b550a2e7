#!/bin/sh
# The DOS release archive's own check, after the common ones
# (cmake/release_test.sh): its README.TXT names the processor the programs
# need and shows how PL9TEXT writes its text into a file.
#
# usage: release_test.sh <unpacked folder>
set -eu

grep -q "386" "$1/README.TXT" || {
    echo "dos_release_test: README.TXT does not name the processor it needs" >&2
    exit 1
}
grep -q "PL9TEXT > ADDRBOOK.TXT" "$1/README.TXT" || {
    echo "dos_release_test: README.TXT does not show how PL9TEXT is run" >&2
    exit 1
}
