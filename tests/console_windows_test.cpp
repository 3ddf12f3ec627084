// Checks the Windows video services on real console screen buffers: each case
// fills a buffer with known cells, points standard output at it, runs the
// screen operations and reads every cell back. The last cases run krestix.exe,
// whose name is the argument, on such a buffer, and on consoles of its own as
// Explorer gives it one. It needs a console, so under Wine it runs inside a
// terminal. Prints its results on the error stream and exits 1 when any check
// failed.
//
// It also plays two parts of its own in those cases, started by itself:
//   console_windows_test --shell KRESTIX STREAM ARGUMENT
//       a command prompt on a console of its own that starts krestix on it,
//       with the standard stream STREAM (input, output, error) redirected to
//       a file, in which case it leaves the console to krestix, or with none;
//       ends with krestix's status, or SHELL_SAW_A_WAIT if krestix still runs
//       after SHELL_PATIENCE_MILLISECONDS
//   console_windows_test --answer PROCESS ANSWER
//       attaches to the console of PROCESS, checks that it shows the prompt,
//       and answers it with ANSWER: a key (after a Shift alone, which must
//       not end the wait) or Ctrl-C; ends with 0 when all of that held
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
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

// Counts one check that a process ended with the expected status, and
// describes it when it did not.
void check_status(DWORD status, DWORD expected, const char* what)
{
    check(status == expected, what);
    if (status != expected) {
        std::fprintf(stderr, "        status %#lx, expected %#lx\n", status, expected);
    }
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

// Writes size synthetic bytes to the file name.
void write_league(const wchar_t* name, DWORD size)
{
    std::vector<char> bytes(size);
    for (DWORD index = 0; index < size; ++index) {
        bytes[index] = static_cast<char>((index * 3) % 256);
    }
    HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    check(file != INVALID_HANDLE_VALUE && WriteFile(file, bytes.data(), size, &written, nullptr) != 0 &&
              written == size,
          "a league can be written");
    CloseHandle(file);
}

// Starts krestix on argument in buffer, which becomes its standard output and
// error. Returns the process, or one with no handle when it cannot start.
PROCESS_INFORMATION start_krestix_in(HANDLE buffer, const wchar_t* krestix, const wchar_t* argument)
{
    SetHandleInformation(buffer, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = buffer;
    startup.hStdError = buffer;
    wchar_t command_line[512];
    std::swprintf(command_line, sizeof command_line / sizeof command_line[0], L"krestix \"%ls\"", argument);
    PROCESS_INFORMATION process{};
    check(CreateProcessW(krestix, command_line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process) != 0,
          "krestix can be started");
    return process;
}

// Waits for process to end and returns its exit status.
DWORD exit_status_of(PROCESS_INFORMATION process)
{
    if (process.hProcess == nullptr) {
        return 255;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 255;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

// True when one of the first rows of buffer, columns wide, holds text.
bool screen_shows(HANDLE buffer, SHORT columns, const wchar_t* text)
{
    std::vector<wchar_t> row(static_cast<std::size_t>(columns) + 1);
    for (SHORT index = 0; index < 25; ++index) {
        DWORD read = 0;
        std::fill(row.begin(), row.end(), L'\0');
        ReadConsoleOutputCharacterW(buffer, row.data(), static_cast<DWORD>(columns), COORD{0, index}, &read);
        if (std::wcsstr(row.data(), text) != nullptr) {
            return true;
        }
    }
    return false;
}

// A league in a folder named in Cyrillic, on a console whose code pages are
// not UTF-8: the restore message shows the name's own characters, and the
// console's code pages are as they were after a failed, a successful and a
// refused run.
void names_show_as_their_own_characters(const wchar_t* krestix)
{
    constexpr UINT OEM_UNITED_STATES = 437;
    check(SetConsoleCP(OEM_UNITED_STATES) != 0 && SetConsoleOutputCP(OEM_UNITED_STATES) != 0,
          "the console takes the code page 437");
    const wchar_t* folder = L"krestix-names-\u041b\u0438\u0433\u0430";
    CreateDirectoryW(folder, nullptr);
    wchar_t league[128];
    std::swprintf(league, sizeof league / sizeof league[0], L"%ls\\GLIX.LGE", folder);
    wchar_t prefix[128];
    std::swprintf(prefix, sizeof prefix / sizeof prefix[0], L"%ls\\GLIX", folder);

    struct Run {
        DWORD league_size;
        DWORD status;
        const char* what;
    };
    for (const Run& run : {
             Run{400,   3, "a run that asks for the restore"},
             Run{16384, 0, "a successful run"               },
             Run{0,     1, "a run whose league is missing"  }
    }) {
        if (run.league_size > 0) {
            write_league(league, run.league_size);
        }
        HANDLE buffer = filled_buffer(100, 40, COORD{0, 0});
        const DWORD status = exit_status_of(start_krestix_in(buffer, krestix, prefix));
        check(status == run.status, run.what);
        check(GetConsoleCP() == OEM_UNITED_STATES, "the input code page is as it was");
        check(GetConsoleOutputCP() == OEM_UNITED_STATES, "the output code page is as it was");
        if (run.status == 3) {
            wchar_t restore[256];
            std::swprintf(restore, sizeof restore / sizeof restore[0], L"%ls.LGE to %ls.BAK", prefix, prefix);
            check(screen_shows(buffer, 100, restore), "the restore message shows the name's own characters");
        }
        wchar_t backup[128];
        std::swprintf(backup, sizeof backup / sizeof backup[0], L"%ls\\GLIX.BAK", folder);
        DeleteFileW(backup);
        DeleteFileW(league);
    }
    RemoveDirectoryW(folder);
}

// Reads the whole file name, or nothing when it cannot be read.
std::vector<char> read_whole(const wchar_t* name)
{
    std::vector<char> bytes;
    HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return bytes;
    }
    bytes.resize(GetFileSize(file, nullptr));
    DWORD read = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    bytes.resize(read);
    CloseHandle(file);
    return bytes;
}

// Ctrl-C while krestix copies a large league ends it as the console's own
// handler would, with the new file removed and the league and the old backup
// as they were.
void ctrl_c_stops_the_copy(const wchar_t* krestix)
{
    const wchar_t* folder = L"krestix-break";
    CreateDirectoryW(folder, nullptr);
    const wchar_t* league = L"krestix-break\\L.LGE";
    const wchar_t* backup = L"krestix-break\\L.BAK";
    write_league(league, 64u * 1024u * 1024u);
    HANDLE old = CreateFileW(backup, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(old, "old backup", 10, &written, nullptr);
    CloseHandle(old);
    const std::vector<char> original = read_whole(league);

    const PROCESS_INFORMATION process =
        start_krestix_in(filled_buffer(100, 40, COORD{0, 0}), krestix, L"krestix-break\\L");
    // Ctrl-C goes to every process of the console: this one lets it pass, and
    // sends it once krestix has begun to write its new file.
    SetConsoleCtrlHandler(nullptr, TRUE);
    bool copying = false;
    for (int wait = 0; wait < 10000 && !copying; ++wait) {
        copying = GetFileAttributesW(L"krestix-break\\L.BAK.new") != INVALID_FILE_ATTRIBUTES;
        Sleep(copying ? 0 : 1);
    }
    check(copying, "krestix begins the copy");
    check(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0, "Ctrl-C can be sent");
    const DWORD status = exit_status_of(process);

    check(status == STATUS_CONTROL_C_EXIT, "Ctrl-C ends krestix as the console's handler would");
    check(read_whole(league) == original, "the league is untouched");
    const std::vector<char> backup_after = read_whole(backup);
    check(backup_after == std::vector<char>{'o', 'l', 'd', ' ', 'b', 'a', 'c', 'k', 'u', 'p'} ||
              backup_after == original,
          "the backup is the old one or the complete new one");
    check(GetFileAttributesW(L"krestix-break\\L.BAK.new") == INVALID_FILE_ATTRIBUTES, "no new file is left");
    DeleteFileW(league);
    DeleteFileW(backup);
    DeleteFileW(L"krestix-break\\L.BAK.new");
    RemoveDirectoryW(folder);
}

constexpr DWORD SHELL_SAW_A_WAIT = 0x5A17;
constexpr DWORD SHELL_PATIENCE_MILLISECONDS = 20000;
constexpr const wchar_t* CLOSE_PROMPT = L"Press any key to close this window.";

// Makes handle one that a started process inherits.
SECURITY_ATTRIBUTES* inherited()
{
    static SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    return &attributes;
}

// Starts command_line (the program first) with flags for CreateProcessW and,
// when startup is given, the standard handles it names. Returns the process,
// or one with no handle when it cannot start.
PROCESS_INFORMATION start_process(const wchar_t* program, wchar_t* command_line, DWORD flags,
                                  STARTUPINFOW* startup = nullptr)
{
    STARTUPINFOW plain{};
    plain.cb = sizeof plain;
    PROCESS_INFORMATION process{};
    const BOOL inherit = startup != nullptr ? TRUE : FALSE;
    if (CreateProcessW(program, command_line, nullptr, nullptr, inherit, flags, nullptr, nullptr,
                       startup != nullptr ? startup : &plain, &process) == 0) {
        process.hProcess = nullptr;
    }
    return process;
}

// The part of a command prompt on a console of its own: starts krestix on
// argument with its standard streams on this console but for the one that
// stream names, which goes to or comes from a file, and then leaves the
// console to krestix. With stream "none" it stays, as a shell does.
int play_shell(const wchar_t* krestix, const wchar_t* stream, const wchar_t* argument)
{
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, share, inherited(), OPEN_EXISTING, 0, nullptr);
    HANDLE output =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, share, inherited(), OPEN_EXISTING, 0, nullptr);
    HANDLE error = output;
    const bool redirected = std::wcscmp(stream, L"none") != 0;
    if (redirected) {
        HANDLE file = CreateFileW(L"krestix-own-console\\stream.txt", GENERIC_READ | GENERIC_WRITE, share, inherited(),
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        (std::wcscmp(stream, L"input") == 0 ? input : std::wcscmp(stream, L"output") == 0 ? output : error) = file;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    wchar_t command_line[512];
    std::swprintf(command_line, sizeof command_line / sizeof command_line[0], L"krestix \"%ls\"", argument);
    const PROCESS_INFORMATION process = start_process(krestix, command_line, 0, &startup);
    if (process.hProcess == nullptr) {
        return 255;
    }
    if (redirected) {
        FreeConsole();
    }
    if (WaitForSingleObject(process.hProcess, SHELL_PATIENCE_MILLISECONDS) == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 255);
        return static_cast<int>(SHELL_SAW_A_WAIT);
    }
    DWORD status = 255;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}

// The part of the user at a console window that krestix keeps open: attaches
// to the console of the process, checks that it shows the prompt, and
// answers with a key, after a Shift alone that must not end the wait, or with
// Ctrl-C typed on the keyboard.
int play_user(DWORD process_id, const wchar_t* answer)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, process_id);
    if (process == nullptr || AttachConsole(process_id) == 0) {
        return 2;
    }
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(screen, &info) == 0 || !screen_shows(screen, info.dwSize.X, CLOSE_PROMPT)) {
        return 3;
    }
    HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
    // A key pressed and let go: its virtual key, the character it types and
    // the modifier keys held.
    const auto press = [input](WORD key, wchar_t character, DWORD modifiers) {
        INPUT_RECORD records[2]{};
        for (int index = 0; index < 2; ++index) {
            records[index].EventType = KEY_EVENT;
            records[index].Event.KeyEvent.bKeyDown = index == 0 ? TRUE : FALSE;
            records[index].Event.KeyEvent.wRepeatCount = 1;
            records[index].Event.KeyEvent.wVirtualKeyCode = key;
            records[index].Event.KeyEvent.uChar.UnicodeChar = character;
            records[index].Event.KeyEvent.dwControlKeyState = modifiers;
        }
        DWORD written = 0;
        return WriteConsoleInputW(input, records, 2, &written) != 0 && written == 2;
    };
    if (std::wcscmp(answer, L"ctrl-c") == 0) {
        // Ctrl-C reaches every process on the console, this one too.
        SetConsoleCtrlHandler(nullptr, TRUE);
        return press('C', L'\x03', LEFT_CTRL_PRESSED) ? 0 : 4;
    }
    if (!press(VK_SHIFT, L'\0', SHIFT_PRESSED)) {
        return 5;
    }
    if (WaitForSingleObject(process, 1000) != WAIT_TIMEOUT) {
        return 6;
    }
    return press('X', L'x', 0) ? 0 : 7;
}

// Starts this program in the part that part_arguments name, with flags for
// CreateProcessW, and returns the process.
PROCESS_INFORMATION start_part(const wchar_t* part_arguments, DWORD flags)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    wchar_t command_line[1024];
    std::swprintf(command_line, sizeof command_line / sizeof command_line[0], L"console_windows_test %ls",
                  part_arguments);
    return start_process(self, command_line, flags);
}

// Makes the folder krestix-own-console with a league L.LGE of size bytes in
// it, for a run started on a console of its own.
void make_own_console_folder(DWORD size)
{
    CreateDirectoryW(L"krestix-own-console", nullptr);
    write_league(L"krestix-own-console\\L.LGE", size);
}

// Removes the folder krestix-own-console with whatever a run and its test
// left in it: the league, its backup and the files the streams went to.
void remove_own_console_folder()
{
    for (const wchar_t* name : {L"stream.txt", L"errors.txt", L"L.LGE", L"L.BAK"}) {
        wchar_t path[64];
        std::swprintf(path, sizeof path / sizeof path[0], L"krestix-own-console\\%ls", name);
        DeleteFileW(path);
    }
    RemoveDirectoryW(L"krestix-own-console");
}

// True when the league in the folder krestix-own-console has been patched:
// its first logo byte, at offset 13, holds 1, and the backup is there.
bool own_console_league_patched()
{
    const std::vector<char> league = read_whole(L"krestix-own-console\\L.LGE");
    return league.size() > 13 && league[13] == 1 &&
           GetFileAttributesW(L"krestix-own-console\\L.BAK") != INVALID_FILE_ATTRIBUTES;
}

// Started on a console window of its own, as from Explorer or by a drop,
// krestix waits after its last text with the prompt until a key is pressed;
// Shift alone does not end the wait, a letter does and leaves the run's own
// status, and Ctrl-C ends it as an interrupt would.
void console_of_its_own_waits_for_a_key(const wchar_t* krestix)
{
    struct Answer {
        const wchar_t* answer;
        DWORD status;
        const char* what;
    };
    // A started process inherits whether Ctrl-C is ignored, which the
    // Ctrl-C case above turned on for this one.
    SetConsoleCtrlHandler(nullptr, FALSE);
    for (const Answer& answer : {
             Answer{L"key",    0,                     "a key closes the window with the run's status"    },
             Answer{L"ctrl-c", STATUS_CONTROL_C_EXIT, "Ctrl-C at the prompt ends krestix as an interrupt"},
    }) {
        make_own_console_folder(16384);
        wchar_t command_line[] = L"krestix krestix-own-console\\L";
        const PROCESS_INFORMATION process = start_process(krestix, command_line, CREATE_NEW_CONSOLE);
        check(process.hProcess != nullptr, "krestix starts on a console of its own");
        if (process.hProcess == nullptr) {
            continue;
        }
        // The run takes well under a second; after three, krestix is waiting.
        const bool waiting = WaitForSingleObject(process.hProcess, 3000) == WAIT_TIMEOUT;
        check(waiting, "krestix waits on a console window of its own");
        check(own_console_league_patched(), "the league is patched before the wait");
        if (waiting) {
            wchar_t part_arguments[64];
            std::swprintf(part_arguments, sizeof part_arguments / sizeof part_arguments[0], L"--answer %lu %ls",
                          process.dwProcessId, answer.answer);
            const DWORD user = exit_status_of(start_part(part_arguments, DETACHED_PROCESS));
            check_status(user, 0, "the window shows the prompt, and Shift alone leaves it open");
            if (WaitForSingleObject(process.hProcess, 10000) == WAIT_TIMEOUT) {
                TerminateProcess(process.hProcess, 255);
            }
        }
        const DWORD status = exit_status_of(process);
        check_status(status, answer.status, answer.what);
        remove_own_console_folder();
    }
}

// Started from a command prompt, which shares its console, or with a standard
// stream redirected, krestix ends after its last text without waiting.
void no_wait_from_a_prompt_or_with_a_redirected_stream(const wchar_t* krestix)
{
    struct Start {
        const wchar_t* stream;
        const char* what;
    };
    for (const Start& start : {
             Start{L"none",   "from a command prompt on its console"},
             Start{L"input",  "with standard input from a file"     },
             Start{L"output", "with standard output to a file"      },
             Start{L"error",  "with standard error to a file"       },
    }) {
        // A league large enough that its copy outlasts the shell's leaving
        // the console, so krestix is alone on it when the run ends.
        make_own_console_folder(16u * 1024u * 1024u);
        wchar_t part_arguments[MAX_PATH + 64];
        std::swprintf(part_arguments, sizeof part_arguments / sizeof part_arguments[0],
                      L"--shell \"%ls\" %ls krestix-own-console\\L", krestix, start.stream);
        const DWORD status = exit_status_of(start_part(part_arguments, CREATE_NEW_CONSOLE));
        check_status(status, 0, start.what);
        check(own_console_league_patched(), "the league is patched");
        if (std::wcscmp(start.stream, L"output") == 0) {
            const std::vector<char> output = read_whole(L"krestix-own-console\\stream.txt");
            const std::string text(output.begin(), output.end());
            check(text.find("Logo operation Complete!") != std::string::npos &&
                      text.find("Press any key") == std::string::npos,
                  "the output file holds the run's texts and no prompt");
        }
        remove_own_console_folder();
    }
}

// A reader of standard output that has gone, a pipe whose read end is closed
// before krestix writes, is reported as on Linux: "Broken pipe", and a status
// that tells what became of the league, or 1 for an answer that was not read.
void reader_that_left_is_a_broken_pipe(const wchar_t* krestix)
{
    struct Run {
        const wchar_t* argument;
        DWORD status;
        const char* what;
    };
    for (const Run& run : {
             Run{L"--version",              1, "an answer that no one read ends with status 1"},
             Run{L"krestix-own-console\\L", 0, "a patched league still ends with status 0"    },
    }) {
        make_own_console_folder(16384);
        HANDLE reader = nullptr;
        HANDLE writer = nullptr;
        check(CreatePipe(&reader, &writer, inherited(), 0) != 0, "a pipe can be made");
        CloseHandle(reader);
        HANDLE errors =
            CreateFileW(L"krestix-own-console\\errors.txt", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, inherited(), CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = writer;
        startup.hStdError = errors;
        wchar_t command_line[128];
        std::swprintf(command_line, sizeof command_line / sizeof command_line[0], L"krestix %ls", run.argument);
        const DWORD status = exit_status_of(start_process(krestix, command_line, 0, &startup));
        CloseHandle(writer);
        CloseHandle(errors);
        check_status(status, run.status, run.what);
        const std::vector<char> report = read_whole(L"krestix-own-console\\errors.txt");
        const std::string text(report.begin(), report.end());
        check(text.find("krestix: standard output: Broken pipe\n") != std::string::npos,
              "the lost output is reported as a broken pipe");
        if (text.find("Broken pipe") == std::string::npos) {
            std::fprintf(stderr, "        the error stream said: %s\n", text.c_str());
        }
        remove_own_console_folder();
    }
}

// Returns the UTF-16 form of text in the system's code page, as the narrow
// arguments of main hold it.
std::wstring widened(const char* text)
{
    wchar_t wide[MAX_PATH + 64];
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide, sizeof wide / sizeof wide[0]);
    return wide;
}

// The cases on screen buffers alone, without krestix.
void screen_buffers(const wchar_t*)
{
    larger_buffer_keeps_everything_outside_the_screen();
    screen_is_the_window_of_a_buffer_with_history();
    smaller_buffer_is_cleared_without_scrolling();
    output_that_is_not_a_console_gets_no_screen_operation();
}

// The groups of cases, which CTest runs one a test (platform/windows/tests.cmake
// names them), side by side, each in a terminal of its own.
struct CaseGroup {
    const char* name;
    void (*run)(const wchar_t* krestix);
};

constexpr std::array<CaseGroup, 6> CASE_GROUPS{
    {
     {"screen_buffers", screen_buffers},
     {"names", names_show_as_their_own_characters},
     {"ctrl_c", ctrl_c_stops_the_copy},
     {"console_of_its_own", console_of_its_own_waits_for_a_key},
     {"no_wait", no_wait_from_a_prompt_or_with_a_redirected_stream},
     {"broken_pipe", reader_that_left_is_a_broken_pipe},
     }
};

} // namespace

int main(int argument_count, char** arguments)
{
    if (argument_count == 5 && std::strcmp(arguments[1], "--shell") == 0) {
        return play_shell(widened(arguments[2]).c_str(), widened(arguments[3]).c_str(), widened(arguments[4]).c_str());
    }
    if (argument_count == 4 && std::strcmp(arguments[1], "--answer") == 0) {
        return play_user(static_cast<DWORD>(std::strtoul(arguments[2], nullptr, 10)), widened(arguments[3]).c_str());
    }
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) == 0) {
        std::fprintf(stderr, "no console: run this program in a console or a terminal\n");
        return 2;
    }
    if (argument_count != 2 && argument_count != 3) {
        check(false, "the path of krestix.exe is given, and at most one group of cases");
    } else {
        wchar_t krestix[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, arguments[1], -1, krestix, MAX_PATH);
        bool known = argument_count == 2;
        for (const CaseGroup& group : CASE_GROUPS) {
            if (argument_count == 2 || std::strcmp(arguments[2], group.name) == 0) {
                group.run(krestix);
                known = true;
            }
        }
        check(known, "the group of cases is known");
    }
    std::fprintf(stderr, "%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
