// The head of KRESTIX.COM, which DOS runs first: it checks the processor and
// the memory, and unpacks the program image that follows it (packed by
// platform/dos/pack) to offset 100h, where the image's own start-up then runs.
// The image is 16-bit code that uses 32-bit registers from its first
// instruction, so this head is 8086 code throughout, so that a machine
// before the 386 is told so rather than left hung.
//
// The file is this head, its two words of parameters (the packed image's
// length and the unpacked image's end), then the packed
// image: groups of eight items, each group led by a byte whose bits, from the
// lowest, say whether the item is a byte to copy (1) or a word w (0) that
// repeats (w & 15) + 3 bytes from (w >> 4) + 1 bytes back in what is unpacked.
//
// The head moves the unpacker, its parameters and the packed image up to end
// at UNPACK_TOP, below the stack that DOS gives a .COM, where the image once
// unpacked cannot reach them (pack checks that), and unpacks from there.
asm(R"(
    .section .start, "ax"
    .code16
    .set UNPACK_TOP, 0xFE00
    .globl start
start:
    cld
    pushf
    pop %ax
    mov %ax, %cx
    and $0x0FFF, %ax
    push %ax
    popf
    pushf
    pop %ax
    and $0xF000, %ax
    cmp $0xF000, %ax
    je unpack_older_processor
    or $0xF000, %cx
    push %cx
    popf
    pushf
    pop %ax
    and $0xF000, %ax
    jz unpack_older_processor
    and $0x0FFF, %cx
    push %cx
    popf
    mov 0x02, %ax
    mov %cs, %bx
    sub %bx, %ax
    cmp $0x1000, %ax
    jb unpack_without_memory
    mov unpack_packed_length, %cx
    add $packed_image - unpack_loop, %cx
    mov $UNPACK_TOP, %bx
    sub %cx, %bx
    mov $unpack_loop, %si
    add %cx, %si
    dec %si
    mov %bx, %di
    add %cx, %di
    dec %di
    std
    rep movsb
    cld
    mov %bx, %si
    add $packed_image - unpack_loop, %si
    mov $0x100, %di
    mov unpack_image_end, %bp
    jmp *%bx
unpack_older_processor:
    mov $unpack_processor_text, %dx
    jmp unpack_stop
unpack_without_memory:
    mov $unpack_memory_text, %dx
unpack_stop:
    mov $0x09, %ah
    int $0x21
    mov $0x4C01, %ax
    int $0x21
unpack_processor_text:
    .ascii "krestix needs a 386 or later\r\n$"
unpack_memory_text:
    .ascii "krestix: not enough memory\r\n$"

unpack_loop:
    lodsb
    mov %al, %dl
    mov $8, %dh
unpack_item:
    cmp %bp, %di
    jae unpack_done
    shr $1, %dl
    jnc unpack_repeat
    movsb
    jmp unpack_counted
unpack_repeat:
    lodsw
    mov %ax, %bx
    mov $4, %cl
    shr %cl, %bx
    inc %bx
    and $15, %ax
    add $3, %ax
    mov %ax, %cx
    push %si
    mov %di, %si
    sub %bx, %si
    rep movsb
    pop %si
unpack_counted:
    dec %dh
    jnz unpack_item
    jmp unpack_loop
unpack_done:
    mov $0x100, %ax
    jmp *%ax
unpack_packed_length:
    .word 0
unpack_image_end:
    .word 0
packed_image:
    .code16gcc
    .text
)");
