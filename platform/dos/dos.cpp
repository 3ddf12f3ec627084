// Interrupt 21h and 10h calls from C++: the registers loaded, the interrupt
// raised, the registers and the carry flag read back.
#include "platform/dos/dos.h"

#include <cerrno>

bool dos_call(DosRegisters& registers)
{
    bool carry = false;
    asm volatile("int $0x21\n\t"
                 "setc %0"
                 : "=qm"(carry), "+a"(registers.ax), "+b"(registers.bx), "+c"(registers.cx), "+d"(registers.dx),
                   "+S"(registers.si), "+D"(registers.di)
                 :
                 : "memory", "cc");
    if (carry) {
        errno = registers.ax;
        return false;
    }
    return true;
}

void bios_video_call(DosRegisters& registers)
{
    // Some BIOSes change BP in the scroll functions, so it is kept here.
    asm volatile("pushl %%ebp\n\t"
                 "int $0x10\n\t"
                 "popl %%ebp"
                 : "+a"(registers.ax), "+b"(registers.bx), "+c"(registers.cx), "+d"(registers.dx), "+S"(registers.si),
                   "+D"(registers.di)
                 :
                 : "memory", "cc");
}

std::uint16_t offset_of(const void* data)
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(data));
}
