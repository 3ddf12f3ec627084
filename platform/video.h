// The platform's video services, in place of the PC BIOS services 08h, 06h and
// 02h of interrupt 10h, and the way texts reach the screen. Each platform has one
// source file that provides them.
// They write nothing at all when standard output is not a screen, so that a
// file or a pipe receives exactly the program's texts.
#pragma once

#include <cstdint>

// Returns the attribute of the cell under the cursor, as the platform keeps it.
// It is passed on to video_blank_window unchanged and never interpreted.
std::uint8_t video_read_attribute();

// Blanks the cells from row top, column left to row bottom, column right
// (inclusive, counted from 0) in attribute. Cells outside the window keep their
// contents, and nothing scrolls or wraps on a screen smaller than the window.
// Returns false, with errno set, when what it had to send to the screen could
// not be written.
bool video_blank_window(std::uint8_t attribute, std::uint8_t top, std::uint8_t left, std::uint8_t bottom,
                        std::uint8_t right);

// Places the cursor at row and column, counted from 0 at the top left. Returns
// false, with errno set, when what it had to send could not be written.
bool video_set_cursor(std::uint8_t row, std::uint8_t column);

// What became of a text handed to video_write_text.
enum class ScreenText { left_for_standard_output, written, failed };

// Writes text, which is UTF-8, onto the screen itself where the screen does
// not take UTF-8 bytes as they stand (the Windows console), so that every
// character shows as itself. Returns left_for_standard_output when the caller
// is to write the text to standard output as bytes: always on a terminal that
// takes them, or when standard output is a file or a pipe. A platform whose C library would
// report a failed write there in numbers of its own (Windows, for a pipe whose
// reader has gone) writes the bytes itself and returns written, or failed with
// errno as a POSIX system sets it.
ScreenText video_write_text(const char* text);

// The number of columns of the text screen that standard output writes on,
// where rows that scroll off its top are gone for good (a PC text screen
// under DOS), so that a long report can be laid out to stay on it; 0 where
// standard output is a file or a pipe, or a terminal or console window that
// keeps what scrolls off, which get the texts as they are.
std::uint8_t video_screen_columns();

// Called once, after the run's last text and before the process ends, for
// what the platform's screen needs then (a console window of krestix's own
// that would close at once, say). Does nothing on most platforms.
void video_end_of_run();
