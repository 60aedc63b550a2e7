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

no_memory:
    movw $no_memory_text, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4C01, %ax
    int $0x21

    .set STACK_RESERVE, 2048

    .section .rodata.entry, "a", @progbits
no_memory_text:
    .ascii "Not enough memory\r\n$"

    .section .note.GNU-stack, "", @progbits
