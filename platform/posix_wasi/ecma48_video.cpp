// Video services for a terminal that understands ECMA-48 control sequences
// (VT100, xterm and their descendants): the POSIX build's, and the page's,
// whose screen is such a terminal. Each platform's video.cpp says when the
// sequences are sent.
#include "platform/posix_wasi/ecma48_video.h"

#include <cstdio>
#include <cstring>

#include "platform/video.h"

namespace {

// A terminal cannot report the colours of a cell, but it draws every cell it
// erases in the rendition it is drawing with, which is the one under the
// cursor. This value stands for that rendition; blanking in it means erasing
// without touching the rendition.
constexpr std::uint8_t CURRENT_RENDITION = 0x07;

// Writes the control sequences to standard output and flushes them, so that
// they reach the terminal in order with the texts. Returns false, with errno
// set, when they could not be written.
bool send_to_terminal(const char* sequences)
{
    return std::fputs(sequences, stdout) != EOF && std::fflush(stdout) != EOF;
}

} // namespace

std::uint8_t video_read_attribute()
{
    return CURRENT_RENDITION;
}

bool video_blank_window(std::uint8_t attribute, std::uint8_t top, std::uint8_t left, std::uint8_t bottom,
                        std::uint8_t right)
{
    static_cast<void>(attribute);
    if (!terminal_takes_control()) {
        return true;
    }
    // Erase Character from the start of each row of the window: it blanks in the
    // current rendition, stops at the right margin and never moves the cursor,
    // so a narrower terminal does not wrap. A row past the bottom puts the cursor
    // on the last row, so a shorter terminal does not scroll.
    // The sequences for a 25-row window fit in one buffer and so reach the
    // terminal in one write; a taller window is sent in several.
    char sequences[512] = "";
    std::size_t used = 0;
    const int width = right - left + 1;
    for (int row = top; row <= bottom; ++row) {
        char row_sequence[32];
        std::snprintf(row_sequence, sizeof row_sequence, "\x1b[%d;%dH\x1b[%dX", row + 1, left + 1, width);
        const std::size_t length = std::strlen(row_sequence);
        if (used + length >= sizeof sequences) {
            if (!send_to_terminal(sequences)) {
                return false;
            }
            used = 0;
        }
        std::memcpy(sequences + used, row_sequence, length + 1);
        used += length;
    }
    return send_to_terminal(sequences);
}

bool video_set_cursor(std::uint8_t row, std::uint8_t column)
{
    if (!terminal_takes_control()) {
        return true;
    }
    char sequence[16];
    std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row + 1, column + 1);
    return send_to_terminal(sequence);
}

ScreenText video_write_text(const char* text)
{
    static_cast<void>(text);
    return ScreenText::left_for_standard_output;
}

std::uint8_t video_screen_columns()
{
    // A terminal keeps what scrolls off its top, for the user to scroll back
    // to; the page runs no --check, the one long report.
    return 0;
}

void video_end_of_run()
{
    // A terminal stays as the run left it, for the user to read.
}
