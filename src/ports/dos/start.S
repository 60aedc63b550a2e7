// Start-up code of MORVATEL.COM. DOS enters at offset 100h with CS = DS =
// ES = SS = the PSP's segment and SP near the top of the segment. The C++
// code is 32-bit code with size prefixes (g++ -m16): it calls with 32-bit
// return addresses and addresses memory through full 32-bit registers, so
// the high halves of the stack pointer must be zero.

    .code16
    .section .text.entry, "ax", @progbits
    .globl _start
_start:
    cld

    // A 386 or later: an 8086 keeps FLAGS bits 12 to 15 set, a 286 in real
    // mode keeps them clear. Nothing before this may use 32-bit registers.
    movw $0xF000, %ax
    call set_flags_bits
    jz not_386              // none stayed set: a 286
    xorw %ax, %ax
    call set_flags_bits
    jnz not_386             // some stayed set: an 8086

    // A 4-byte aligned stack whose pointer's high half is zero.
    andw $0xFFFC, %sp
    movzwl %sp, %esp

    // Room for the stack above the program's data, or DOS gave too little
    // memory for the one segment the program lives in.
    cmpw $__bss_end + STACK_RESERVE, %sp
    jb no_memory

    // DOS does not clear the memory behind the image.
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb

    calll dos_main
    movb $0x4C, %ah
    int $0x21

// Tries to set FLAGS bits 12 to 15 to those of AX; ZF clear when any of
// them is set afterwards.
set_flags_bits:
    pushfw
    pushw %ax
    popfw
    pushfw
    popw %ax
    popfw
    testw $0xF000, %ax
    ret

not_386:
    movw $not_386_text, %dx
    jmp fail
no_memory:
    movw $no_memory_text, %dx
fail:
    movb $0x09, %ah
    int $0x21
    movw $0x4C01, %ax
    int $0x21

    .set STACK_RESERVE, 2048

    .section .rodata.entry, "a", @progbits
not_386_text:
    .ascii "This program needs a 386 or later\r\n$"
no_memory_text:
    .ascii "Not enough memory\r\n$"

    .section .note.GNU-stack, "", @progbits
