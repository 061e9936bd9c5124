# Master boot loader. The BIOS loads it at 0:7C00; it moves itself to 0:0600,
# looks for the one active partition entry, loads that partition's first
# sector at 0:7C00 (BIOS extensions when the drive has them, else the entry's
# CHS address; five tries) and jumps to it with DL = boot drive and DS:SI at
# the entry. No active entry: INT 18h. Link at 0x0600; at most 440 bytes.
        .code16
        .intel_syntax noprefix
        .text
        .globl _start
_start:
        cli
        xor     ax, ax
        mov     ss, ax
        mov     sp, 0x7C00
        mov     ds, ax
        mov     es, ax
        sti
        cld
        mov     si, 0x7C00
        mov     di, 0x0600
        mov     cx, 256
        rep movsw
        ljmp    0, offset relocated
relocated:
        mov     byte ptr [drive], dl
        mov     si, 0x07BE
        mov     cx, 4
        xor     bx, bx
scan:
        mov     al, byte ptr [si]
        test    al, al
        jz      next
        cmp     al, 0x80
        jne     invalid
        test    bx, bx
        jnz     invalid
        mov     bx, si
next:
        add     si, 16
        loop    scan
        test    bx, bx
        jnz     load
        int     0x18
        jmp     halt
load:
        mov     bp, bx
        mov     di, 5
retry:
        mov     dl, byte ptr [drive]
        mov     ah, 0x41
        mov     bx, 0x55AA
        int     0x13
        jc      chs
        cmp     bx, 0xAA55
        jne     chs
        test    cl, 1
        jz      chs
        xor     ax, ax
        push    ax
        push    ax
        push    word ptr [bp + 10]
        push    word ptr [bp + 8]
        push    ax
        push    0x7C00
        push    1
        push    0x10
        mov     si, sp
        mov     ah, 0x42
        mov     dl, byte ptr [drive]
        int     0x13
        lea     sp, [si + 16]
        jnc     loaded
        jmp     again
chs:
        mov     dh, byte ptr [bp + 1]
        mov     cx, word ptr [bp + 2]
        mov     bx, 0x7C00
        mov     ax, 0x0201
        mov     dl, byte ptr [drive]
        int     0x13
        jnc     loaded
again:
        xor     ax, ax
        mov     dl, byte ptr [drive]
        int     0x13
        dec     di
        jnz     retry
        mov     si, offset msg_load
        jmp     print
loaded:
        cmp     word ptr [0x7DFE], 0xAA55
        je      boot
        mov     si, offset msg_missing
        jmp     print
boot:
        mov     si, bp
        mov     dl, byte ptr [drive]
        ljmp    0, 0x7C00
invalid:
        mov     si, offset msg_invalid
print:
        lodsb
        test    al, al
        jz      halt
        mov     ah, 0x0E
        mov     bx, 7
        int     0x10
        jmp     print
halt:
        hlt
        jmp     halt
msg_invalid:
        .asciz  "Invalid partition table"
msg_load:
        .asciz  "Error loading operating system"
msg_missing:
        .asciz  "Missing operating system"
drive:
        .byte   0
