; The FAT32 boot regions, one source with a switch per kind (nasm -DKIND=name), assembled as the
; region from byte 0 up to the end of the kind's last sector; the library writes the kind's
; ranges out of it (head 0-10, code 82-999 or 82-511, 1008 on, sector 12 or 14) and keeps the
; volume's parameter block and FSInfo counters. The codes read the further sectors their kind
; owns; no loader search is built: each shows its missing-loader texts, waits for a key and asks
; for the next boot device.
bits 16
cpu 386
org 0x7C00
%include "common.inc"
%include "pbr.inc"

%define IS(k) (KIND == k)
KOLIBRI  equ 1
REACTOS  equ 2
BOOTMGR  equ 3
NTLDR    equ 4
FREEDOS  equ 5
STANDARD equ 6
%if !(KIND >= KOLIBRI && KIND <= STANDARD)
  %error unknown KIND
%endif
%define SECTOR2 (IS(BOOTMGR) || IS(NTLDR) || IS(STANDARD))

DRIVE     equ 0x7C00 + 64
BPB_FAT16 equ 0x7C00 + 22           ; sectors per FAT of FAT12/16: 0 on FAT32

start:
    jmp short code
    nop
    db "MSWIN4.1"
    AT 11
    times 82 - ($ - $$) db 0        ; the volume's parameter block and label: never written
    db "FAT32   "
code:
    AT 90
    PBR_SETUP

%if IS(KOLIBRI)
    mov si, t_cannot
    jmp key_restart
%elif IS(FREEDOS)
    mov si, t_loading
    call print
    mov si, t_no
    jmp key_restart
%elif IS(REACTOS)
    mov si, t_fs
    cmp word [BPB_SECTOR_SIZE], 512
    jne key_restart
    cmp word [BPB_FAT16], 0
    jne key_restart
    mov eax, 14
    mov di, 0x7C00 + 7168
    call read_sector
    jc disk_error
    jmp sector14
%else
    mov eax, 2
    mov di, 0x7C00 + 1024
    call read_sector
    jc disk_error
  %if IS(STANDARD)
    mov bx, missing
  %else
    mov eax, 12
    mov di, 0x7C00 + 6144
    call read_sector
    jc disk_error
    mov bx, sector12
  %endif
    jmp sector2
%endif

%if !IS(KOLIBRI) && !IS(FREEDOS)
disk_error:
  %if IS(STANDARD)
    mov si, t_io
    call print
    mov si, t_replace
  %else
    mov si, t_disk
    call print
    mov si, t_press
  %endif
    jmp key_restart
  %if IS(STANDARD)
missing:
    mov si, t_invalid
    call print
    mov si, t_replace
    jmp key_restart
  %endif
    FAT_READ_ROUTINE DRIVE
%endif
KEY_RESTART_ROUTINE
PRINT_ROUTINE

%if IS(KOLIBRI)
t_cannot:   db 13, 10, "Cannot find file "
            db "MTLD_F32   ", 0
t_read:     db 13, 10, "Disk read error", 0
t_bad:      db 13, 10, "Bad cluster", 0
%elif IS(FREEDOS)
t_loading:  db "Loading FreeDOS ", 0
t_no:       db 13, 10, "No "
            db "KERNEL  SYS", 0
%elif IS(STANDARD)
t_invalid:  db 13, 10, "Invalid system disk", 0
t_io:       db 13, 10, "Disk I/O error", 0
t_replace:  db 13, 10, "Replace the disk, and then press any key", 13, 10, 0
            db "IO      SYS", "MSDOS   SYS", "WINBOOT SYS"
%else
t_disk:     db 13, 10, "Disk error", 0
t_press:    db 13, 10, "Press any key to restart", 13, 10, 0
  %if IS(REACTOS)
t_fs:       db 13, 10, "File system error", 0
  %endif
%endif
    UPTO 510
    times 510 - ($ - $$) db 0
    db 0x55, 0xAA

%if !IS(KOLIBRI)
    ; The FSInfo sector: its signatures and zero bytes; 1000-1007 (the counters) are not written.
    AT 512
    dd 0x41615252
    times 996 - ($ - $$) db 0
    dd 0x61417272
    times 1020 - ($ - $$) db 0
    dd 0xAA550000
    AT 1024

  %if SECTOR2
    ; The third sector, the same for the three kinds that own it: the loader search would run
    ; here; what is missing goes to the kind's handler in BX.
sector2:
    jmp bx
    times 1534 - ($ - $$) db 0
    db 0x55, 0xAA
  %elif IS(FREEDOS)
    times 1534 - ($ - $$) db 0
    db 0x55, 0xAA
  %endif
%endif

%if IS(BOOTMGR) || IS(NTLDR)
    times 6144 - ($ - $$) db 0
sector12:
    mov si, t_missing
    call print
    mov si, t_press
    jmp key_restart
  %if IS(BOOTMGR)
t_name:     db "BOOTMGR    "
t_missing:  db 13, 10, "BOOTMGR is missing", 0
  %else
t_name:     db "NTLDR      "
t_missing:  db 13, 10, "NTLDR is missing", 0
  %endif
    times 6654 - ($ - $$) db 0
    db 0x55, 0xAA
%elif IS(REACTOS)
    times 7168 - ($ - $$) db 0
sector14:
    mov si, t_loading
    call print
    mov si, t_notfound
    call print
    mov si, t_press
    jmp key_restart
t_name:     db "FREELDR SYS"
t_loading:  db 13, 10, "Loading FreeLoader...", 0
t_notfound: db 13, 10, "freeldr.sys not found", 0
    times 7678 - ($ - $$) db 0
    db 0x55, 0xAA
%endif
