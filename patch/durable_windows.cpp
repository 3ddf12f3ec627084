// File services for Windows: an exclusive create, FlushFileBuffers, and
// MoveFileEx, which replaces a name in one step and returns only once the
// change is on disk.
#include "patch/durable.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

std::FILE* create_new_file(const char* name)
{
    // The C runtime of every Windows knows no "x" mode for fopen, so the file
    // is created exclusively by descriptor. Read and write permission is what
    // "wb" gives a new file there.
    const int descriptor = _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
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
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool sync_folder_of(const char* path)
{
    // MOVEFILE_WRITE_THROUGH has already waited for the folder's change, and a
    // folder cannot be flushed on its own on Windows.
    static_cast<void>(path);
    return true;
}
