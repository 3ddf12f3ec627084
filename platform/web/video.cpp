// Video services for the page's screen, a terminal of 80 by 25 cells that
// understands ECMA-48 control sequences. Standard output is always that
// terminal, so the sequences are always sent: the same ones the POSIX build
// sends to a terminal.
#include "platform/video.h"

#include <cstdio>
#include <cstring>

namespace {

// The terminal draws every cell it erases in the rendition it is drawing with,
// which is the one under the cursor. This value stands for that rendition;
// blanking in it means erasing without touching the rendition.
constexpr std::uint8_t CURRENT_RENDITION = 0x07;

// Writes the control sequences to standard output and flushes them, so that
// they reach the screen in order with the texts. Returns false, with errno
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
    // Erase Character from the start of each row of the window: it blanks in the
    // current rendition, stops at the right margin and never moves the cursor.
    // The sequences for a 25-row window fit in one buffer and so reach the
    // screen in one write; a taller window is sent in several.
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
    char sequence[16];
    std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row + 1, column + 1);
    return send_to_terminal(sequence);
}

ScreenText video_write_text(const char* text)
{
    static_cast<void>(text);
    return ScreenText::not_a_screen;
}

void video_end_of_run()
{
    // The screen stays as the run left it, for the user to read.
}
