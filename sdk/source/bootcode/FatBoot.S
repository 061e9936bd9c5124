# Boot sector of a FAT volume without a system: it says so, waits for a key
# and asks the BIOS for the next boot device (INT 19h). CODE is the offset of
# the code (62 for FAT12/16, 90 for FAT32); the bytes before it are the BIOS
# parameter block, which the formatter fills in. Link at 0x7C00.
        .code16
        .intel_syntax noprefix
        .text
        .globl _start
_start:
        jmp     code
        nop
        .fill   CODE - 3, 1, 0
code:
        cli
        xor     ax, ax
        mov     ds, ax
        mov     ss, ax
        mov     sp, 0x7C00
        sti
        cld
        mov     si, offset message
print:
        lodsb
        test    al, al
        jz      wait
        mov     ah, 0x0E
        mov     bx, 7
        int     0x10
        jmp     print
wait:
        xor     ax, ax
        int     0x16
        int     0x19
halt:
        hlt
        jmp     halt
message:
        .asciz  "\r\nNon-system disk: no operating system on this volume.\r\nRemove the disk and press any key to restart.\r\n"
        .org    510
        .byte   0x55, 0xAA
