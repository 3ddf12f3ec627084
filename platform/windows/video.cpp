// Video services for the Windows console: the screen buffer that standard
// output writes to, read and filled cell by cell as the PC BIOS did.
#include "platform/video.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/interrupts.h"
#include "platform/windows/video.h"

void put_standard_streams_in_binary_mode()
{
    // A standard output that refuses binary mode has no file behind it, and
    // the error stream is then left in text mode as well.
    if (_setmode(_fileno(stdout), _O_BINARY) != -1) {
        static_cast<void>(_setmode(_fileno(stderr), _O_BINARY));
    }
}

namespace {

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

// Writes text to standard output, a file or a pipe, as bytes and flushes it.
// Returns failed, with errno set, when it could not be written. A pipe whose
// reader has gone fails with EPIPE, as it does on POSIX systems; the C runtime
// knows no error number for the system's words for it and would say EINVAL.
ScreenText write_to_file_or_pipe(const char* text)
{
    SetLastError(ERROR_SUCCESS);
    if (std::fputs(text, stdout) != EOF && std::fflush(stdout) != EOF) {
        return ScreenText::written;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED) {
        errno = EPIPE;
    }
    return ScreenText::failed;
}

// True when handle is a console: its input, or a screen buffer.
bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// True when window, a console's window under Wine, is never shown: Wine gives
// a program started from a Unix terminal a console of its own whose window is
// hidden, and shows the program's texts on that terminal, which stays open
// after the run. On Windows, and for the console windows Wine shows, false.
// The window functions are looked up only here, so that krestix loads no
// library beyond KERNEL32 and MSVCRT on Windows.
bool is_hidden_wine_console(HWND window)
{
    const HMODULE system = GetModuleHandleW(L"ntdll.dll");
    if (system == nullptr || GetProcAddress(system, "wine_get_version") == nullptr) {
        return false;
    }
    const HMODULE windows = LoadLibraryW(L"user32.dll");
    if (windows == nullptr) {
        return false;
    }
    using WindowTest = BOOL(WINAPI*)(HWND);
    const auto is_window_visible =
        reinterpret_cast<WindowTest>(reinterpret_cast<void (*)()>(GetProcAddress(windows, "IsWindowVisible")));
    return is_window_visible != nullptr && is_window_visible(window) == 0;
}

// True when krestix runs on a console window of its own that closes when it
// ends: started from Explorer or by a file dropped onto krestix.exe, it is the
// only process on its console, and its three standard streams are that
// console. From a command prompt or a script the console has the shell as
// well, and a redirected stream means that the run is not read in the window.
bool on_a_console_window_of_its_own()
{
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1 && is_console(GetStdHandle(STD_INPUT_HANDLE)) &&
           is_console(GetStdHandle(STD_OUTPUT_HANDLE)) && is_console(GetStdHandle(STD_ERROR_HANDLE)) &&
           GetConsoleWindow() != nullptr && !is_hidden_wine_console(GetConsoleWindow());
}

// True for the keys that change what other keys mean (Shift, Ctrl, Alt, the
// Windows keys) and the lock keys, which a user holds or toggles on the way to
// a key and which do not answer a prompt on their own.
bool is_modifier_key(WORD key)
{
    switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
        return true;
    default:
        return false;
    }
}

// Waits until a key is pressed on the console input, an interrupt arrives
// (Ctrl-C, Ctrl-Break, the window being closed) or the input fails. Keys
// pressed before the wait began do not count.
void wait_for_key(HANDLE input)
{
    static_cast<void>(FlushConsoleInputBuffer(input));
    constexpr DWORD INTERRUPT_POLL_MILLISECONDS = 100;
    while (!interrupt_arrived()) {
        const DWORD waited = WaitForSingleObject(input, INTERRUPT_POLL_MILLISECONDS);
        if (waited == WAIT_TIMEOUT) {
            continue;
        }
        INPUT_RECORD record;
        DWORD read = 0;
        if (waited != WAIT_OBJECT_0 || ReadConsoleInputW(input, &record, 1, &read) == 0) {
            return;
        }
        if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown != 0 &&
            !is_modifier_key(record.Event.KeyEvent.wVirtualKeyCode)) {
            return;
        }
    }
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
        return write_to_file_or_pipe(text);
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

std::uint8_t video_screen_columns()
{
    // A console window keeps what scrolls off its top in its buffer.
    return 0;
}

void video_end_of_run()
{
    // A console window of krestix's own closes the moment krestix ends, and
    // takes the run's texts with it; so it stays until the user has read
    // them, unless the user has already asked krestix to stop.
    if (interrupt_arrived() || !on_a_console_window_of_its_own()) {
        return;
    }
    if (video_write_text("\nPress any key to close this window.") == ScreenText::written) {
        wait_for_key(GetStdHandle(STD_INPUT_HANDLE));
    }
}
