; The FAT12 and FAT16 partition boot records, one source with a switch per kind (nasm
; -DKIND=name), assembled as the whole 512-byte record; the library writes the head (0-10) and
; the code range (62-511) and keeps the volume's parameter block. No loader search is built:
; each kind shows its missing-loader texts, waits for a key and asks for the next boot device.
bits 16
cpu 386
org 0x7C00
%include "common.inc"
%include "pbr.inc"

%define IS(k) (KIND == k)
FAT12    equ 1
FAT16    equ 2
FREEDOS  equ 3
REACTOS  equ 4
%if !(IS(FAT12) || IS(FAT16) || IS(FREEDOS) || IS(REACTOS))
  %error unknown KIND
%endif

start:
%if IS(REACTOS)
    jmp short entry
    nop
    db "FrLdr1.0"
%else
    jmp short code
    nop
    db "MSWIN4.1"
%endif
    AT 11
    times 62 - ($ - $$) db 0        ; the volume's parameter block: never written
code:
    AT 62

%if IS(REACTOS)
t_loader:   db "FREELDR SYS"
    AT 73
t_failed:   db "Load failed!", 13, 10, 0
    AT 88
t_press:    db "Press any key to reboot...", 0
    AT 115
entry:
    PBR_SETUP
    mov si, t_failed
    call print
    mov si, t_press
    jmp key_restart
%elif IS(FREEDOS)
    PBR_SETUP
    mov si, t_freedos
    call print
    mov si, t_loader
    call print
    mov si, t_err
    jmp key_restart
%else
    PBR_SETUP
  %if IS(FAT12)
    mov byte [0x7C00 + 37], 0       ; the FAT12 code clears the dirty flag it never sets
  %endif
    mov si, t_invalid
    call print
    mov si, t_replace
    jmp key_restart
%endif

KEY_RESTART_ROUTINE
PRINT_ROUTINE
mark: db KIND

%if IS(REACTOS)
    UPTO 468
    times 510 - ($ - $$) db 0       ; 468-509 zero
%elif IS(FREEDOS)
t_freedos:  db "FreeDOS ", 0
t_err:      db " err", 13, 10, 0
    UPTO 497
    times 497 - ($ - $$) db 0
t_loader:   db "KERNEL  SYS"
    db 0, 0
%else
    UPTO 388
    times 388 - ($ - $$) db 0
t_invalid:  db 13, 10, "Invalid system disk", 0
t_io:       db 13, 10, "Disk I/O error", 0
t_replace:  db 13, 10, "Replace the disk, and then press any key", 13, 10, 0
    UPTO 472
    times 472 - ($ - $$) db 0
    db "IO      SYS"
    AT 483
    db "MSDOS   SYS"
    times 510 - ($ - $$) db 0
%endif
    AT 510
    db 0x55, 0xAA
