// Video services for the Windows console: the screen buffer that standard
// output writes to, read and filled cell by cell as the PC BIOS did.
#include "platform/video.h"

#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// The C runtime opens the standard streams in text mode, which would turn each
// "\n" into "\r\n" in a file or a pipe. They are put in binary mode before
// main runs, so the texts reach every kind of output byte for byte; the
// console moves to the start of the next line on "\n" alone.
[[maybe_unused]] const bool standard_streams_in_binary_mode =
    _setmode(_fileno(stdout), _O_BINARY) != -1 && _setmode(_fileno(stderr), _O_BINARY) != -1;

// Returns standard output's console screen buffer with its current state, or
// nullptr when standard output is not a console (a file, a pipe), in which case
// nothing but the program's texts may be written.
HANDLE console_screen(CONSOLE_SCREEN_BUFFER_INFO& info)
{
    HANDLE screen = GetStdHandle(STD_OUTPUT_HANDLE);
    if (screen == nullptr || screen == INVALID_HANDLE_VALUE || GetConsoleScreenBufferInfo(screen, &info) == 0) {
        return nullptr;
    }
    return screen;
}

// Returns the buffer cell for row and column of the screen, which is the
// console's visible window, keeping it inside the buffer as a terminal keeps
// its cursor inside the screen.
COORD cell_at(const CONSOLE_SCREEN_BUFFER_INFO& info, int row, int column)
{
    const int x = info.srWindow.Left + column;
    const int y = info.srWindow.Top + row;
    return COORD{static_cast<SHORT>(x < info.dwSize.X ? x : info.dwSize.X - 1),
                 static_cast<SHORT>(y < info.dwSize.Y ? y : info.dwSize.Y - 1)};
}

} // namespace

std::uint8_t video_read_attribute()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE screen = console_screen(info);
    if (screen == nullptr) {
        return 0x07;
    }
    WORD attribute = info.wAttributes;
    DWORD read = 0;
    if (ReadConsoleOutputAttribute(screen, &attribute, 1, info.dwCursorPosition, &read) == 0 || read != 1) {
        attribute = info.wAttributes;
    }
    return static_cast<std::uint8_t>(attribute & 0xFF);
}

bool video_blank_window(std::uint8_t attribute, std::uint8_t top, std::uint8_t left, std::uint8_t bottom,
                        std::uint8_t right)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE screen = console_screen(info);
    if (screen == nullptr) {
        return true;
    }
    // Rows and columns past the buffer's edge are left out rather than folded
    // back, so a smaller console neither wraps nor scrolls. A fill that the
    // console refuses leaves those cells as they were; the texts still follow,
    // so it does not stop the run.
    const int first_column = info.srWindow.Left + left;
    const int last_column = info.srWindow.Left + right < info.dwSize.X ? info.srWindow.Left + right : info.dwSize.X - 1;
    if (first_column > last_column) {
        return true;
    }
    const auto width = static_cast<DWORD>(last_column - first_column + 1);
    for (int row = info.srWindow.Top + top; row <= info.srWindow.Top + bottom && row < info.dwSize.Y; ++row) {
        const COORD start{static_cast<SHORT>(first_column), static_cast<SHORT>(row)};
        DWORD written = 0;
        static_cast<void>(FillConsoleOutputCharacterA(screen, ' ', width, start, &written));
        static_cast<void>(FillConsoleOutputAttribute(screen, attribute, width, start, &written));
    }
    return true;
}

ScreenText video_write_text(const char* text)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE screen = console_screen(info);
    if (screen == nullptr) {
        return ScreenText::not_a_screen;
    }
    // The console shows its output in a code page of its own, which the user
    // chose; writing UTF-16 shows every character without changing it.
    wchar_t wide[512];
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, sizeof wide / sizeof wide[0]);
    if (length == 0) {
        return ScreenText::failed;
    }
    DWORD written = 0;
    const auto units = static_cast<DWORD>(length - 1);
    return WriteConsoleW(screen, wide, units, &written, nullptr) != 0 && written == units ? ScreenText::written
                                                                                          : ScreenText::failed;
}

bool video_set_cursor(std::uint8_t row, std::uint8_t column)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE screen = console_screen(info);
    if (screen == nullptr) {
        return true;
    }
    // A cursor the console refuses to move leaves the texts where they fall;
    // nothing is lost of them, so it is not a failed write.
    static_cast<void>(SetConsoleCursorPosition(screen, cell_at(info, row, column)));
    return true;
}

void video_end_of_run()
{
    // The console stays as the run left it.
}
