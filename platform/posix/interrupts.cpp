// Interrupts on POSIX systems: SIGINT, SIGTERM, SIGHUP and SIGQUIT.
#include "platform/interrupts.h"

#include <csignal>
#include <cstdlib>

#include <signal.h>

namespace {

constexpr int CAUGHT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The first caught signal that arrived, or 0.
volatile std::sig_atomic_t arrived_signal = 0;

// Marks the signal as arrived; the run looks at the mark where it may stop.
void note_signal(int signal_number)
{
    if (arrived_signal == 0) {
        arrived_signal = signal_number;
    }
}

// Installs note_signal for the caught signals, with flags: SA_RESTART makes a
// system call that a signal meets go on, and without it the call ends early
// with EINTR.
bool install_handlers(int flags)
{
    struct sigaction action {};
    action.sa_handler = note_signal;
    action.sa_flags = flags;
    bool installed = sigemptyset(&action.sa_mask) == 0;
    for (const int signal_number : CAUGHT_SIGNALS) {
        installed = sigaddset(&action.sa_mask, signal_number) == 0 && installed;
    }
    for (const int signal_number : CAUGHT_SIGNALS) {
        installed = sigaction(signal_number, &action, nullptr) == 0 && installed;
    }
    return installed;
}

} // namespace

bool catch_interrupts()
{
    // A reader that has gone away must not end the run half-way through the
    // table, and neither may a file size limit: both become failed writes.
    const bool ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR && std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
    return install_handlers(0) && ignored;
}

void defer_interrupts_to_end_of_run()
{
    // The handlers are already in place: only their flag changes, which a
    // system that took them once does not refuse. Should it all the same,
    // nothing better is left than the handlers as they are: a call that an
    // interrupt meets then ends early, as a failure that the run reports with
    // its restore message where the league has changed, and the interrupt,
    // marked all the same, still ends the run.
    static_cast<void>(install_handlers(SA_RESTART));
}

bool interrupt_arrived()
{
    return arrived_signal != 0;
}

void end_by_interrupt()
{
    const int signal_number = arrived_signal;
    // Where the default cannot be put back, or the signal not raised, or the
    // caller blocked it, the status below is how a shell shows that signal.
    if (std::signal(signal_number, SIG_DFL) != SIG_ERR) {
        static_cast<void>(std::raise(signal_number));
    }
    std::_Exit(128 + signal_number);
}
