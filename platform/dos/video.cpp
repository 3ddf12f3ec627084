// Video services for DOS: the PC BIOS's own interrupt 10h functions 08h
// (read the attribute at the cursor), 06h (scroll a window up, AL = 0 to
// blank it) and 02h (set the cursor), all on page 0. The texts go through DOS
// to the console, which writes them at the BIOS cursor; the text streams of
// libc.cpp break their lines at blanks at the screen's width on the way.
#include "platform/video.h"

#include "platform/dos/dos.h"

namespace {

// The attribute of light grey on black, for a screen that is not there.
constexpr std::uint8_t PLAIN_ATTRIBUTE = 0x07;

enum class Screen { unknown, absent, present };
Screen screen = Screen::unknown;

// True when standard output (handle 1) is the console itself: a file, NUL or
// another device receives the texts alone.
bool output_is_screen()
{
    if (screen == Screen::unknown) {
        screen = is_console_output(1) ? Screen::present : Screen::absent;
    }
    return screen == Screen::present;
}

} // namespace

std::uint8_t video_read_attribute()
{
    if (!output_is_screen()) {
        return PLAIN_ATTRIBUTE;
    }
    DosRegisters registers{0x0800, 0x0000, 0, 0, 0, 0};
    bios_video_call(registers);
    return static_cast<std::uint8_t>(registers.ax >> 8);
}

bool video_blank_window(std::uint8_t attribute, std::uint8_t top, std::uint8_t left, std::uint8_t bottom,
                        std::uint8_t right)
{
    if (!output_is_screen()) {
        return true;
    }
    // A window is never wider than the screen.
    const std::uint8_t columns = bios_screen_columns();
    if (columns == 0 || left >= columns) {
        return true;
    }
    const std::uint8_t last_column = right < columns ? right : static_cast<std::uint8_t>(columns - 1);
    DosRegisters registers{0x0600,
                           static_cast<std::uint16_t>(attribute << 8),
                           static_cast<std::uint16_t>(top << 8 | left),
                           static_cast<std::uint16_t>(bottom << 8 | last_column),
                           0,
                           0};
    bios_video_call(registers);
    return true;
}

bool video_set_cursor(std::uint8_t row, std::uint8_t column)
{
    if (!output_is_screen()) {
        return true;
    }
    DosRegisters registers{0x0200, 0x0000, 0, static_cast<std::uint16_t>(row << 8 | column), 0, 0};
    bios_video_call(registers);
    return true;
}

ScreenText video_write_text(const char* text)
{
    static_cast<void>(text);
    return ScreenText::left_for_standard_output;
}

std::uint8_t video_screen_columns()
{
    return output_is_screen() ? bios_screen_columns() : 0;
}

void video_end_of_run()
{
    // The screen stays as the run left it.
}
