// TESTAID.COM: what the DOS end-to-end tests need to act as a user at the
// keyboard and to look at the screen. One letter says what to do:
//
//   TESTAID K keys   stays resident and, a few timer ticks later, puts the
//                    keys into the BIOS keyboard buffer as if typed (~ is
//                    the cursor-up key, an extended key with no code)
//   TESTAID S file   writes the text screen to `file`, 25 lines of 80
//                    characters, each ended by CR LF
//   TESTAID G        reads one character from the console (07h) and writes
//                    it to standard output
//   TESTAID H n program arguments
//                    runs the program with only n (1 to 9) of its 20 file
//                    handles free, the others taken by open files it
//                    inherits, and ends with the program's exit status
//   TESTAID F hh [n] program arguments
//                    runs the program with INT 21h function hh (two hex
//                    digits, upper case) failing with error 5 (access
//                    denied) at every call from its nth on (n a digit, 1
//                    when not given), and ends with its exit status
//   TESTAID A hh program arguments
//                    runs the program, and right before its first call of
//                    INT 21h function hh makes PELKORA.PL9 in the current
//                    folder, holding "it came meanwhile", as another
//                    program would; ends with the program's exit status
//   TESTAID E file program arguments
//                    runs the program with its standard error going to
//                    `file`, made anew (COMMAND.COM cannot redirect it),
//                    and ends with the program's exit status
//
// It ends with status 2 when the command is not one of these.

    .code16
    .section .text.entry, "ax", @progbits
    .globl _start
_start:
    cld
    movw $0x81, %si
    call skip_blanks
    lodsb
    andb $0xDF, %al             // upper case
    cmpb $'K', %al
    je keys
    cmpb $'S', %al
    je screen
    cmpb $'G', %al
    je get_key
    cmpb $'H', %al
    je handles
    cmpb $'F', %al
    je failing
    cmpb $'E', %al
    je error_file
    cmpb $'A', %al
    je appearing
    movw $0x4C02, %ax
    int $0x21

skip_blanks:
    cmpb $' ', (%si)
    jne 1f
    incw %si
    jmp skip_blanks
1:  ret

// --- K: type keys a moment later -------------------------------------------

    .set KEY_DELAY_TICKS, 3     // about 165 ms: the next program is waiting
    .set KEYS_MAX, 15
    .set UP_KEY, 0x4800         // scan code 48h, character code 0

keys:
    call skip_blanks
    movw $key_table, %di
    xorw %cx, %cx
1:  lodsb
    cmpb $'\r', %al
    je 3f
    cmpw $KEYS_MAX, %cx
    je 3f
    xorb %ah, %ah
    cmpb $'~', %al
    jne 2f
    movw $UP_KEY, %ax
2:  stosw
    incw %cx
    jmp 1b
3:  movw %cx, key_count
    movb $1, pending

    movw $0x351C, %ax           // the timer hook's vector, to chain to
    int $0x21
    movw %bx, old_vector
    movw %es, old_vector + 2
    pushw %ds
    popw %es
    movw $0x251C, %ax
    movw $timer_tick, %dx
    int $0x21

    movw $__bss_end + 15, %dx   // stay resident: the whole program
    shrw $4, %dx
    movw $0x3100, %ax
    int $0x21

// INT 1Ch, called from the timer interrupt with DS unknown.
timer_tick:
    cmpb $0, %cs:pending
    je 9f
    decw %cs:delay
    jnz 9f
    movb $0, %cs:pending
    pushw %ax
    pushw %bx
    pushw %cx
    pushw %si
    pushw %di
    pushw %ds
    movw $0x40, %ax             // the BIOS data area
    movw %ax, %ds
    movw $key_table, %si
    movw %cs:key_count, %cx
1:  jcxz 3f
    movw 0x1C, %bx              // the buffer's tail
    movw %bx, %di
    addw $2, %di
    cmpw 0x82, %di              // past the buffer's end: wrap
    jb 2f
    movw 0x80, %di
2:  cmpw 0x1A, %di              // the buffer is full
    je 3f
    movw %cs:(%si), %ax
    movw %ax, (%bx)
    movw %di, 0x1C
    addw $2, %si
    decw %cx
    jmp 1b
3:  popw %ds
    popw %di
    popw %si
    popw %cx
    popw %bx
    popw %ax
9:  ljmp *%cs:old_vector

// --- S: dump the text screen ------------------------------------------------

    .set SCREEN_ROWS, 25
    .set SCREEN_COLUMNS, 80

screen:
    call skip_blanks
    movw %si, %dx               // the file name, ended at a blank or CR
1:  lodsb
    cmpb $' ', %al
    je 2f
    cmpb $'\r', %al
    jne 1b
2:  movb $0, -1(%si)
    movb $0x3C, %ah
    xorw %cx, %cx
    int $0x21
    jc fail
    movw %ax, %bx               // the handle, kept in BX
    xorw %si, %si               // offset in the screen
    movw $SCREEN_ROWS, %bp
3:  movw $line, %di
    movw $SCREEN_COLUMNS, %cx
    pushw %ds
    movw $0xB800, %ax
    movw %ax, %ds
4:  lodsw                       // character and attribute
    movb %al, %es:(%di)
    incw %di
    loop 4b
    popw %ds
    movw $0x0A0D, (%di)
    movw $0x4000, %ax
    movw $SCREEN_COLUMNS + 2, %cx
    movw $line, %dx
    int $0x21
    jc fail
    decw %bp
    jnz 3b
    movb $0x3E, %ah
    int $0x21
    movw $0x4C00, %ax
    int $0x21

fail:
    movw $0x4C01, %ax
    int $0x21

// --- G: read one character --------------------------------------------------

get_key:
    movb $0x07, %ah
    int $0x21
    movb %al, line
    movw $0x4000, %ax
    movw $1, %bx
    movw $1, %cx
    movw $line, %dx
    int $0x21
    movw $0x4C00, %ax
    int $0x21

// --- H: run a program short of file handles ---------------------------------

    .set KEEP_PARAGRAPHS, 0x100  // 4 KiB: this program, its data and stack

handles:
    call skip_blanks
    lodsb
    subb $'0', %al
    movb %al, free_wanted
    call take_program

    // Take every handle there is, then give back the ones to leave free.
    movw $handle_list, %di
4:  movw $0x3D00, %ax
    movw $nul_name, %dx
    int $0x21
    jc 5f
    stosw
    jmp 4b
5:  movzbw free_wanted, %cx
    jcxz run_program
6:  subw $2, %di
    movw (%di), %bx
    movb $0x3E, %ah
    int $0x21
    loop 6b
    jmp run_program

// Takes the program's path and the tail after it from SI, for run_program.
take_program:
    call skip_blanks
    movw %si, %dx               // the program's path, ended at a blank or CR
1:  lodsb
    cmpb $' ', %al
    je 2f
    cmpb $'\r', %al
    jne 1b
2:  decw %si                   // the path's end: the tail starts here
    movw %si, %bx
    movw $child_tail + 1, %di
    xorw %cx, %cx
3:  lodsb                       // copied up to its CR, which it keeps
    stosb
    cmpb $'\r', %al
    je 4f
    incw %cx
    jmp 3b
4:  movb %cl, child_tail        // the length, without the CR
    movb $0, (%bx)
    movw %dx, program_path
    ret

// Runs the program that take_program took, and ends with its exit status;
// puts INT 21h back first if F took it over.
run_program:
    // The program needs memory: keep only 4 KiB, with the stack inside.
    movw $KEEP_PARAGRAPHS * 16 - 2, %sp
    movb $0x4A, %ah
    movw $KEEP_PARAGRAPHS, %bx
    int $0x21
    jc fail
    movw %cs, exec_tail + 2
    movw %cs, exec_fcb1 + 2
    movw %cs, exec_fcb2 + 2
    movw $0x4B00, %ax
    movw program_path, %dx
    movw $exec_block, %bx
    int $0x21
    // Only CS and IP survive the call on some DOS versions.
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    cli
    movw %ax, %ss
    movw $KEEP_PARAGRAPHS * 16 - 2, %sp
    sti
    pushf
    cmpw $0, old_dos + 2
    je 1f
    pushw %ds
    movw $0x2521, %ax
    ldsw old_dos, %dx
    int $0x21
    popw %ds
1:  popf
    jc fail
    movb $0x4D, %ah             // the program's exit status
    int $0x21
    movb $0x4C, %ah
    int $0x21

// --- E: run a program with its standard error in a file -------------------

error_file:
    call skip_blanks
    movw %si, %dx               // the file name, ended at a blank
1:  lodsb
    cmpb $'\r', %al
    je fail
    cmpb $' ', %al
    jne 1b
    movb $0, -1(%si)
    movb $0x3C, %ah
    xorw %cx, %cx
    int $0x21
    jc fail
    movw %ax, %bx
    movb $0x46, %ah             // handle 2 becomes the file's
    movw $2, %cx
    int $0x21
    jc fail
    movb $0x3E, %ah             // and the file's own handle goes
    int $0x21
    call take_program
    jmp run_program

// --- F: run a program with a DOS function failing ---------------------------

failing:
    call skip_blanks
    call hex_digit
    movb $4, %cl
    shlb %cl, %al
    movb %al, failing_function
    call hex_digit
    orb %al, failing_function
    call skip_blanks
    movb (%si), %al             // the call to fail from, if given
    subb $'1', %al
    cmpb $8, %al
    ja hook_dos
    movb %al, calls_to_pass
    incw %si
hook_dos:
    call take_program
    movw $0x3521, %ax           // INT 21h's vector, to chain to
    int $0x21
    movw %bx, old_dos
    movw %es, old_dos + 2
    pushw %ds
    popw %es
    movw $0x2521, %ax
    movw $dos_call, %dx
    int $0x21
    jmp run_program

// The hex digit at SI (0 to 9, A to F) into AL; SI moves past it.
hex_digit:
    lodsb
    subb $'0', %al
    cmpb $9, %al
    jbe 1f
    subb $'A' - '0' - 10, %al
1:  ret

// --- A: a PELKORA.PL9 that appears during the run ----------------------------

appearing:
    call skip_blanks
    call hex_digit
    movb $4, %cl
    shlb %cl, %al
    movb %al, appear_function
    call hex_digit
    orb %al, appear_function
    movb $0xFF, failing_function  // no function fails
    jmp hook_dos

// Makes PELKORA.PL9 through DOS itself, keeping every register.
make_appearing:
    pusha
    pushw %ds
    pushw %cs
    popw %ds
    movb $0xFF, appear_function  // once only
    movb $0x3C, %ah
    xorw %cx, %cx
    movw $appear_name, %dx
    pushf
    lcall *%cs:old_dos
    jc 1f
    movw %ax, %bx
    movb $0x40, %ah
    movw $appear_text_end - appear_text, %cx
    movw $appear_text, %dx
    pushf
    lcall *%cs:old_dos
    movb $0x3E, %ah
    pushf
    lcall *%cs:old_dos
1:  popw %ds
    popa
    ret

// INT 21h while F or A runs a program: the failing function returns error
// 5 with the carry set once the calls to pass have passed; before the
// first call of A's function, PELKORA.PL9 appears; every call goes to DOS
// but those that fail.
dos_call:
    cmpb %cs:appear_function, %ah
    jne 2f
    call make_appearing
2:  cmpb %cs:failing_function, %ah
    jne 3f
    cmpb $0, %cs:calls_to_pass
    je 1f
    decb %cs:calls_to_pass
3:  ljmp *%cs:old_dos
1:  movw $5, %ax
    pushw %bp
    movw %sp, %bp
    orb $1, 6(%bp)              // the caller's flags: IP, CS, FLAGS above BP
    popw %bp
    iret

nul_name:   .asciz "NUL"
appear_name: .asciz "PELKORA.PL9"
appear_text: .ascii "it came meanwhile"
appear_text_end:

    .data
exec_block: .word 0             // the environment: this program's
exec_tail:  .word child_tail, 0
exec_fcb1:  .word 0x5C, 0
exec_fcb2:  .word 0x6C, 0
pending:    .byte 0
delay:      .word KEY_DELAY_TICKS
key_count:  .word 0
old_vector: .word 0, 0
old_dos:    .word 0, 0
appear_function: .byte 0xFF

    .bss
free_wanted:    .byte 0
failing_function: .byte 0
calls_to_pass:  .byte 0
program_path:   .word 0
handle_list:    .space 2 * 20
child_tail:     .space 128
key_table:  .space 2 * KEYS_MAX
line:       .space SCREEN_COLUMNS + 2

    .section .note.GNU-stack, "", @progbits
