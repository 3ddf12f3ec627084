/* The layout of a DOS .COM image: one flat binary loaded at offset 100h of
   its segment, the start-up first, then code, constants and data; the BSS
   follows the image in memory and is zeroed by the start-up. ld links an ELF
   file, so that equal strings and the copies of inline functions are kept
   once (its binary output skips both), and objcopy makes the flat image of it
   (cmake/dos.cmake). */
OUTPUT_FORMAT(elf32-i386)
ENTRY(start)
EXTERN(start)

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
/* The image and its data leave the top 8 KiB of the segment to the stack: the deepest that dos.stack
   measures (about 3 KiB) and the 4 KiB margin that it keeps above that, with room to spare; pack holds
   the file, the image packed, to 20 KiB. */
ASSERT(__bss_end <= 0xE000, "the data leave too little room for the stack")
