#include "console/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/video.h"

namespace {

int first_output_error = 0;

// Whether the last text on standard output ended its line.
bool last_text_ended_line = true;

// The notes kept for the error stream, and how much of the buffer they fill.
char notes[2048];
std::size_t notes_length = 0;

// Divides magnitude by 10 and returns the remainder, in 32-bit steps, so that
// no platform needs a C library routine for a 64-bit division.
unsigned divide_by_ten(std::uint64_t& magnitude)
{
    const auto high = static_cast<std::uint32_t>(magnitude >> 32);
    const auto low = static_cast<std::uint32_t>(magnitude);
    const std::uint32_t middle = (high % 10) << 16 | low >> 16;
    const std::uint32_t bottom = (middle % 10) << 16 | (low & 0xFFFF);
    magnitude = static_cast<std::uint64_t>(high / 10) << 32 | (middle / 10) << 16 | bottom / 10;
    return bottom % 10;
}

} // namespace

void note_output_failure()
{
    if (first_output_error == 0) {
        first_output_error = errno != 0 ? errno : EIO;
    }
}

void print_text(const char* text)
{
    const std::size_t length = std::strlen(text);
    if (length > 0) {
        last_text_ended_line = text[length - 1] == '\n';
    }
    errno = 0;
    const ScreenText on_screen = video_write_text(text);
    if (on_screen == ScreenText::failed) {
        note_output_failure();
    } else if (on_screen == ScreenText::not_a_screen &&
               (std::fputs(text, stdout) == EOF || std::fflush(stdout) == EOF)) {
        note_output_failure();
    }
}

void print_error(const char* text)
{
    static_cast<void>(std::fputs(text, stderr));
    static_cast<void>(std::fflush(stderr));
}

void queue_note(const char* text)
{
    const int written = std::snprintf(notes + notes_length, sizeof notes - notes_length, "%s", text);
    if (written > 0) {
        notes_length += static_cast<std::size_t>(written);
        if (notes_length >= sizeof notes) {
            notes_length = sizeof notes - 1;
        }
    }
}

void write_queued_notes()
{
    if (notes_length == 0) {
        return;
    }
    if (!last_text_ended_line) {
        print_error("\n");
    }
    print_error(notes);
    notes_length = 0;
    notes[0] = '\0';
}

void format_number(char* text, std::size_t size, std::int64_t value, std::size_t width)
{
    char digits[24];
    std::size_t count = 0;
    const bool negative = value < 0;
    auto magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        digits[count++] = static_cast<char>('0' + divide_by_ten(magnitude));
    } while (magnitude != 0);
    if (negative) {
        digits[count++] = '-';
    }
    std::size_t used = 0;
    for (std::size_t pad = count; pad < width && used + 1 < size; ++pad) {
        text[used++] = ' ';
    }
    while (count > 0 && used + 1 < size) {
        text[used++] = digits[--count];
    }
    if (size > 0) {
        text[used] = '\0';
    }
}

int close_console_output()
{
    errno = 0;
    if (std::fclose(stdout) == EOF) {
        note_output_failure();
    }
    return first_output_error;
}
