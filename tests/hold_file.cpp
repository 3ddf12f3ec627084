// Holds a file as another Windows program may, for the tests that run
// krestix.exe beside it under Wine: "hold_file FILE HOW MARKER" opens FILE,
// shared with no one (HOW "alone"), with readers alone ("readers") or with
// everyone ("everyone"); then makes the file MARKER, and keeps FILE open until
// MARKER is gone. Ends with status 0, or 2 when FILE cannot be held. (Wine
// keeps no program from reading or writing bytes that another has locked, so
// a lock is not held here.)
#include <cwchar>

#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4) {
        return 2;
    }
    const bool alone = std::wcscmp(argv[2], L"alone") == 0;
    const bool readers = std::wcscmp(argv[2], L"readers") == 0;
    if (!alone && !readers && std::wcscmp(argv[2], L"everyone") != 0) {
        return 2;
    }
    const DWORD share = alone ? 0 : readers ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 2;
    }
    HANDLE marker = CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (marker == INVALID_HANDLE_VALUE || CloseHandle(marker) == 0) {
        return 2;
    }
    // Two minutes at most, so that a test that fails never leaves it behind.
    for (int wait = 0; wait < 12000 && GetFileAttributesW(argv[3]) != INVALID_FILE_ATTRIBUTES; ++wait) {
        Sleep(10);
    }
    return CloseHandle(file) != 0 ? 0 : 2;
}
