// PROBE.COM: what the tests on a DOS kernel in a virtual machine need
// besides TESTAID.COM: the kernel's own answers to a few calls, shown as
// numbers, notes to the machine's host, and the end of the run. One letter
// says what to do:
//
//   PROBE C name     creates `name` (3Ch, ordinary attributes) and writes
//                    "CF=c AX=hhhh" to standard output: the carry flag and
//                    AX after the call
//   PROBE W name n   creates `name` and writes n (decimal, up to 65535)
//                    bytes to it in one call (40h); writes the carry flag
//                    and AX after the write, as C does
//   PROBE K          reads two characters from the console (07h) and
//                    writes their codes, "hh hh"
//   PROBE D          writes the device information of standard error (4400h)
//                    as C writes AX: the console's mode, raw or not
//   PROBE B          asks for the console's input status (0Bh) until a break
//                    key (Ctrl-C, Ctrl-Break) ends it as the system ends a
//                    program for that key
//   PROBE M text     writes the text and a line feed to the debug console
//                    port (0E9h), where the host watches for it
//   PROBE E n        writes n (decimal, up to 255) to the debug exit port
//                    (0F4h): the virtual machine ends
//
// Each line it writes to standard output ends with CR LF. It ends with
// status 2 when the command is not one of these, or when E returns.

    .code16
    .section .text.entry, "ax", @progbits
    .globl _start
_start:
    cld
    movw $0x81, %si
    call skip_blanks
    lodsb
    andb $0xDF, %al             // upper case
    cmpb $'C', %al
    je create
    cmpb $'W', %al
    je write
    cmpb $'K', %al
    je keys
    cmpb $'B', %al
    je wait_break
    cmpb $'D', %al
    je device_mode
    cmpb $'M', %al
    je mark
    cmpb $'E', %al
    je end_run
bad:
    movw $0x4C02, %ax
    int $0x21

skip_blanks:
    cmpb $' ', (%si)
    jne 1f
    incw %si
    jmp skip_blanks
1:  ret

// Ends the word at SI with a zero byte and returns its start in DX; SI then
// points past it.
take_word:
    call skip_blanks
    movw %si, %dx
1:  lodsb
    cmpb $' ', %al
    je 2f
    cmpb $'\r', %al
    jne 1b
    movb $0, -1(%si)
    decw %si                    // leave the CR for what follows
    ret
2:  movb $0, -1(%si)
    ret

// Reads the decimal number at SI into AX.
take_number:
    call skip_blanks
    xorw %ax, %ax
1:  movb (%si), %cl
    subb $'0', %cl
    cmpb $9, %cl
    ja 2f
    movw $10, %bx
    mulw %bx
    xorb %ch, %ch
    addw %cx, %ax
    incw %si
    jmp 1b
2:  ret

// --- C: create a file -------------------------------------------------------

create:
    call take_word
    movb $0x3C, %ah
    xorw %cx, %cx
    int $0x21
    movw %ax, %bx               // the handle, if it was made
    pushf
    call report
    popf
    jc 1f
    movb $0x3E, %ah
    int $0x21
1:  movw $0x4C00, %ax
    int $0x21

// --- W: write to a new file -------------------------------------------------

write:
    call take_word
    pushw %dx
    call take_number
    movw %ax, count
    popw %dx
    movb $0x3C, %ah
    xorw %cx, %cx
    int $0x21
    jc 1f
    movw %ax, %bx
    movb $0x40, %ah
    movw count, %cx
    xorw %dx, %dx               // the bytes: whatever the segment holds
    int $0x21
    call report
    movb $0x3E, %ah
    int $0x21
    movw $0x4C00, %ax
    int $0x21
1:  call report                 // the creation failed
    movw $0x4C01, %ax
    int $0x21

// Writes "CF=c AX=hhhh" and CR LF to standard output for the carry flag and
// AX as they are; keeps BX.
report:
    pushw %bx
    movb $'0', %cl
    jnc 1f
    movb $'1', %cl
1:  movb %cl, text + 3
    movw %ax, %dx
    movw $text + 8, %di
    movb %dh, %al
    call put_hex
    movb %dl, %al
    call put_hex
    movw $text, %dx
    movw $text_end - text, %cx
    call put_text
    popw %bx
    ret

// --- K: two characters from the console --------------------------------------

keys:
    movb $0x07, %ah
    int $0x21
    movw $codes, %di
    call put_hex
    movb $0x07, %ah
    int $0x21
    movw $codes + 3, %di
    call put_hex
    movw $codes, %dx
    movw $codes_end - codes, %cx
    call put_text
    movw $0x4C00, %ax
    int $0x21

// Writes AL as two hex digits at DI, and moves DI past them.
put_hex:
    pushw %ax
    shrb $4, %al
    call put_digit
    popw %ax
    andb $0x0F, %al
put_digit:
    addb $'0', %al
    cmpb $'9', %al
    jbe 1f
    addb $'A' - '0' - 10, %al
1:  stosb
    ret

// Writes CX bytes from DX to standard output.
put_text:
    movw $0x4000, %ax
    movw $1, %bx
    int $0x21
    ret

// --- D: standard error's device information ---------------------------------

device_mode:
    movw $0x4400, %ax
    movw $2, %bx
    int $0x21
    movw %dx, %ax
    call report
    movw $0x4C00, %ax
    int $0x21

// --- B: wait for a break key ------------------------------------------------

wait_break:
    movb $0x0B, %ah
    int $0x21
    jmp wait_break

// --- M: a note to the host ---------------------------------------------------

    .set DEBUG_CONSOLE_PORT, 0xE9

mark:
    call take_word
    movw %dx, %si
1:  lodsb
    testb %al, %al
    jz 2f
    outb %al, $DEBUG_CONSOLE_PORT
    jmp 1b
2:  movb $'\n', %al
    outb %al, $DEBUG_CONSOLE_PORT
    movw $0x4C00, %ax
    int $0x21

// --- E: end the run ----------------------------------------------------------

    .set DEBUG_EXIT_PORT, 0xF4

end_run:
    call take_number
    outb %al, $DEBUG_EXIT_PORT
    jmp bad

    .data
text:       .ascii "CF=0 AX=0000\r\n"
text_end:
codes:      .ascii "00 00\r\n"
codes_end:

    .bss
count:      .word 0

    .section .note.GNU-stack, "", @progbits
