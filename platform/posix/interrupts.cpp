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
void install_handlers(int flags)
{
    struct sigaction action {};
    action.sa_handler = note_signal;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : CAUGHT_SIGNALS) {
        sigaddset(&action.sa_mask, signal_number);
    }
    for (const int signal_number : CAUGHT_SIGNALS) {
        static_cast<void>(sigaction(signal_number, &action, nullptr));
    }
}

} // namespace

void catch_interrupts()
{
    // A reader that has gone away must not end the run half-way through the
    // table, and neither may a file size limit: both become failed writes.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
    install_handlers(0);
}

void defer_interrupts_to_end_of_run()
{
    install_handlers(SA_RESTART);
}

bool interrupt_arrived()
{
    return arrived_signal != 0;
}

void end_by_interrupt()
{
    const int signal_number = arrived_signal;
    static_cast<void>(std::signal(signal_number, SIG_DFL));
    static_cast<void>(std::raise(signal_number));
    // Only a signal that the caller blocked could still be pending here.
    std::_Exit(128 + signal_number);
}
