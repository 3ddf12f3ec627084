// The DOS and BIOS services under the DOS build: interrupt 21h and 10h calls
// with the registers they take and give back, and the handles under the
// streams. DS and ES hold the program's one segment throughout, so a near
// pointer is all that DOS is given for a buffer or a name.
#pragma once

#include <cstdint>
#include <cstdio>

// The registers an interrupt 21h or 10h function takes and gives back.
struct DosRegisters {
    std::uint16_t ax;
    std::uint16_t bx;
    std::uint16_t cx;
    std::uint16_t dx;
    std::uint16_t si;
    std::uint16_t di;
};

// Calls interrupt 21h with registers and puts what DOS gave back into them.
// Returns true when DOS clears the carry flag, and false, with errno set to
// the DOS error code in AX, when it sets it; a critical error of a
// write-protected disk, which the handler answers "fail", is EWRITEPROTECTED.
bool dos_call(DosRegisters& registers);

// DI as DOS gave it to the critical-error handler (interrupt 24h) during the
// last dos_call, its low byte the error (0 for a write-protected disk); FFFFh
// when there was none.
extern "C" volatile std::uint16_t critical_error_code;

// Calls interrupt 10h, the BIOS video services, with registers and puts what
// the BIOS gave back into them.
void bios_video_call(DosRegisters& registers);

// True when handle is open on the console's output device (IOCTL 4400h), and
// not on a file, NUL or another device.
bool is_console_output(std::uint16_t handle);

// True when drive (0 for A:) is a CD-ROM drive, by MSCDEX (interrupt 2Fh,
// function 150Bh); false where MSCDEX is not there.
bool is_cd_rom_drive(std::uint8_t drive);

// The number of columns of the BIOS's current text mode (10h/0Fh): 80, or 40
// in modes 0 and 1.
std::uint8_t bios_screen_columns();

// The offset of data in the program's segment, as DOS takes it in DX or DI.
std::uint16_t offset_of(const void* data);

// Returns a stream on the open DOS file handle, binary, which owns the handle
// from then on, or nullptr with errno EMFILE when all streams are in use.
std::FILE* stream_on_handle(std::uint16_t handle);

// The DOS file handle under stream.
std::uint16_t handle_of(std::FILE* stream);

// The function that the end of the program calls before it returns to DOS,
// for what DOS does not undo by itself; nullptr when there is none.
extern void (*before_exit)();
