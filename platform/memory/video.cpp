// The screen in memory: the core's texts are kept, in order, in place of a
// terminal's; cursor moves and blanks are taken and leave no trace. At the
// end of a run the texts and the folder's listing go to the error stream,
// where a death test, whose memory dies with it, can match them.
#include "platform/video.h"

#include <cstdio>

#include "platform/memory/memory.h"
#include "platform/memory/state.h"

namespace memory_platform {

namespace state {

std::string screen_text;
std::uint8_t screen_columns = 0;

void list_at_end_of_run()
{
    static bool listed = false;
    if (listed) {
        return;
    }
    listed = true;
    static_cast<void>(std::fputs(screen_line(screen_text).c_str(), stderr));
    write_listing(stderr);
}

} // namespace state

void set_screen_columns(std::uint8_t columns)
{
    state::screen_columns = columns;
}

const std::string& screen()
{
    return state::screen_text;
}

std::string screen_line(const std::string& text)
{
    return "memory: the screen got [" + text + "]\n";
}

} // namespace memory_platform

std::uint8_t video_read_attribute()
{
    return 0x07;
}

bool video_blank_window(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t)
{
    return true;
}

bool video_set_cursor(std::uint8_t, std::uint8_t)
{
    return true;
}

ScreenText video_write_text(const char* text)
{
    memory_platform::state::screen_text += text;
    return ScreenText::written;
}

std::uint8_t video_screen_columns()
{
    return memory_platform::state::screen_columns;
}

void video_end_of_run()
{
    memory_platform::state::list_at_end_of_run();
}
