/* A .COM program: one segment, loaded at offset 100h behind the PSP, with
   CS = DS = ES = SS. The file is the image from 100h to the end of the data;
   .bss follows it in memory and the start-up code clears it. */

OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The command tail in the PSP: its length byte, then the text up to a CR. */
dos_command_tail = 0x80;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.entry))
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
    }
    .data : {
        *(.data .data.*)
        __init_array_start = .;
        KEEP(*(.init_array .init_array.* .ctors .ctors.*))
        __init_array_end = .;
    }
    __image_end = .;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr)
        *(.fini_array .fini_array.* .dtors .dtors.*)
    }
}

ASSERT(__init_array_end == __init_array_start,
       "static initialisers would not run: the start-up code runs none")
ASSERT(__bss_end <= 0xF000, "the program does not leave room for its stack in one segment")
