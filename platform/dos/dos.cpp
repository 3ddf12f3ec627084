// Interrupt 21h and 10h calls from C++: the registers loaded, the interrupt
// raised, the registers and the carry flag read back.
#include "platform/dos/dos.h"

#include <cerrno>

volatile std::uint16_t critical_error_code = 0xFFFF;

bool dos_call(DosRegisters& registers)
{
    // The critical error's own code for a write-protected disk, as DOS gives
    // it to interrupt 24h; DOS returns "fail" (83) from the call itself.
    constexpr std::uint8_t WRITE_PROTECTED = 0x00;
    critical_error_code = 0xFFFF;
    bool carry = false;
    asm volatile("int $0x21\n\t"
                 "setc %0"
                 : "=qm"(carry), "+a"(registers.ax), "+b"(registers.bx), "+c"(registers.cx), "+d"(registers.dx),
                   "+S"(registers.si), "+D"(registers.di)
                 :
                 : "memory", "cc");
    if (carry) {
        const bool write_protected = registers.ax == EFAILED && (critical_error_code & 0xFF) == WRITE_PROTECTED;
        errno = write_protected ? EWRITEPROTECTED : registers.ax;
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

bool is_console_output(std::uint16_t handle)
{
    // The device information bits of a character device and of the console
    // output device.
    constexpr std::uint16_t IS_DEVICE = 0x80;
    constexpr std::uint16_t IS_CONSOLE_OUTPUT = 0x02;
    DosRegisters registers{0x4400, handle, 0, 0, 0, 0};
    return dos_call(registers) && (registers.dx & IS_DEVICE) != 0 && (registers.dx & IS_CONSOLE_OUTPUT) != 0;
}

bool is_cd_rom_drive(std::uint8_t drive)
{
    // MSCDEX answers with its signature in BX, and AX not 0 for its drives.
    constexpr std::uint16_t MSCDEX_SIGNATURE = 0xADAD;
    std::uint16_t ax = 0x150B;
    std::uint16_t bx = 0;
    asm volatile("int $0x2F" : "+a"(ax), "+b"(bx) : "c"(static_cast<std::uint16_t>(drive)) : "memory", "cc");
    return bx == MSCDEX_SIGNATURE && ax != 0;
}

std::uint8_t bios_screen_columns()
{
    DosRegisters registers{0x0F00, 0, 0, 0, 0, 0};
    bios_video_call(registers);
    return static_cast<std::uint8_t>(registers.ax >> 8);
}
