// The head of KRESTIX.COM, which DOS runs first: it checks the processor and
// the memory, and unpacks the program image that follows it (packed by
// platform/dos/pack) to offset 100h, where the image's own start-up then runs.
// The image is 16-bit code that uses 32-bit registers from its first
// instruction, so this head is 8086 code throughout, so that a machine
// before the 386 is told so rather than left hung.
//
// The file is this head, its two words of parameters (the packed image's
// length and the unpacked image's end), then the packed image: runs of
// literal bytes and repeats of bytes already unpacked, told apart by flag
// bits, with their lengths and distances in a code of bits that makes small
// numbers short (pack describes the form). DL holds the bits not yet used,
// from the highest, above a 1 bit that marks their end; BX the distance of
// the last repeat, which a repeat right after a run of literals may use
// again.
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

    .macro unpack_bit
    add %dl, %dl
    jnz 1f
    mov (%si), %dl
    inc %si
    adc %dl, %dl
1:
    .endm
unpack_loop:
    mov $0x80, %dl
unpack_after_repeat:
    unpack_bit
    jc unpack_new_distance
    call unpack_number
    rep movsb
    cmp %bp, %di
    jae unpack_done
    unpack_bit
    jc unpack_new_distance
    call unpack_number
    jmp unpack_repeat
unpack_new_distance:
    call unpack_number
    dec %cx
    mov %cl, %ch
    lodsb
    mov %al, %cl
    inc %cx
    mov %cx, %bx
    call unpack_number
    inc %cx
unpack_repeat:
    push %si
    mov %di, %si
    sub %bx, %si
    rep movsb
    pop %si
    cmp %bp, %di
    jb unpack_after_repeat
unpack_done:
    mov $0x100, %ax
    jmp *%ax
unpack_number:
    mov $1, %cx
unpack_number_bit:
    unpack_bit
    jc unpack_return
    unpack_bit
    adc %cx, %cx
    jmp unpack_number_bit
unpack_return:
    ret
unpack_packed_length:
    .word 0
unpack_image_end:
    .word 0
packed_image:
    .code16gcc
    .text
)");
