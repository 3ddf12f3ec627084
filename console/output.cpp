#include "console/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "message/message.h"
#include "platform/video.h"

namespace {

int first_output_error = 0;

// Whether the last text on standard output ended its line.
bool last_text_ended_line = true;

// The notes kept for the error stream, and how much of the buffer they fill:
// room for the few notes of a run, each a message, the longest of them the
// one that names the leftovers beside the league (the restore commands are
// written apart from them). A note that finds no room is left out whole,
// never cut short, and a line says so.
char notes[2 * MESSAGE_CAPACITY];
std::size_t notes_length = 0;
bool notes_left_out = false;

} // namespace

void note_output_failure()
{
    if (first_output_error == 0) {
        // EIO stands in where errno is 0, since a kept 0 would read as no failure.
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
    } else if (on_screen == ScreenText::left_for_standard_output &&
               (std::fwrite(text, 1, length, stdout) != length || std::fflush(stdout) == EOF)) {
        note_output_failure();
    }
}

void print_error(const char* text)
{
    static_cast<void>(std::fputs(text, stderr));
    static_cast<void>(std::fflush(stderr));
}

void print_error_on_a_row_of_its_own(const char* text)
{
    if (!last_text_ended_line) {
        print_error("\n");
        last_text_ended_line = true;
    }
    print_error(text);
}

void queue_note(const char* text)
{
    const std::size_t length = std::strlen(text);
    if (notes_length + length >= sizeof notes) {
        notes_left_out = true;
        return;
    }
    std::memcpy(notes + notes_length, text, length + 1);
    notes_length += length;
}

void write_queued_notes()
{
    if (notes_length == 0 && !notes_left_out) {
        return;
    }
    print_error_on_a_row_of_its_own(notes);
    if (notes_left_out) {
        print_error("krestix: more notes found no room\n");
    }
    notes_length = 0;
    notes[0] = '\0';
    notes_left_out = false;
}

int close_console_output()
{
    errno = 0;
    if (std::fclose(stdout) == EOF) {
        note_output_failure();
    }
    return first_output_error;
}
