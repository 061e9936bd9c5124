#!/bin/sh
# Assembles the boot code into OUT/mbr.bin, OUT/fat16.bin and OUT/fat32.bin
# with the native binutils.
set -e
src=$(dirname "$0")
out=${1:?output folder}
mkdir -p "$out"
as --32 -o "$out/mbr.o" "$src/MBRBoot.S"
ld -m elf_i386 -Ttext=0x600 --oformat binary -o "$out/mbr.bin" "$out/mbr.o"
for kind in 16:62 32:90; do
    name=${kind%%:*}
    code=${kind#*:}
    as --32 --defsym CODE=$code -o "$out/fat$name.o" "$src/FatBoot.S"
    ld -m elf_i386 -Ttext=0x7C00 --oformat binary -o "$out/fat$name.bin" "$out/fat$name.o"
done
