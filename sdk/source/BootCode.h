#pragma once
// The built-in boot code of the partition and FAT writers.

namespace vorn {

// 446 bytes: the master boot loader, for bytes 0-445 of sector 0. It loads the
// active partition's first sector; its messages are "Invalid partition table",
// "Error loading operating system" and "Missing operating system".
const unsigned char* mbrBootCode();
// 512-byte boot sectors with an empty parameter block and code that reports
// a non-system disk: jump 0xEB 0x3C 0x90 (FAT12/16) or 0xEB 0x58 0x90 (FAT32).
const unsigned char* fat1216BootTemplate();
const unsigned char* fat32BootTemplate();

}  // namespace vorn
