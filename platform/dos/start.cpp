// The start of a DOS .COM program. DOS loads the image at offset 100h of one
// segment, which CS, DS, ES and SS all hold, after the program segment prefix
// (PSP) with the command tail at 80h. The start-up checks that the segment is
// whole, puts the stack at its top, zeroes the BSS (DOS leaves the memory as
// it was), paints the free space below the stack, splits the command tail
// into arguments and calls main.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

int main(int argument_count, char** arguments);

// The PSP's command tail, which com.ld places at offset 80h: its length, then
// its text, ended by a carriage return.
extern "C" const volatile std::uint8_t psp_command_tail[128];

extern "C" [[noreturn]] void start_program();

// The 32-bit stack pointer starts clean, since the compiler's 16-bit code
// addresses the stack through all of ESP. A segment shorter than 64 KiB
// (PSP offset 2 holds the paragraph past the program's memory) would put the
// stack on memory that is not the program's, so the program stops there.
// The free space between the BSS and the stack is painted with STACK_PAINT,
// so that the deepest point that the stack reached can be read afterwards:
// the DOS tests hold a margin there (tests/dos/dosbox_test.py, table stack).
asm(R"(
    .set STACK_PAINT, 0xA5
    .section .start, "ax"
    .globl start
start:
    cld
    movw 0x02, %ax
    movw %cs, %bx
    subw %bx, %ax
    cmpw $0x1000, %ax
    jb start_without_memory
    movl $0xFFFC, %esp
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    movb $STACK_PAINT, %al
    movw $0xFFFC, %cx
    subw %di, %cx
    rep stosb
    calll start_program
start_without_memory:
    movw $start_memory_text, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4C01, %ax
    int $0x21
start_memory_text:
    .ascii "krestix: not enough memory\r\n$"
    .text
)");

namespace {

// The most arguments kept, the program's name among them: more than any
// program on this start-up takes (krestix two after its name, the tests'
// PROBE.COM five), so that a command line with too many still shows as such;
// and the name that stands for the program as the first of them.
constexpr int MOST_ARGUMENTS = 8;
char program_name[] = "KRESTIX";

// The command tail, copied out of the PSP, with a terminator after each argument.
char command_tail[128];
char* arguments[MOST_ARGUMENTS + 1];

// True for the characters that COMMAND.COM puts between arguments.
bool separates_arguments(char character)
{
    return character == ' ' || character == '\t' || character == '\r' || character == '\0';
}

} // namespace

// Splits the command tail at blanks and tabs, as COMMAND.COM gives it (DOS
// names hold no blanks, and COMMAND.COM takes no quotes), and runs main on
// the arguments.
void start_program()
{
    std::size_t length = psp_command_tail[0];
    if (length > sizeof command_tail - 1) {
        length = sizeof command_tail - 1;
    }
    for (std::size_t index = 0; index < length; ++index) {
        command_tail[index] = static_cast<char>(psp_command_tail[index + 1]);
    }
    int count = 0;
    arguments[count++] = program_name;
    for (std::size_t index = 0; index < length && count < MOST_ARGUMENTS;) {
        while (index < length && separates_arguments(command_tail[index])) {
            command_tail[index++] = '\0';
        }
        if (index == length) {
            break;
        }
        arguments[count++] = command_tail + index;
        while (index < length && !separates_arguments(command_tail[index])) {
            ++index;
        }
    }
    std::exit(main(count, arguments));
}
