; The NTFS boot record, assembled from byte 0 to 4135; the library writes the head (0-10) and the
; code (84-4135) and keeps the volume's parameter block. Sector 0 reads the rest of the first
; 8 KiB through extended int 13h (the hidden sectors added, the drive from DL) and enters the
; rest at 634, which clears 4136-8191 of its image. No "$I30" search is built: it shows that the
; loader is missing and halts.
bits 16
cpu 386
org 0x7C00
%include "common.inc"
%include "pbr.inc"

RECORD   equ 0x7C00
EDD      equ 0x0500                 ; the drive parameters, in free low memory
BPB_MFT  equ RECORD + 48
BPB_FRS  equ RECORD + 64

start:
    jmp short code
    nop
    db "NTFS    "
    AT 11
    times 84 - ($ - $$) db 0        ; the volume's parameter block: never written
code:
    AT 84
    PBR_SETUP
    movzx bp, dl                    ; the BIOS drive, kept in BP across the calls
    mov ah, 0x41
    mov bx, 0x55AA
    int 0x13
    jc disk_error
    cmp bx, 0xAA55
    jne disk_error
    test cl, 1
    jz disk_error
    mov dx, bp
    mov si, EDD
    mov word [si], 0x1A
    mov ah, 0x48
    int 0x13
    jc disk_error
    mov bx, [si + 24]
    cmp bx, [BPB_SECTOR_SIZE]
    jne disk_error
    mov ax, 8192
    xor dx, dx
    div bx
    dec ax
    jz .loaded                      ; sectors of 8 KiB or more: all is in memory
    mov cx, ax
    mov dx, bp
    mov eax, [BPB_HIDDEN]
    inc eax
    lea di, [RECORD + bx]
    call read
    jc disk_error
.loaded:
    mov dx, bp
    jmp 0:rest

disk_error:
    mov al, 0
    jmp fail

; Shows message AL of the table, then the restart line, and halts.
fail:
    call show
    mov al, 3
    call show
.halt:
    hlt
    jmp .halt

show:
    movzx bx, al
    movzx si, byte [table + bx]
    add si, RECORD + 256
    jmp print

READ_ROUTINE
PRINT_ROUTINE

    UPTO 396
    times 396 - ($ - $$) db 0
m_read:       db 13, 10, "A disk read error occurred", 0
m_missing:    db 13, 10, "BOOTMGR is missing", 0
m_compressed: db 13, 10, "BOOTMGR is compressed", 0
m_restart:    db 13, 10, "Press Ctrl+Alt+Del to restart", 13, 10, 0
    AT 504
table:        db m_read - RECORD - 256, m_missing - RECORD - 256, m_compressed - RECORD - 256
              db m_restart - RECORD - 256
    dw 0
    db 0x55, 0xAA

    AT 512
loader:       dw 7
              dw __utf16le__("BOOTMGR")
    AT 528
index:        dw 4
              dw __utf16le__("$I30")
    AT 538
; Working values: the drive, the file record size in bytes and the master file table's first
; sector, filled in when the rest starts.
w_drive:      db 0x80
w_spc:        db 0
w_frs:        dd 1024
w_mft:        dq 0
    times 602 - ($ - $$) db 0
    AT 602
loader2:      dw 5
              dw __utf16le__("NTLDR")
    AT 614
    times 20 db 0

    AT 634
rest:
    mov [w_drive], dl
    mov al, [RECORD + 13]
    mov [w_spc], al
    mov eax, [BPB_MFT]
    mov [w_mft], eax
    mov eax, [BPB_MFT + 4]
    mov [w_mft + 4], eax
    mov di, RECORD + 4136           ; the part of the image that is not ours
    mov cx, 8192 - 4136
    xor al, al
    rep stosb
    ; The loader search in the index would run here; without it the loader is missing.
    mov al, 1
    jmp fail

    UPTO 4136
    times 4136 - ($ - $$) db 0
