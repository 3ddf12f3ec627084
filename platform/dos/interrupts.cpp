// Interrupts on DOS: Ctrl-C and Ctrl-Break, which DOS passes to interrupt
// 23h, and the critical errors of a disk or a device ("Abort, Retry, Fail?"),
// which it passes to interrupt 24h. krestix takes both with handlers of its
// own; DOS puts the old vectors back itself when the program ends.
#include "platform/interrupts.h"

#include <cstdint>
#include <cstdlib>

#include "platform/dos/dos.h"

// Set by the Ctrl-C handler; read by the run where it may stop. It has a C
// name, since the handler, in assembly, sets it.
extern "C" volatile std::uint8_t ctrl_c_arrived;
volatile std::uint8_t ctrl_c_arrived = 0;

extern "C" void handle_ctrl_c();
extern "C" void handle_critical_error();

// Ctrl-C: the mark is set, and IRET lets DOS go on with the call in which it
// saw the key, as if it had not come. A critical error: its code (DI) is kept
// for dos_call, and AL = 3 answers "fail", so the call returns an error (83)
// to the program, which then takes its own failure path with its message;
// DOS never asks the user in the middle of the run, and never ends the
// program on its own.
asm(R"(
    .text
handle_ctrl_c:
    movb $1, %cs:ctrl_c_arrived
    iretw
handle_critical_error:
    movw %di, %cs:critical_error_code
    movb $3, %al
    iretw
)");

namespace {

// The exit status of a run that a Ctrl-C ended, as the shells of Linux show it.
constexpr int CTRL_C_STATUS = 130;

// Points interrupt vector at handler with function 25h.
void set_vector(std::uint8_t vector, void (*handler)())
{
    DosRegisters registers{static_cast<std::uint16_t>(0x2500 | vector),       0, 0,
                           offset_of(reinterpret_cast<const void*>(handler)), 0, 0};
    static_cast<void>(dos_call(registers));
}

} // namespace

bool catch_interrupts()
{
    // The Ctrl-C handler first: a Ctrl-C that DOS sees in this very call is
    // still DOS's own, and ends the program before it has touched anything.
    set_vector(0x23, handle_ctrl_c);
    set_vector(0x24, handle_critical_error);
    // Function 25h has no error to report.
    return true;
}

bool interrupt_arrived()
{
    return ctrl_c_arrived != 0;
}

void end_by_interrupt()
{
    std::exit(CTRL_C_STATUS);
}

void defer_interrupts_to_end_of_run()
{
    // DOS always goes on with the call that a Ctrl-C met once the handler has
    // returned, and no DOS call of the run waits for long, so there is nothing
    // to change.
}
