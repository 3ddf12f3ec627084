#include "console/output.h"

#include <cerrno>
#include <cstdio>

#include "platform/video.h"

namespace {

int first_output_error = 0;

} // namespace

void note_output_failure()
{
    if (first_output_error == 0) {
        first_output_error = errno != 0 ? errno : EIO;
    }
}

void print_text(const char* text)
{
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

int close_console_output()
{
    errno = 0;
    if (std::fclose(stdout) == EOF) {
        note_output_failure();
    }
    return first_output_error;
}
