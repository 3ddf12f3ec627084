// Interrupts in the Windows console: Ctrl-C, Ctrl-Break and the console being
// closed, or the user logging off or the system shutting down.
#include "platform/interrupts.h"

#include <cerrno>

#include <windows.h>

namespace {

// Nonzero once a console event has arrived.
volatile LONG event_arrived = 0;

// Marks the event as arrived and then waits for the run to end the process.
// The handler runs in a thread of its own, and returning from it would let the
// system end the process at once; the run looks at the mark where it may stop
// and ends itself by the event, well within the seconds the system allows.
BOOL WINAPI note_console_event(DWORD event)
{
    static_cast<void>(event);
    InterlockedExchange(&event_arrived, 1);
    Sleep(INFINITE);
    return TRUE;
}

} // namespace

bool catch_interrupts()
{
    if (SetConsoleCtrlHandler(note_console_event, TRUE) == 0) {
        errno = EINVAL;
        return false;
    }
    return true;
}

bool interrupt_arrived()
{
    return InterlockedCompareExchange(&event_arrived, 0, 0) != 0;
}

void end_by_interrupt()
{
    // The status with which the console's own handler ends a process.
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

void defer_interrupts_to_end_of_run()
{
    // The console's events never end a call early: the handler runs in a
    // thread of its own, so there is nothing to change.
}
