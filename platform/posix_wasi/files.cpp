// The file services that POSIX systems and WASI give in the same calls: the
// names, positions and syncs of files and folders, and the restore command in
// the POSIX shell's quoting. The POSIX build and the web build both compile
// this file beside their own files.cpp. Under WASI, O_NOCTTY and O_CLOEXEC are
// 0, and in the page a sync succeeds at once: an in-memory file has no stable
// storage to reach, and the user's own copies are the files the page hands
// back. The page's files end up in the user's own folder on a system the page
// cannot know, so the POSIX shell's command is the one to give there too: it
// pastes as it stands into the shells of macOS, Linux and ChromeOS and, for a
// name without a single quote, into PowerShell, where cp copies as well.
#include "platform/posix_wasi/files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace {

// Room for a folder part of any name that krestix builds, with its terminator.
constexpr std::size_t FOLDER_NAME_SIZE = 128;

static_assert(sizeof(off_t) >= 8, "positions and lengths in 64 bits");

} // namespace

void close_keeping_errno(int descriptor)
{
    const int error = errno;
    static_cast<void>(close(descriptor));
    errno = error;
}

int open_without_waiting(const char* name, int extra_flags, struct stat& facts)
{
    const int descriptor = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extra_flags);
    if (descriptor < 0) {
        return -1;
    }
    if (fstat(descriptor, &facts) != 0) {
        close_keeping_errno(descriptor);
        return -1;
    }
    return descriptor;
}

namespace {

// The stream in mode ("rb" or "r+b") of the regular file open as descriptor,
// or nullptr with errno set and the descriptor closed.
std::FILE* stream_for(int descriptor, const char* mode)
{
    if (FILE_SYSTEM_TRAITS.flags_can_change) {
        const int flags = fcntl(descriptor, F_GETFL);
        if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            close_keeping_errno(descriptor);
            return nullptr;
        }
    }
    std::FILE* stream = fdopen(descriptor, mode);
    if (stream == nullptr) {
        close_keeping_errno(descriptor);
    }
    return stream;
}

std::FILE* stream_for_reading(int descriptor)
{
    return stream_for(descriptor, "rb");
}

// Opens name as open_file does, and returns its descriptor, or -1: with errno
// 0 when name leads to anything but a regular file.
int open_regular_without_waiting(const char* name, const char* mode)
{
    const bool update = mode[0] == 'r' && mode[1] == '+';
    const int descriptor = open(name, (update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return -1;
    }
    struct stat facts {};
    if (fstat(descriptor, &facts) != 0) {
        close_keeping_errno(descriptor);
        return -1;
    }
    if (!S_ISREG(facts.st_mode)) {
        static_cast<void>(close(descriptor));
        errno = 0;
        return -1;
    }
    return descriptor;
}

} // namespace

std::FILE* open_file(const char* name, const char* mode)
{
    const int descriptor = open_regular_without_waiting(name, mode);
    return descriptor >= 0 ? stream_for(descriptor, mode) : nullptr;
}

std::FILE* open_file_for_read_back(const char* name, std::int64_t span)
{
    const int descriptor = open_regular_without_waiting(name, "rb");
    if (descriptor < 0) {
        return nullptr;
    }
    if (!make_read_back_come_from_device(descriptor, span)) {
        close_keeping_errno(descriptor);
        return nullptr;
    }
    return stream_for_reading(descriptor);
}

const char* kind_of_file_at(const char* name)
{
    struct stat entry {};
    if (lstat(name, &entry) != 0) {
        return nullptr;
    }
    struct stat facts {};
    if (stat(name, &facts) != 0) {
        return S_ISLNK(entry.st_mode) ? "a symbolic link that leads nowhere" : "a file";
    }
    if (S_ISDIR(facts.st_mode)) {
        return "a folder";
    }
    if (S_ISFIFO(facts.st_mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(facts.st_mode) || S_ISBLK(facts.st_mode)) {
        return "a device";
    }
    if (S_ISSOCK(facts.st_mode)) {
        return "a socket";
    }
    return "a file";
}

bool move_to_free_name(const char* from, const char* to)
{
    if (rename_without_replacing(from, to) == 0) {
        return true;
    }
    if (errno != ENOSYS && errno != EINVAL && errno != ENOTSUP && errno != EOPNOTSUPP) {
        return false;
    }
    // Without such a rename, a second name made by link, which never replaces
    // one, then the first name removed, does the same in two steps. A file
    // system that has no hard links either (EPERM is how Linux says so) leaves
    // no such way.
    if (link(from, to) != 0) {
        if (errno == EPERM || errno == ENOSYS || errno == ENOTSUP || errno == EOPNOTSUPP) {
            errno = ENOTSUP;
        }
        return false;
    }
    // The file is in place at to by now; a first name that stays behind is a
    // second name of it, which the next run's look at leftovers names.
    static_cast<void>(unlink(from));
    return true;
}

LeagueOpening lock_new_file(const char* name, std::FILE* stream)
{
    // The lock is on the open file, which keeps it under any name.
    static_cast<void>(name);
    return lock_league(fileno(stream));
}

LeagueOpening open_league_for_reading(const char* name, std::FILE** stream, LeagueLock lock)
{
    *stream = nullptr;
    struct stat facts {};
    const int descriptor = open_without_waiting(name, 0, facts);
    if (descriptor < 0) {
        // A socket cannot be opened at all (ENXIO); what stands there says
        // whether the open failed on a league or on something else.
        const int error = errno;
        if (stat(name, &facts) == 0 && !S_ISREG(facts.st_mode)) {
            return LeagueOpening::not_a_regular_file;
        }
        errno = error;
        return LeagueOpening::failed;
    }
    if (!S_ISREG(facts.st_mode)) {
        static_cast<void>(close(descriptor));
        return LeagueOpening::not_a_regular_file;
    }
    const LeagueOpening locked = lock == LeagueLock::take ? lock_league(descriptor) : LeagueOpening::opened;
    if (locked != LeagueOpening::opened) {
        if (locked == LeagueOpening::in_use) {
            static_cast<void>(close(descriptor));
        } else {
            close_keeping_errno(descriptor);
        }
        return locked;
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
    const bool lone = facts.st_nlink == 1 || (facts.st_nlink == 0 && FILE_SYSTEM_TRAITS.zero_links_mean_uncounted);
    if (!S_ISREG(facts.st_mode) || !lone) {
        static_cast<void>(close(descriptor));
        errno = 0;
        return nullptr;
    }
    return stream_for_reading(descriptor);
}

std::FILE* create_new_file(const char* name, std::FILE* like, bool& made)
{
    made = false;
    struct stat facts {};
    if (fstat(fileno(like), &facts) != 0) {
        return nullptr;
    }
    // O_EXCL: the name must not exist, and a symbolic link at it, even a
    // dangling one, is not followed. open takes the umask off the mode, as cp
    // does for a new copy; set-id and sticky bits are never given. WASI has
    // no permission bits, and takes none.
    const int descriptor = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, facts.st_mode & 0777);
    if (descriptor < 0) {
        return nullptr;
    }
    made = true;
    std::FILE* stream = fdopen(descriptor, "wb");
    if (stream == nullptr) {
        close_keeping_errno(descriptor);
    }
    return stream;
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
    return futimens(fileno(target), times) == 0 || (FILE_SYSTEM_TRAITS.times_may_be_missing && errno == ENOTSUP);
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
    return std::fflush(stream) == 0 && fsync(fileno(stream)) == 0;
}

bool replace_file(const char* from, const char* to, Replacement& replacement)
{
    replacement = {};
    return std::rename(from, to) == 0;
}

bool name_set_aside_file(char*, std::size_t, const char*, int)
{
    // rename replaces a name in one step: no old file is ever set aside.
    return false;
}

bool identify_file(std::FILE* stream, FileIdentity& identity)
{
    struct stat facts {};
    if (fstat(fileno(stream), &facts) != 0) {
        return false;
    }
    identity = {static_cast<std::uint64_t>(facts.st_dev), static_cast<std::uint64_t>(facts.st_ino)};
    return true;
}

bool is_link_to_own_backup(const char* league, const char* backup)
{
    struct stat league_file {};
    struct stat league_entry {};
    struct stat backup_entry {};
    if (stat(league, &league_file) != 0 || lstat(league, &league_entry) != 0 || lstat(backup, &backup_entry) != 0) {
        return false;
    }
    const auto same = [](const struct stat& one, const struct stat& other) {
        return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
    };
    // A hard link names the same file from an entry of its own, which the
    // backup's replacement leaves alone; a link through the backup's entry
    // would follow the replacement.
    return S_ISREG(backup_entry.st_mode) && same(league_file, backup_entry) && !same(league_entry, backup_entry);
}

namespace {

// Writes into folder, of FOLDER_NAME_SIZE bytes, the folder that holds path.
// Returns false, with errno set, when it does not fit.
bool folder_of(const char* path, char (&folder)[FOLDER_NAME_SIZE])
{
    const char* last_slash = std::strrchr(path, '/');
    if (last_slash == nullptr) {
        std::snprintf(folder, sizeof folder, ".");
        return true;
    }
    const auto length = static_cast<int>(last_slash == path ? 1 : last_slash - path);
    if (std::snprintf(folder, sizeof folder, "%.*s", length, path) >= static_cast<int>(sizeof folder)) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

} // namespace

bool folder_takes_new_files(const char* path)
{
    // access asks with the user's own rights, and says EROFS for a read-only
    // file system.
    char folder[FOLDER_NAME_SIZE];
    return folder_of(path, folder) && access(folder, W_OK | X_OK) == 0;
}

bool sync_folder_of(const char* path)
{
    char folder[FOLDER_NAME_SIZE];
    if (!folder_of(path, folder)) {
        return false;
    }
    const int descriptor = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool synced = fsync(descriptor) == 0;
    const bool closed = close(descriptor) == 0;
    return synced && closed;
}

namespace {

// Appends a blank and text to command, in the shell's single quotes, with each
// single quote in it written as '\'' so that nothing in a name is taken as
// shell syntax. A name that begins with "-" gets "./" before it, so that cp
// does not take it as an option.
void append_quoted(Message& command, const char* text)
{
    append(command, " '");
    if (text[0] == '-') {
        append(command, "./");
    }
    for (const char* character = text; *character != '\0'; ++character) {
        const char single[2] = {*character, '\0'};
        append(command, *character == '\'' ? "'\\''" : single);
    }
    append(command, "'");
}

} // namespace

void format_restore_command(Message& command, const char* option, const char* argument)
{
    append_all(command, "krestix ", option);
    append_quoted(command, argument);
}

const char* describe_error(int error)
{
    return std::strerror(error);
}

void explain_unwritable_file(Message& note, const char* name)
{
    // The system's error says all there is: a file's mode bits and a read-only
    // file system are what EACCES and EROFS name.
    static_cast<void>(note);
    static_cast<void>(name);
}

void format_copy_command(Message& command, const char* from, const char* to)
{
    append(command, "cp");
    append_quoted(command, from);
    append_quoted(command, to);
}
