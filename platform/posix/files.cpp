// File services for POSIX systems: an exclusive create, fsync of the file and
// of its folder, and rename, which replaces a name in one step.
#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Opens /dev/null on each of descriptors 0, 1 and 2 that the caller left
// closed. Otherwise the next file opened would take that descriptor, and the
// texts meant for standard output or the error stream would be written into
// the league. Ends the process with status 1, before any file is touched, when
// a closed descriptor cannot be filled.
bool open_closed_standard_streams()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
            if (opened != descriptor) {
                std::_Exit(1);
            }
        }
    }
    return true;
}

// Runs before main, ahead of every file the program opens.
[[maybe_unused]] const bool standard_streams_open = open_closed_standard_streams();

// Room for a folder part of any name that krestix builds, with its terminator.
constexpr std::size_t FOLDER_NAME_SIZE = 128;

} // namespace

std::FILE* open_file(const char* name, const char* mode)
{
    return std::fopen(name, mode);
}

bool remove_file(const char* name)
{
    return std::remove(name) == 0;
}

std::FILE* create_new_file(const char* name)
{
    // "x" is O_CREAT | O_EXCL: the name must not exist, and a symbolic link at
    // it, even a dangling one, is not followed. The mode is 0666 less the umask.
    return std::fopen(name, "wbx");
}

bool sync_file(std::FILE* stream)
{
    return std::fflush(stream) == 0 && fsync(fileno(stream)) == 0;
}

bool replace_file(const char* from, const char* to)
{
    return std::rename(from, to) == 0;
}

bool sync_folder_of(const char* path)
{
    char folder[FOLDER_NAME_SIZE];
    const char* last_slash = std::strrchr(path, '/');
    if (last_slash == nullptr) {
        std::snprintf(folder, sizeof folder, ".");
    } else {
        const auto length = static_cast<int>(last_slash == path ? 1 : last_slash - path);
        if (std::snprintf(folder, sizeof folder, "%.*s", length, path) >= static_cast<int>(sizeof folder)) {
            errno = ENAMETOOLONG;
            return false;
        }
    }
    const int descriptor = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool synced = fsync(descriptor) == 0;
    const bool closed = close(descriptor) == 0;
    return synced && closed;
}
