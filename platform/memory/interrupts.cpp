// Interrupts in memory: one arrives when a case injects it (at a call, or
// now), and ends the process as SIGINT does, so that a death test sees it.
#include "platform/interrupts.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/memory/memory.h"
#include "platform/memory/state.h"

namespace memory_platform {

namespace state {

bool interrupt_marked = false;
bool interrupts_deferred = false;

} // namespace state

void arrive_interrupt()
{
    state::interrupt_marked = true;
}

bool interrupts_deferred()
{
    return state::interrupts_deferred;
}

} // namespace memory_platform

bool catch_interrupts()
{
    return true;
}

bool interrupt_arrived()
{
    return memory_platform::state::interrupt_marked;
}

void end_by_interrupt()
{
    memory_platform::state::list_at_end_of_run();
    static_cast<void>(std::fflush(nullptr));
    if (std::signal(SIGINT, SIG_DFL) != SIG_ERR) {
        static_cast<void>(std::raise(SIGINT));
    }
    std::_Exit(128 + SIGINT);
}

void defer_interrupts_to_end_of_run()
{
    memory_platform::state::interrupts_deferred = true;
}
