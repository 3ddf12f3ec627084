#include "console/screen.h"

#include "console/video.h"

void clear_screen()
{
    clear_window(video_read_attribute());
}

void clear_window(std::uint8_t attribute)
{
    video_blank_window(attribute, 0, 0, static_cast<std::uint8_t>(SCREEN_SETTINGS.rows - 1),
                       static_cast<std::uint8_t>(SCREEN_SETTINGS.columns - 1));
    set_cursor(0, 0);
}

void set_cursor(std::uint8_t row, std::uint8_t column)
{
    video_set_cursor(row, column);
}
