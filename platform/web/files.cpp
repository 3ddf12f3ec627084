// File services through WASI. In the page the files are in memory: the league
// the user chose, copied into a folder of its own, and whatever the run makes
// beside it. The same calls reach a real folder when the program runs under
// another WASI host (Node's, in the tests).
//
// What WASI does not have, the page does not need: a run is the only one in
// its folder, so the league needs no lock; WASI has no permission bits, so a
// new file is as open as every other file there; and a host keeps the three
// standard streams open, so no file can take their place. What WASI gives in
// the same calls as POSIX is in platform/posix/shared_files.cpp.
#include "platform/files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/shared_files.h"

namespace {

// Returns the stream for reading in binary mode of the regular file open as
// descriptor, or nullptr with errno set and the descriptor closed. O_NONBLOCK
// stays set: a regular file never waits, and the page's in-memory files cannot
// have their flags changed.
std::FILE* stream_for_reading(int descriptor)
{
    std::FILE* stream = fdopen(descriptor, "rb");
    if (stream == nullptr) {
        close_keeping_errno(descriptor);
    }
    return stream;
}

} // namespace

LeagueOpening open_league_for_reading(const char* name, std::FILE** stream)
{
    *stream = nullptr;
    struct stat facts {};
    const int descriptor = open_without_waiting(name, 0, facts);
    if (descriptor < 0) {
        return LeagueOpening::failed;
    }
    if (!S_ISREG(facts.st_mode)) {
        static_cast<void>(close(descriptor));
        return LeagueOpening::not_a_regular_file;
    }
    *stream = stream_for_reading(descriptor);
    return *stream != nullptr ? LeagueOpening::opened : LeagueOpening::failed;
}

std::FILE* open_lone_regular_file(const char* name)
{
    struct stat facts {};
    const int descriptor = open_without_waiting(name, O_NOFOLLOW, facts);
    if (descriptor < 0) {
        // O_NOFOLLOW refuses a symbolic link with ELOOP.
        if (errno == ENOENT || errno == ELOOP) {
            errno = 0;
        }
        return nullptr;
    }
    // A link count of 0 comes from a file system that does not count links,
    // as the page's in-memory one, which never makes a second link.
    if (!S_ISREG(facts.st_mode) || facts.st_nlink > 1) {
        static_cast<void>(close(descriptor));
        errno = 0;
        return nullptr;
    }
    return stream_for_reading(descriptor);
}

std::FILE* create_new_file(const char* name, std::FILE* like)
{
    // WASI has no permission bits, so like has nothing to give.
    static_cast<void>(like);
    // O_EXCL: the name must not exist, and a link at it is not followed.
    const int descriptor = open(name, O_WRONLY | O_CREAT | O_EXCL);
    if (descriptor < 0) {
        return nullptr;
    }
    // The file was made by this call, so a stream that cannot be had for it
    // takes it away again.
    std::FILE* stream = fdopen(descriptor, "wb");
    if (stream == nullptr) {
        close_keeping_errno(descriptor);
        const int error = errno;
        static_cast<void>(unlink(name));
        errno = error;
    }
    return stream;
}

SystemCopy copy_by_system(std::FILE* source, std::FILE* target)
{
    // WASI offers no copy of its own.
    static_cast<void>(source);
    static_cast<void>(target);
    return SystemCopy::not_offered;
}

bool copy_modification_time(std::FILE* source, std::FILE* target)
{
    struct stat facts {};
    if (fstat(fileno(source), &facts) != 0) {
        return false;
    }
    const struct timespec times[2] = {
        {0, UTIME_OMIT},
        facts.st_mtim
    };
    // The page's in-memory files keep no times, and refuse to be given one
    // with ENOTSUP: there is no time to copy, and the copy has none either.
    return futimens(fileno(target), times) == 0 || errno == ENOTSUP;
}

