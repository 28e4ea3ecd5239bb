; The boot-record data file "qxmbr.dat", 8,192 bytes: our product MBR image (bytes 0-511), the
; protective-mode message (512-1023), the second stage (entered at byte 1024, loaded at 0x8000)
; and "GR" 55 AA at 8188, the tail the product MBR looks for.
bits 16
cpu 386
%include "common.inc"

LOAD    equ 0x7C00
TABLE   equ 0x600 + 446            ; the partition table, kept out of the way of the next load

section image start=0
    incbin "product.bin"
    times 510 - ($ - $$) db 0
    db 0x55, 0xAA

; Shown by the protective MBR from sector 34: a backslash and two hex digits set the colour.
section message start=512
    db "\0EThis drive holds a GPT partition table and starts only in UEFI mode.", 13, 10
    db "\07Choose its UEFI entry in the firmware's boot menu.", 13, 10, 13, 10, 0
    times 512 - ($ - $$) db 0

section stage2 start=1024 vstart=0x8000
stage2:
    xor ax, ax
    mov ds, ax
    mov es, ax
    cld
    mov [drive], dl
    mov si, banner
    call print
    mov si, LOAD
    mov di, 0x600
    mov cx, 256
    rep movsw
    mov bh, 0x80                    ; the active entries first, then the others in order
    call pass
    mov bh, 0
    call pass
    mov si, none
    call print
    xor ah, ah
    int 0x16
    int 0x19

; Tries each used entry whose active flag is BH.
pass:
    mov si, TABLE
    mov byte [number], '1'
.next:
    cmp byte [si + 4], 0
    je .skip
    cmp [si], bh
    jne .skip
    push bx
    call try
    pop bx
.skip:
    add si, 16
    inc byte [number]
    cmp si, TABLE + 64
    jb .next
    ret

; Reads the entry's first sector and enters it when it ends in 55 AA and starts with a jump
; whose target is not zero (a volume without boot code is passed over).
try:
    mov eax, [si + 8]
    mov dl, [drive]
    mov cx, 1
    mov di, LOAD
    call read
    jc .no
    cmp word [LOAD + 510], 0xAA55
    jne .no
    mov bx, LOAD + 2
    movsx ax, byte [LOAD + 1]
    cmp byte [LOAD], 0xEB
    je .target
    inc bx
    mov ax, [LOAD + 1]
    cmp byte [LOAD], 0xE9
    jne .no
.target:
    add bx, ax
    cmp byte [bx], 0
    je .no
    push si
    mov si, booting
    call print
    pop si
    mov dl, [drive]
    jmp 0:LOAD
.no:
    ret

READ_ROUTINE

print:
    push si
.loop:
    lodsb
    test al, al
    jz .done
    mov ah, 0x0E
    mov bx, 7
    int 0x10
    jmp .loop
.done:
    pop si
    ret

banner:  db "QXReNew second stage", 13, 10, 0
booting: db "Booting partition "
number:  db "1", 13, 10, 0
none:    db "No bootable partition.", 13, 10, "Press any key to restart.", 13, 10, 0
drive:   db 0

    UPTO 8188 - 1024
    times 8188 - 1024 - ($ - $$) db 0
    db "GR", 0x55, 0xAA
