#!/usr/bin/env bash
# Native side of the sector-image test, with fdisk's, dosfstools' and mtools'
# own implementations of the partition table and FAT.
#   image.sh prepare DIR   a 16 MiB image: one FAT16 partition at sector 2048
#                          holding HELLO.TXT
#   image.sh check DIR     after the Windows test rewrote HELLO.TXT through the
#                          simulated drive: the table, the file and the file
#                          system as these tools read them
set -euo pipefail
mode=${1:?prepare or check}
dir=${2:?folder}
case "$mode" in
  prepare)
    rm -rf "$dir"
    mkdir -p "$dir"
    img="$dir/fat.img"
    truncate -s 16M "$img"
    printf 'label: dos\nstart=2048, type=6\n' | sfdisk -q "$img"
    mkfs.fat -F 16 -n QHSIMTEST --offset 2048 "$img" $(((32768 - 2048) / 2)) >/dev/null
    printf 'hello from mtools\n' >"$dir/hello.txt"
    mcopy -i "$img@@1M" "$dir/hello.txt" ::HELLO.TXT
    ;;
  check)
    img="$dir/root/drives/fat/image.bin"
    test -f "$img" || { echo "image.sh: no drive image $img" >&2; exit 1; }
    dump=$(sfdisk --dump "$img")
    echo "$dump" | grep -q 'start= *2048, size= *30720, type=6' || { echo "$dump" >&2; exit 1; }
    text=$(mtype -i "$img@@1M" ::HELLO.TXT)
    [ "$text" = "written by SCSI!!" ] || { echo "image.sh: HELLO.TXT holds '$text'" >&2; exit 1; }
    part="$dir/partition.img"
    dd if="$img" of="$part" bs=512 skip=2048 count=30720 status=none
    fsck.fat -n "$part" >/dev/null
    echo "image.sh: partition table, file and file system as written"
    ;;
  *) echo "usage: image.sh prepare|check DIR" >&2; exit 2 ;;
esac
