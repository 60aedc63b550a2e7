# shellcheck shell=sh
# Hard disk images for the DOS programs' virtual machines: one FAT
# partition behind a partition table, as the FreeDOS end-to-end tests and
# the power-cut test make them. Sourced; needs mkfs.fat.

# Disks of 16 heads and 63 sectors a track, one primary partition from the
# second track on: the geometry that the virtual machine's BIOS takes from
# the partition table.
HEADS=16
SECTORS=63
# shellcheck disable=SC2034 # for the scripts that source this one
PARTITION_OFFSET=$((SECTORS * 512))

# One byte of value N.
byte() {
    # shellcheck disable=SC2059 # the octal escape is the format
    printf "\\$(printf %03o "$1")"
}

# N as four bytes, least significant first.
le32() {
    byte $(($1 & 255))
    byte $(($1 >> 8 & 255))
    byte $(($1 >> 16 & 255))
    byte $(($1 >> 24 & 255))
}

# The cylinder, head and sector bytes of a partition entry for sector LBA.
chs() {
    cylinder=$(($1 / (HEADS * SECTORS)))
    byte $(($1 / SECTORS % HEADS))
    byte $(($1 % SECTORS + 1 | cylinder >> 2 & 0xC0))
    byte $((cylinder & 255))
}

# A hard disk image IMAGE of CYLINDERS cylinders and one more with one FAT
# partition of TYPE, made by mkfs.fat with the further OPTIONS;
# "IMAGE@@$PARTITION_OFFSET" names it for mtools. The BIOS keeps the last
# cylinder for itself, so the partition ends before it.
make_disk() {
    image=$1 cylinders=$2 type=$3
    shift 3
    first=$SECTORS
    count=$((cylinders * HEADS * SECTORS - first))
    rm -f "$image.partition"
    mkfs.fat -C -h "$first" -g "$HEADS/$SECTORS" "$@" "$image.partition" $((count / 2)) >/dev/null
    {
        head -c 446 /dev/zero
        byte 0 && chs "$first" && byte "$type" && chs $((first + count - 1))
        le32 "$first" && le32 "$count"
        head -c 48 /dev/zero
        byte 0x55 && byte 0xAA
        head -c $((first * 512 - 512)) /dev/zero
        cat "$image.partition"
        head -c $((HEADS * SECTORS * 512 + (count - count / 2 * 2) * 512)) /dev/zero
    } >"$image"
    rm "$image.partition"
}
