// The platform's interrupts: the user's Ctrl-C, a request to terminate, the
// terminal or console being closed. The run takes them as requests to stop and
// decides itself when it stops, so that an interrupt never leaves a changed
// league without the restore message. Each platform has one source file that
// provides them.
#pragma once

// Catches the interrupts from now on, so that they only mark themselves as
// arrived, and keeps a lost reader of standard output or a file size limit
// from ending the process: those surface as failed writes instead. Returns
// false, with errno set, when the system refused to catch one of them.
bool catch_interrupts();

// True once an interrupt has arrived since catch_interrupts.
bool interrupt_arrived();

// Ends the process by the interrupt that arrived, as that interrupt would have
// ended it without being caught, so that a calling shell sees it.
[[noreturn]] void end_by_interrupt();

// From now on an interrupt that arrives waits for the run to end: a system
// call it meets goes on as if it had not come. Until then, one that meets a
// waiting call ends that call early, so that a long read or write stops at
// once.
void defer_interrupts_to_end_of_run();
