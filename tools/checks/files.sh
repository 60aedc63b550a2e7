# shellcheck shell=sh
# Lists the project's files of one kind, one a line, relative to the source
# folder: the files git knows and new ones it does not ignore, or, outside a
# git checkout, every file but the build folders'. Sourced by the checks.
#
#   project_files <source folder> cxx|sh

project_files() {
    (
        cd "$1" || exit 1
        if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
            git ls-files --cached --others --exclude-standard
        else
            find . -path ./.git -prune -o -path './build*' -prune -o -path ./out -prune \
                -o -name node_modules -prune -o -type f -print | sed 's|^\./||'
        fi | LC_ALL=C sort -u | while IFS= read -r file; do
            [ -f "$file" ] || continue
            case $2 in
            cxx)
                case $file in *.cc | *.h | *.cpp | *.hpp) echo "$file" ;; esac
                ;;
            sh)
                case ${file##*/} in
                *.sh) echo "$file" ;;
                *.*) ;;
                *) head -n 1 "$file" | grep -Eq '^#!(/usr)?/bin/(env )?(sh|bash|dash)\b' &&
                    echo "$file" ;;
                esac
                ;;
            esac
        done
    )
}
