; The product's master boot record ("Grub4DOS" kind, 423 bytes): loads sectors 0-15 of the disk
; it came from (disk 0x80, else floppy 0) and enters the second stage at byte 1024 when those
; 8 KiB end in "GR" 55 AA; otherwise starts the other drive's boot sector; else "Missing helper.".
bits 16
cpu 386
org 0x600
%include "common.inc"

LOAD    equ 0x7C00
STAGE2  equ LOAD + 1024
TAIL    equ LOAD + 8188

start:
    jmp short entry
    nop
    times 96 - ($ - $$) db 0
entry:
    AT 96
    cli
    xor ax, ax
    mov ss, ax
    mov sp, LOAD
    mov ds, ax
    mov es, ax
    sti
    cld
    mov si, LOAD
    mov di, 0x600
    mov cx, 256
    rep movsw
    jmp 0:relocated
relocated:
    cmp dl, 0x80
    mov dl, 0x80
    jae .first
    mov dl, 0
.first:
    mov al, 16
    call load
    jc .other
    cmp word [TAIL], 'GR'
    jne .other
    cmp word [TAIL + 2], 0xAA55
    jne .other
    jmp 0:STAGE2
.other:
    xor dl, 0x80
    mov al, 1
    call load
    jc .missing
    cmp word [LOAD + 510], 0xAA55
    jne .missing
    jmp 0:LOAD
.missing:
    mov si, missing
    call print
.halt:
    hlt
    jmp .halt

; AL sectors from LBA 0 of drive DL to LOAD: extended read when offered, else CHS 0/0/1.
load:
    push ax
    mov ah, 0x41
    mov bx, 0x55AA
    int 0x13
    pop ax
    jc .chs
    cmp bx, 0xAA55
    jne .chs
    movzx cx, al
    xor eax, eax
    mov di, LOAD
    jmp read
.chs:
    mov ah, 2
    mov cx, 1
    xor dh, dh
    mov bx, LOAD
    int 0x13
    ret

READ_ROUTINE
PRINT_ROUTINE

    UPTO 404
    times 404 - ($ - $$) db 0
missing:
    db "Missing helper.", 0
    times 423 - ($ - $$) db 0
    AT 423
