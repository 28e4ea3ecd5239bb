; The small loaders of the other MBR kinds, one source with a switch per kind (nasm -DKIND=name):
; each starts the active partition of the table (Syslinux GPT: the GPT entry marked legacy
; bootable, handed over with "!GPT"; Grub 2.0: the sector after the MBR) and shows its kind's
; texts on failure. Texts, text offsets and lengths are fixed per kind; a misplaced byte fails
; the assembly.
bits 16
cpu 386
org 0x600
%include "common.inc"

LOAD    equ 0x7C00
TABLE   equ 0x600 + 446

%define IS(k) (KIND == k)
DOS     equ 1
WIN95B  equ 2
WIN2000 equ 3
KOLIBRI equ 4
VISTA   equ 5
WIN7    equ 6
RUFUS   equ 7
SYSLINUX equ 8
SYSGPT  equ 9
REACTOS equ 10
GRUB2   equ 11

; Where the texts start (0: right behind the code), the length written, and the mark that sets
; each kind's code apart (KolibriOS shares the Windows 2000 code but for a byte at 158).
%if IS(DOS)
  %define TEXT_AT 139
  %define LENGTH 440
%elif IS(WIN95B)
  %define TEXT_AT 271
  %define LENGTH 440
%elif IS(WIN2000) || IS(KOLIBRI)
  %define TEXT_AT 300
  %define LENGTH 440
%elif IS(VISTA)
  %define TEXT_AT 354
  %define LENGTH 440
%elif IS(WIN7)
  %define TEXT_AT 355
  %define LENGTH 440
%elif IS(REACTOS)
  %define TEXT_AT 0
  %define LENGTH 267
%elif IS(GRUB2)
  %define TEXT_AT 384
  %define LENGTH 432
%elif IS(RUFUS) || IS(SYSLINUX) || IS(SYSGPT)
  %define TEXT_AT 0
  %define LENGTH 440
%else
  %error unknown KIND
%endif
%if IS(KOLIBRI)
  %define MARK WIN2000
%else
  %define MARK KIND
%endif

start:
%if IS(GRUB2)
    jmp short entry
    nop
    times 101 - ($ - $$) db 0
%endif
entry:
    cli
    xor ax, ax
    mov ss, ax
    mov sp, LOAD
    mov si, sp
    mov es, ax
    mov ds, ax
    sti
    cld
    mov di, 0x600
    mov cx, 0x100
%if !IS(GRUB2)
    AT 22                           ; the repeat prefix of the self-copy (F3; F2 in a variant)
%endif
    rep movsw
    jmp 0:main
main:

%if IS(GRUB2)
    mov si, t_grub
    call print
    mov si, t_disk
    cmp dl, 0x80
    jb fail
    mov ah, 0x41
    mov bx, 0x55AA
    int 0x13
    mov si, t_geom
    jc fail
    mov eax, 1
    mov cx, 1
    mov di, 0x8000
    call read
    mov si, t_read
    jc fail
    jmp 0:0x8000
fail:
    call print
    mov si, t_error
    call print
halt:
    hlt
    jmp halt

%elif IS(SYSGPT)
    mov eax, 1                      ; the GPT header
    mov cx, 1
    mov di, LOAD
    call read
    jc disk_error
    mov eax, [LOAD + 72]            ; the first sector of the entries
    mov bp, [LOAD + 80]             ; the number of entries (128 bytes each)
    xor bx, bx                      ; the bootable entry found so far
.sector:
    mov cx, 1
    mov di, 0x8000
    call read
    jc disk_error
    inc eax
    mov si, 0x8000
.entry:
    test byte [si + 48], 4
    jz .skip
    mov di, t_multiple
    test bx, bx
    jnz fail_di
    push si
    mov di, 0x7A00                  ; the chosen entry, kept clear of the next load
    mov bx, di
    mov cx, 64
    rep movsw
    pop si
.skip:
    dec bp
    jz .done
    add si, 128
    cmp si, 0x8200
    jb .entry
    jmp .sector
.done:
    mov di, t_missing
    test bx, bx
    jz fail_di
    mov si, bx
    mov eax, [si + 32]
    mov cx, 1
    mov di, LOAD
    call read
    jc disk_error
    mov di, t_missing
    cmp word [LOAD + 510], 0xAA55
    jne fail_di
    mov eax, '!GPT'
    jmp 0:LOAD
disk_error:
    mov di, t_disk
fail_di:
    mov si, di
    call print
halt:
    hlt
    jmp halt

%else
    xor bp, bp                      ; BP: the active entry, once found
    mov si, TABLE
.scan:
    mov al, [si]
    test al, al
    jz .next
    cmp al, 0x80
    jne invalid
    test bp, bp
    jnz invalid
    mov bp, si
.next:
    add si, 16
    cmp si, TABLE + 64
    jb .scan
    mov si, t_missing
    test bp, bp
    jz fail
    push ds                         ; the read packet, built in place (DS is 0): SI is free
    push ds                         ; until the jump
    push dword [bp + 8]
    push ds
    push word LOAD
    push byte 1
    push byte 0x10
    mov si, sp
    mov ah, 0x42
    int 0x13
    jc load_error
    cmp word [LOAD + 510], 0xAA55
    jne no_signature
    mov si, bp
    jmp 0:LOAD
invalid:
    mov si, t_invalid
    jmp fail
load_error:
    mov si, t_load
    jmp fail
no_signature:
  %if IS(REACTOS)
    mov si, t_signature
  %else
    mov si, t_missing
  %endif
fail:
    call print
  %if IS(RUFUS)
    xor ah, ah
    int 0x16
    int 0x19
  %endif
halt:
    hlt
    jmp halt
%endif

%if IS(GRUB2) || IS(SYSGPT)
READ_ROUTINE
%endif
PRINT_ROUTINE

mark: db MARK
%if IS(WIN95B)
    UPTO 218
%endif

%if IS(WIN2000) || IS(KOLIBRI)
    UPTO 158
    times 158 - ($ - $$) db 0
  %if IS(KOLIBRI)
    db 'K'
  %endif
%endif
%if TEXT_AT
    UPTO TEXT_AT
    times TEXT_AT - ($ - $$) db 0
%endif

%if IS(GRUB2)
t_grub:      db "GRUB ", 0
t_geom:      db "Geom", 0
t_disk:      db "Hard Disk", 0
t_read:      db "Read", 0
t_error:     db " Error", 13, 10, 0
%elif IS(SYSGPT)
t_missing:   db "Missing OS", 13, 10, 0
t_multiple:  db "Multiple active partitions", 13, 10, 0
t_disk:      db "Disk error", 13, 10, 0
%elif IS(SYSLINUX)
t_missing:   db "Missing operating system.", 13, 10, 0
t_invalid:   db "Multiple active partitions.", 13, 10, 0
t_load:      db "Operating system load error.", 13, 10, 0
%elif IS(REACTOS)
t_missing:   db "no active partition found", 0
t_load:      db "read error while reading drive", 0
t_signature: db "partition signature != 55AA", 0
t_invalid    equ t_missing
%elif IS(RUFUS)
t_missing:   db "Press any key to boot from USB.", 0
t_invalid    equ t_missing
t_load       equ t_missing
%else
t_invalid:   db "Invalid partition table", 0
t_load:      db "Error loading operating system", 0
t_missing:   db "Missing operating system", 0
%endif

%if IS(WIN95B)
    ; the disk time stamp of this family lies at 218-223: neither code nor text may use it
  %if TEXT_AT < 224
    %error texts overlap the time stamp
  %endif
%endif
    UPTO LENGTH
    times LENGTH - ($ - $$) db 0
