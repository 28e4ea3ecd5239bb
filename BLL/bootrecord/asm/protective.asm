; The protective MBR ("Rufus protective" kind, 432 bytes): shows the message record of sectors
; 34-41 up to its first NUL, where a backslash and two hex digits set the colour, then asks for
; the media to be removed and restarts on a key.
bits 16
cpu 386
org 0x7C00
%include "common.inc"

BUFFER  equ 0x8000

start:
    cli
    xor ax, ax
    mov ss, ax
    mov sp, 0x7C00
    mov ds, ax
    mov es, ax
    sti
    cld
    mov byte [BUFFER + 4096], 0     ; a message without NUL still ends
    mov ah, 0x41
    mov bx, 0x55AA
    int 0x13
    jc .failed
    mov eax, 34
    mov cx, 8
    mov di, BUFFER
    call read
    jc .failed
    mov si, BUFFER
    jmp .show
.failed:
    mov si, error
.show:
    mov bl, 0x07
    call show
    mov si, remove
    call show
    xor ah, ah
    int 0x16
    int 0x19

; Coloured output of DS:SI up to NUL; BL holds the colour.
show:
    lodsb
    test al, al
    jz .done
    cmp al, '\'
    je .colour
    cmp al, ' '
    jb .plain
    push bx
    mov ah, 0x09
    mov bh, 0
    mov cx, 1
    int 0x10
    pop bx
.plain:
    push bx
    mov ah, 0x0E
    mov bh, 0
    int 0x10
    pop bx
    jmp show
.colour:
    call nibble
    shl al, 4
    mov bl, al
    call nibble
    or bl, al
    jmp show
.done:
    ret

; One hex digit of DS:SI as 0-15.
nibble:
    lodsb
    sub al, '0'
    cmp al, 9
    jbe .ok
    and al, 0x1F
    sub al, 7
.ok:
    and al, 0x0F
    ret

READ_ROUTINE

error:  db "*** ERROR: THIS MEDIA CANNOT BOOT IN LEGACY MODE ***", 13, 10, 0
remove: db "\07Please remove this media and press any key to reboot", 0
    UPTO 432
    times 432 - ($ - $$) db 0
