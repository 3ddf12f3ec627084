// Checks the Windows video services on real console screen buffers: each case
// fills a buffer with known cells, points standard output at it, runs the
// screen operations and reads every cell back. It needs a console, so under
// Wine it runs inside a terminal. Prints its results on the error stream and
// exits 1 when any check failed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <windows.h>

#include "console/screen.h"

namespace {

int passed = 0;
int failed = 0;

// Counts one check, and describes it when it fails.
void check(bool holds, const char* what, int row = -1, int column = -1)
{
    if (holds) {
        ++passed;
        return;
    }
    ++failed;
    std::fprintf(stderr, "FAILED: %s (row %d, column %d)\n", what, row, column);
}

constexpr char FILL_CHARACTER = 'x';
constexpr WORD FILL_ATTRIBUTE = 0x2E;   // yellow on green
constexpr WORD CURSOR_ATTRIBUTE = 0x1F; // white on blue, the "prompt" cell

// Makes a screen buffer of columns by rows, filled with FILL_CHARACTER in
// FILL_ATTRIBUTE but for the cell at the cursor, which takes CURSOR_ATTRIBUTE,
// and makes it the active buffer and standard output. Its window shows
// window_rows rows from window_top on, or the whole buffer.
HANDLE filled_buffer(SHORT columns, SHORT rows, COORD cursor, SHORT window_top = 0, SHORT window_rows = 0)
{
    HANDLE buffer = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              CONSOLE_TEXTMODE_BUFFER, nullptr);
    check(buffer != INVALID_HANDLE_VALUE, "a screen buffer can be made");
    // A buffer is never smaller than its window: shrink the window first.
    const SHORT shown_rows = window_rows > 0 ? window_rows : rows;
    const SMALL_RECT window{0, window_top, static_cast<SHORT>(columns - 1),
                            static_cast<SHORT>(window_top + shown_rows - 1)};
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(buffer, &info);
    if (info.srWindow.Right >= columns || info.srWindow.Bottom >= rows) {
        const SMALL_RECT shrunk{0, 0, static_cast<SHORT>(std::min<int>(info.srWindow.Right, columns - 1)),
                                static_cast<SHORT>(std::min<int>(info.srWindow.Bottom, shown_rows - 1))};
        check(SetConsoleWindowInfo(buffer, TRUE, &shrunk) != 0, "the window can shrink");
    }
    check(SetConsoleScreenBufferSize(buffer, COORD{columns, rows}) != 0, "the buffer takes its size");
    check(SetConsoleWindowInfo(buffer, TRUE, &window) != 0, "the window covers the buffer");
    check(SetConsoleActiveScreenBuffer(buffer) != 0, "the buffer becomes the active one");
    check(SetStdHandle(STD_OUTPUT_HANDLE, buffer) != 0, "standard output points at the buffer");
    DWORD written = 0;
    const auto cells = static_cast<DWORD>(columns * rows);
    FillConsoleOutputCharacterA(buffer, FILL_CHARACTER, cells, COORD{0, 0}, &written);
    FillConsoleOutputAttribute(buffer, FILL_ATTRIBUTE, cells, COORD{0, 0}, &written);
    FillConsoleOutputAttribute(buffer, CURSOR_ATTRIBUTE, 1, cursor, &written);
    check(SetConsoleCursorPosition(buffer, cursor) != 0, "the cursor can be placed");
    return buffer;
}

// Reads every cell of a buffer of columns by rows in one call, row by row; a
// call per cell would take a round trip to the console each.
std::vector<CHAR_INFO> read_cells(HANDLE buffer, SHORT columns, SHORT rows)
{
    std::vector<CHAR_INFO> cells(static_cast<std::size_t>(columns * rows));
    SMALL_RECT region{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
    check(ReadConsoleOutputA(buffer, cells.data(), COORD{columns, rows}, COORD{0, 0}, &region) != 0,
          "the buffer can be read back");
    return cells;
}

// Checks every cell of a buffer of columns by rows: the 25 by 80 cells from
// row top on are blank in CURSOR_ATTRIBUTE, every other cell is as
// filled_buffer left it.
void check_cleared(HANDLE buffer, SHORT columns, SHORT rows, SHORT top = 0)
{
    const std::vector<CHAR_INFO> cells = read_cells(buffer, columns, rows);
    for (SHORT row = 0; row < rows; ++row) {
        for (SHORT column = 0; column < columns; ++column) {
            const CHAR_INFO& cell = cells[static_cast<std::size_t>(row * columns + column)];
            const char character = cell.Char.AsciiChar;
            const WORD attribute = cell.Attributes;
            const bool inside = row >= top && row < top + 25 && column < 80;
            check(character == (inside ? ' ' : FILL_CHARACTER), inside ? "cleared cell is blank" : "cell kept", row,
                  column);
            check(attribute == (inside ? CURSOR_ATTRIBUTE : FILL_ATTRIBUTE),
                  inside ? "cleared cell takes the attribute under the cursor" : "cell keeps its attribute", row,
                  column);
        }
    }
}

COORD cursor_of(HANDLE buffer)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(buffer, &info);
    return info.dwCursorPosition;
}

void larger_buffer_keeps_everything_outside_the_screen()
{
    HANDLE buffer = filled_buffer(100, 40, COORD{30, 12});
    clear_screen();
    check_cleared(buffer, 100, 40);
    const COORD home = cursor_of(buffer);
    check(home.X == 0 && home.Y == 0, "clear_screen leaves the cursor at the top left", home.Y, home.X);

    set_cursor(5, 0);
    const COORD progress = cursor_of(buffer);
    check(progress.X == 0 && progress.Y == 5, "set_cursor(5, 0) places the cursor", progress.Y, progress.X);
    DWORD written = 0;
    WriteConsoleA(buffer, "49ers          ", 15, &written, nullptr);
    const COORD after = cursor_of(buffer);
    check(after.X == 15 && after.Y == 5, "a 15-character text leaves the cursor at row 5, column 15", after.Y, after.X);
    char label[16] = {};
    DWORD read = 0;
    ReadConsoleOutputCharacterA(buffer, label, 15, COORD{0, 5}, &read);
    check(std::strcmp(label, "49ers          ") == 0, "the text lands at the cursor", 5, 0);
}

void screen_is_the_window_of_a_buffer_with_history()
{
    // Lines scrolled away above the window, as in a console with history.
    HANDLE buffer = filled_buffer(100, 60, COORD{30, 22}, 10, 40);
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(buffer, &info);
    check(info.srWindow.Top == 10, "the window can stand below the buffer's top", info.srWindow.Top);
    clear_screen();
    check_cleared(buffer, 100, 60, 10);
    const COORD home = cursor_of(buffer);
    check(home.X == 0 && home.Y == 10, "the cursor goes to the window's top left", home.Y, home.X);
    set_cursor(5, 0);
    const COORD progress = cursor_of(buffer);
    check(progress.X == 0 && progress.Y == 15, "set_cursor counts rows from the window's top", progress.Y, progress.X);
}

void smaller_buffer_is_cleared_without_scrolling()
{
    HANDLE buffer = filled_buffer(60, 20, COORD{10, 19});
    clear_screen();
    const std::vector<CHAR_INFO> cells = read_cells(buffer, 60, 20);
    for (SHORT row = 0; row < 20; ++row) {
        for (SHORT column = 0; column < 60; ++column) {
            const CHAR_INFO& cell = cells[static_cast<std::size_t>(row * 60 + column)];
            check(cell.Char.AsciiChar == ' ' && cell.Attributes == CURSOR_ATTRIBUTE,
                  "every cell of a small buffer is blank", row, column);
        }
    }
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(buffer, &info);
    check(info.dwSize.X == 60 && info.dwSize.Y == 20, "the small buffer keeps its size");
    check(info.srWindow.Top == 0, "the small buffer did not scroll", info.srWindow.Top);
}

void output_that_is_not_a_console_gets_no_screen_operation()
{
    HANDLE buffer = filled_buffer(100, 40, COORD{30, 12});
    char file_name[MAX_PATH];
    GetTempFileNameA(".", "krx", 0, file_name);
    HANDLE file = CreateFileA(file_name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    check(file != INVALID_HANDLE_VALUE, "a file can stand in for standard output");
    SetStdHandle(STD_OUTPUT_HANDLE, file);
    clear_screen();
    set_cursor(5, 0);
    check(GetFileSize(file, nullptr) == 0, "nothing is written to a file");
    CloseHandle(file);
    SetStdHandle(STD_OUTPUT_HANDLE, buffer);
    char character = 0;
    DWORD read = 0;
    ReadConsoleOutputCharacterA(buffer, &character, 1, COORD{0, 0}, &read);
    check(character == FILL_CHARACTER, "the console is left alone");
}

} // namespace

int main()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) == 0) {
        std::fprintf(stderr, "no console: run this program in a console or a terminal\n");
        return 2;
    }
    larger_buffer_keeps_everything_outside_the_screen();
    screen_is_the_window_of_a_buffer_with_history();
    smaller_buffer_is_cleared_without_scrolling();
    output_that_is_not_a_console_gets_no_screen_operation();
    std::fprintf(stderr, "%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
