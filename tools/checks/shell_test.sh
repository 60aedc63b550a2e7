#!/bin/sh
# Runs shellcheck over every shell script of the project: the *.sh files and
# the files without a suffix that start with #!/bin/sh or bash.
#
# usage: shell_test.sh <source folder>
set -eu

source_dir=$1
# shellcheck source=files.sh
. "$(dirname "$0")/files.sh"

files=$(project_files "$source_dir" sh)
[ -n "$files" ] || {
    echo "shell_test: no shell scripts found in $source_dir" >&2
    exit 1
}
shellcheck --version | sed -n 's/^version: /shellcheck /p'
cd "$source_dir"
# shellcheck disable=SC2086 # one word per file; the names have no spaces
shellcheck -x $files
echo "shell_test: $(echo "$files" | wc -l) scripts checked:"
echo "$files" | sed 's/^/  /'
