#!/bin/sh
# Checks that every C++ file of the project keeps the repo's .clang-format:
# fails with clang-format's own report of each place that differs.
#
# usage: format_test.sh <source folder>
set -eu

source_dir=$1
# shellcheck source=files.sh
. "$(dirname "$0")/files.sh"

files=$(project_files "$source_dir" cxx)
[ -n "$files" ] || {
    echo "format_test: no C++ files found in $source_dir" >&2
    exit 1
}
clang-format --version
cd "$source_dir"
# shellcheck disable=SC2086 # one word per file; the names have no spaces
if ! clang-format --dry-run --Werror $files; then
    echo "format_test: the files above differ from .clang-format; fix with clang-format -i FILE" >&2
    exit 1
fi
echo "format_test: $(echo "$files" | wc -l) files checked"
