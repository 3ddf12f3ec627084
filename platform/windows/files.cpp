// File services for Windows: names turned from UTF-8 into UTF-16 for the
// system's wide functions, an exclusive create, FlushFileBuffers, and
// MoveFileEx, which replaces a name in one step and returns only once the
// change is on disk.
#include "platform/files.h"

#include <cerrno>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

// Room for any name that krestix builds, in UTF-16 units with the terminator.
constexpr int WIDE_NAME_SIZE = 128;

// Turns the UTF-8 text name into UTF-16 in wide. Returns false, with errno
// EINVAL, when name is not UTF-8 or does not fit, so that no other file than
// the one named is ever reached.
bool widen(const char* name, wchar_t (&wide)[WIDE_NAME_SIZE])
{
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, WIDE_NAME_SIZE) == 0) {
        errno = EINVAL;
        return false;
    }
    return true;
}

} // namespace

std::FILE* open_file(const char* name, const char* mode)
{
    wchar_t wide_name[WIDE_NAME_SIZE];
    wchar_t wide_mode[8] = {};
    for (int index = 0; index < 7 && mode[index] != '\0'; ++index) {
        wide_mode[index] = static_cast<wchar_t>(mode[index]);
    }
    return widen(name, wide_name) ? _wfopen(wide_name, wide_mode) : nullptr;
}

bool remove_file(const char* name)
{
    wchar_t wide_name[WIDE_NAME_SIZE];
    return widen(name, wide_name) && _wremove(wide_name) == 0;
}

std::FILE* create_new_file(const char* name)
{
    wchar_t wide_name[WIDE_NAME_SIZE];
    if (!widen(name, wide_name)) {
        return nullptr;
    }
    // The C runtime of every Windows knows no "x" mode for fopen, so the file
    // is created exclusively by descriptor. Read and write permission is what
    // "wb" gives a new file there.
    const int descriptor = _wopen(wide_name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "wb");
    if (stream == nullptr) {
        static_cast<void>(_close(descriptor));
    }
    return stream;
}

bool sync_file(std::FILE* stream)
{
    if (std::fflush(stream) != 0) {
        return false;
    }
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return file != INVALID_HANDLE_VALUE && FlushFileBuffers(file) != 0;
}

bool replace_file(const char* from, const char* to)
{
    wchar_t wide_from[WIDE_NAME_SIZE];
    wchar_t wide_to[WIDE_NAME_SIZE];
    return widen(from, wide_from) && widen(to, wide_to) &&
           MoveFileExW(wide_from, wide_to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool sync_folder_of(const char* path)
{
    // MOVEFILE_WRITE_THROUGH has already waited for the folder's change, and a
    // folder cannot be flushed on its own on Windows.
    static_cast<void>(path);
    return true;
}
