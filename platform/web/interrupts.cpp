// Interrupts in the page. WASI has no signals, and a run in the page is one
// call that nothing interrupts: closing or reloading the page ends it together
// with the page and its in-memory files, and the league the user chose stays on
// their disk as it was. So no interrupt ever arrives.
#include "platform/interrupts.h"

#include <cstdlib>

bool catch_interrupts()
{
    // There is nothing to catch: writes to the page's screen cannot lose their
    // reader, and the in-memory files have no size limit.
    return true;
}

bool interrupt_arrived()
{
    return false;
}

void end_by_interrupt()
{
    // Never reached, since no interrupt arrives; should it be, the run ends
    // with the status a shell gives a program stopped by Ctrl-C.
    std::_Exit(128 + 2);
}

void defer_interrupts_to_end_of_run()
{
    // Nothing can arrive to be held.
}
