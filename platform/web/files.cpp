// File services through WASI. In the page the files are in memory: the league
// the user chose, copied into a folder of its own, and whatever the run makes
// beside it. The same calls reach a real folder when the program runs under
// another WASI host (Node's, in the tests).
//
// What WASI does not have, the page does not need: a run is the only one in
// its folder, so the league needs no lock; WASI has no permission bits, so a
// new file is as open as every other file there; and a host keeps the three
// standard streams open, so no file can take their place.
#include "platform/files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Room for a folder part of any name that krestix builds, with its terminator.
constexpr std::size_t FOLDER_NAME_SIZE = 128;

static_assert(sizeof(off_t) >= 8, "positions and lengths in 64 bits");

// Closes descriptor, keeping the errno of the failure that made the caller
// give it up.
void close_keeping_errno(int descriptor)
{
    const int error = errno;
    static_cast<void>(close(descriptor));
    errno = error;
}

// Opens name for reading with O_NONBLOCK, so that a FIFO or a device of a host
// that has them never holds the open, and reads its facts through WASI's
// filestat. Returns the descriptor, or -1 with errno set.
int open_without_waiting(const char* name, int extra_flags, struct stat& facts)
{
    const int descriptor = open(name, O_RDONLY | O_NONBLOCK | extra_flags);
    if (descriptor < 0) {
        return -1;
    }
    if (fstat(descriptor, &facts) != 0) {
        close_keeping_errno(descriptor);
        return -1;
    }
    return descriptor;
}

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

// Large blocks: each write that lengthens an in-memory file copies the whole
// file into a larger one, so the fewer the writes, the faster a large backup.
const std::size_t COPY_BLOCK_SIZE = 1024 * 1024;
char league_block[COPY_BLOCK_SIZE];
char backup_block[COPY_BLOCK_SIZE];

std::FILE* open_file(const char* name, const char* mode)
{
    return std::fopen(name, mode);
}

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

bool file_exists(const char* name)
{
    struct stat facts {};
    return lstat(name, &facts) == 0;
}

bool remove_file(const char* name)
{
    return std::remove(name) == 0;
}

bool name_new_file(char* name, std::size_t size, const char* backup_file, int attempt)
{
    const int length = attempt == 0 ? std::snprintf(name, size, "%s.new", backup_file)
                                    : std::snprintf(name, size, "%s.new%d", backup_file, attempt);
    return length > 0 && static_cast<std::size_t>(length) < size;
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

bool seek_to(std::FILE* stream, std::int64_t position)
{
    return fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0;
}

std::int64_t length_of(std::FILE* stream)
{
    struct stat facts {};
    if (fstat(fileno(stream), &facts) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(facts.st_size);
}

bool sync_file(std::FILE* stream)
{
    // In the page the sync succeeds at once: an in-memory file has no stable
    // storage to reach. The user's own copies are the files the page hands back.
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
    // As for a file, the page's in-memory folder is synced at once.
    const int descriptor = open(folder, O_RDONLY | O_DIRECTORY);
    if (descriptor < 0) {
        return false;
    }
    const bool synced = fsync(descriptor) == 0;
    const bool closed = close(descriptor) == 0;
    return synced && closed;
}

namespace {

// Appends text to command at used, in the shell's single quotes, with each
// single quote in it written as '\'' so that nothing in a name is taken as
// shell syntax. A name that begins with "-" gets "./" before it, so that cp
// does not take it as an option. Returns the new length, or size when the
// quoted text did not fit.
std::size_t append_quoted(char* command, std::size_t size, std::size_t used, const char* text)
{
    auto append = [&](const char* piece) {
        const std::size_t length = std::strlen(piece);
        if (used >= size || length >= size - used) {
            used = size;
            return;
        }
        std::memcpy(command + used, piece, length + 1);
        used += length;
    };
    append(" '");
    if (text[0] == '-') {
        append("./");
    }
    for (const char* character = text; *character != '\0'; ++character) {
        const char single[2] = {*character, '\0'};
        append(*character == '\'' ? "'\\''" : single);
    }
    append("'");
    return used;
}

} // namespace

// The page's files end up in the user's own folder on a system the page cannot
// know, so the command is the POSIX shell's: it pastes as it stands into the
// shells of macOS, Linux and ChromeOS, and, for a name without a single quote,
// into PowerShell, where cp copies as well.
void format_copy_command(char* command, std::size_t size, const char* from, const char* to)
{
    if (size == 0) {
        return;
    }
    std::snprintf(command, size, "cp");
    std::size_t used = std::strlen(command);
    used = append_quoted(command, size, used, from);
    used = append_quoted(command, size, used, to);
    if (used >= size) {
        command[size - 1] = '\0';
    }
}
