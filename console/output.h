// The text path to the screen: everything krestix prints goes through here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "message/message.h"

// Writes text to standard output and flushes it, so that text and cursor moves
// reach the screen in program order. A failed write does not stop the run; the
// first failure is remembered for close_console_output.
void print_text(const char* text);
inline void print_text(const Message& message)
{
    print_text(message.text);
}

// Remembers that a write to the screen failed, with errno, unless an earlier
// failure is already kept; for the screen operations, which write to the
// screen without print_text.
void note_output_failure();

// Writes text to the error stream. Nothing is left to report a failure to, so
// a failure there is ignored.
void print_error(const char* text);
inline void print_error(const Message& message)
{
    print_error(message.text);
}

// Writes text to the error stream, after a line end when the last text on
// standard output left its line open, so that on a terminal it starts on a
// row of its own.
void print_error_on_a_row_of_its_own(const char* text);
inline void print_error_on_a_row_of_its_own(const Message& message)
{
    print_error_on_a_row_of_its_own(message.text);
}

// Keeps text, one or more whole lines, for the error stream until the run's
// last text is out, so that no report lands in the middle of the screen's
// rows. A note that no longer fits is left out whole, never cut short, and
// the notes end with a line that says so.
void queue_note(const char* text);
inline void queue_note(const Message& message)
{
    queue_note(message.text);
}

// Writes the kept notes to the error stream. When the last text on standard
// output left its line open, a line end goes first, so that on a terminal the
// notes start on a row of their own.
void write_queued_notes();

// Flushes and closes standard output. Returns the system's error number of the
// first print or close that failed, or 0 when all output was written.
int close_console_output();
