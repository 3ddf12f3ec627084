/* The layout of a DOS .COM image: one flat binary loaded at offset 100h of
   its segment, the start-up first, then code, constants and data; the BSS
   follows the image in memory and is zeroed by the start-up. ld links an ELF
   file, so that equal strings and the copies of inline functions are kept
   once (its binary output skips both), and objcopy makes the flat image of it
   (cmake/dos.cmake). */
OUTPUT_FORMAT(elf32-i386)
ENTRY(start)
EXTERN(start)
/* The start-up's own code calls it; naming it here brings the start-up in
   from its library, whose index shows the link-time optimizer's objects by
   their C++ symbols only, and keeps it from being renamed. */
EXTERN(start_program)

/* The command tail in the program segment prefix before the image. */
psp_command_tail = 0x80;

SECTIONS
{
    . = 0x100;
    .text : { KEEP(*(.start)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    .init_array : { *(.init_array .init_array.*) *(.ctors .ctors.*) }
    __image_end = .;
    .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.*) *(COMMON); __bss_end = .; }
    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.fini_array*) *(.dtors*) }
}

/* No constructor runs before main, so none may be needed. */
ASSERT(SIZEOF(.init_array) == 0, "a static object needs a constructor, which the start-up does not run")
/* The image and its data leave the top 8 KiB of the segment to the stack, about three times the deepest
   that dos.stack measures, which also asks 4 KiB of it to stay untouched; pack holds the file, the image
   packed, to 20 KiB. */
ASSERT(__bss_end <= 0xE000, "the data leave too little room for the stack")
