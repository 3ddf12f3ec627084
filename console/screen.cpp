#include "console/screen.h"

#include <cerrno>

#include "console/output.h"
#include "platform/video.h"

namespace {

// Blanks the whole screen in attribute and puts the cursor at row 0, column 0.
void clear_window(std::uint8_t attribute)
{
    errno = 0;
    if (!video_blank_window(attribute, 0, 0, static_cast<std::uint8_t>(SCREEN_SETTINGS.rows - 1),
                            static_cast<std::uint8_t>(SCREEN_SETTINGS.columns - 1))) {
        note_output_failure();
    }
    set_cursor(0, 0);
}

} // namespace

void clear_screen()
{
    clear_window(video_read_attribute());
}

void set_cursor(std::uint8_t row, std::uint8_t column)
{
    errno = 0;
    if (!video_set_cursor(row, column)) {
        note_output_failure();
    }
}
