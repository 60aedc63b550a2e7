# shellcheck shell=sh
# What the Windows end-to-end scripts share, beside the check counting of
# src/testing/checks.sh: Windows paths, byte comparisons, and small disks
# mapped as wine drives. Sourced; needs WINEPREFIX and MORVATEL_WINE.

# A path as Windows programs under wine see it: Z: is the root.
windows_path() {
    printf 'Z:%s' "$1" | tr / '\134'
}

# As same_bytes (src/testing/checks.sh), where GOT and EXPECTED both
# missing is the same too.
same_bytes_or_neither() {
    if [ ! -e "$2" ] && [ ! -e "$3" ]; then
        pass "$1 (neither)"
    else
        same_bytes "$@"
    fi
}

# LABEL: the exit status in the file GOT is the one in the file WANTED; when
# it is not, the run's standard error, in ERR, is shown.
same_status() {
    label=$1 got=$(cat "$2") wanted=$(cat "$3")
    if [ "$got" = "$wanted" ]; then
        pass "$label: exit status $wanted"
    else
        fail "$label: exit status $got, expected $wanted"
        sed 's/^/         /' "$4"
    fi
}

# The wine drives and file systems that small_drive made, for the script's
# clean-up to undo with unmap_drives.
drives=""
mounted=""

# A disk that fills up (as root): a file system of KIB KiB mounted on the
# empty folder DIR and mapped as the wine drive DRIVE (such as m:), whose
# root DIR then is. The scripts run side by side in one wine prefix, so
# each has letters of its own: M: and N: for run_cases.sh, P: for
# pl9text_cases.sh.
small_drive() {
    dir=$1 kib=$2 drive=$3
    mount -t tmpfs -o "size=${kib}k" tmpfs "$dir"
    mounted="$dir $mounted"
    ln -sfn "$dir" "$WINEPREFIX/dosdevices/$drive"
    drives="$drives $WINEPREFIX/dosdevices/$drive"
    folder=$(cd "$dir" && "$MORVATEL_WINE" cmd /c cd </dev/null 2>/dev/null | tr -d '\r')
    if [ "$folder" != "$(echo "$drive" | tr '[:lower:]' '[:upper:]')\\" ]; then
        echo "wine does not see $dir as drive $drive (cd gave \"$folder\")"
        exit 1
    fi
}

unmap_drives() {
    for drive in $drives; do
        rm -f "$drive"
    done
    for folder in $mounted; do
        umount "$folder" 2>/dev/null || umount -l "$folder" || true
    done
}

# The end of a script that made the work folder WORK: the drives unmapped,
# and the folder removed, or kept and named with MORVATEL_WINDOWS_KEEP=1.
finish_work() {
    unmap_drives
    if [ "${MORVATEL_WINDOWS_KEEP:-}" = 1 ]; then
        echo "work folder: $1"
    else
        rm -rf "$1"
    fi
}
