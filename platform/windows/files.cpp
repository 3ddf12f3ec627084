// File services for Windows: names turned from UTF-8 into UTF-16 for the
// system's wide functions, an exclusive create, FlushFileBuffers, and
// MoveFileEx, which replaces a name in one step and returns only once the
// change is on disk.
#include "platform/files.h"

#include <cerrno>
#include <cwchar>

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

// The byte that runs of krestix lock to hold a league, far past the end of
// any file: a lock there keeps a second run out without keeping anyone from
// reading or writing the league's own bytes, this run's update included.
constexpr DWORD LOCK_OFFSET_LOW = 0xFFFFFFFE;
constexpr DWORD LOCK_OFFSET_HIGH = 0x7FFFFFFF;

// The handle on the league that holds its lock, never closed, so that the lock
// lasts until the process ends.
HANDLE league_lock = INVALID_HANDLE_VALUE;

// Returns the last part of the path wide_name, the name within its folder.
const wchar_t* last_part(const wchar_t* wide_name)
{
    const wchar_t* part = wide_name;
    for (const wchar_t* character = wide_name; *character != L'\0'; ++character) {
        if (*character == L'\\' || *character == L'/' || *character == L':') {
            part = character + 1;
        }
    }
    return part;
}

// True when the last part of wide_name, up to its first dot, is one of the
// names that Windows keeps for devices in every folder (CON, PRN, AUX, NUL,
// COM1 to COM9, LPT1 to LPT9), whatever the case and the extension.
bool names_a_device(const wchar_t* wide_name)
{
    const wchar_t* part = last_part(wide_name);
    wchar_t stem[8] = {};
    int length = 0;
    while (part[length] != L'\0' && part[length] != L'.' && part[length] != L' ') {
        if (length == 4) {
            return false;
        }
        const wchar_t letter = part[length];
        stem[length] = letter >= L'a' && letter <= L'z' ? static_cast<wchar_t>(letter - L'a' + L'A') : letter;
        ++length;
    }
    constexpr const wchar_t* DEVICE_NAMES[] = {L"CON", L"PRN", L"AUX", L"NUL"};
    for (const wchar_t* device : DEVICE_NAMES) {
        if (wcscmp(stem, device) == 0) {
            return true;
        }
    }
    return length == 4 && (wcsncmp(stem, L"COM", 3) == 0 || wcsncmp(stem, L"LPT", 3) == 0) && stem[3] >= L'1' &&
           stem[3] <= L'9';
}

// Sets errno from the system's last error for the failures krestix reports.
void set_errno_from_last_error()
{
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        errno = EACCES;
        break;
    default:
        errno = EIO;
        break;
    }
}

// Returns a stream for reading in binary mode on handle, which it then owns,
// or nullptr with the handle closed.
std::FILE* stream_for_reading(HANDLE handle)
{
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "rb");
    if (stream == nullptr) {
        static_cast<void>(_close(descriptor));
    }
    return stream;
}

// Opens the existing file wide_name for reading, sharing it with every other
// user of it, with flags for CreateFileW. Returns INVALID_HANDLE_VALUE, with
// errno set, on failure.
HANDLE open_shared(const wchar_t* wide_name, DWORD flags)
{
    HANDLE handle = CreateFileW(wide_name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
    }
    return handle;
}

// Room for the longest path the system holds for an open file, in UTF-16
// units with the terminator.
constexpr DWORD FINAL_PATH_SIZE = 32768;
wchar_t final_path[FINAL_PATH_SIZE];

// True when the name that the system holds for the file open as handle ends
// in the last part of wide_name, whatever the case: false when the name
// wide_name led to a file of another name, through a link that the handle
// does not show (Wine follows the host's symbolic links as if they were the
// files they lead to), and when the system cannot tell.
bool reached_as_named(HANDLE handle, const wchar_t* wide_name)
{
    const DWORD length =
        GetFinalPathNameByHandleW(handle, final_path, FINAL_PATH_SIZE, FILE_NAME_NORMALIZED | VOLUME_NAME_NONE);
    return length > 0 && length < FINAL_PATH_SIZE &&
           CompareStringOrdinal(last_part(final_path), -1, last_part(wide_name), -1, TRUE) == CSTR_EQUAL;
}

// What a look-up of a name found.
struct NamedFile {
    BY_HANDLE_FILE_INFORMATION facts;
    bool on_disk;
    bool reached_as_named;
};

// Looks wide_name up with flags for CreateFileW (FILE_FLAG_OPEN_REPARSE_POINT:
// a link is looked at as itself). Returns false when it cannot be opened or
// asked.
bool look_up(const wchar_t* wide_name, DWORD flags, NamedFile& found)
{
    HANDLE handle = CreateFileW(wide_name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, flags | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool asked = GetFileInformationByHandle(handle, &found.facts) != 0;
    found.on_disk = GetFileType(handle) == FILE_TYPE_DISK;
    found.reached_as_named = reached_as_named(handle, wide_name);
    CloseHandle(handle);
    return asked;
}

// True when the two facts describe the same file.
bool same_file(const BY_HANDLE_FILE_INFORMATION& one, const BY_HANDLE_FILE_INFORMATION& other)
{
    return one.dwVolumeSerialNumber == other.dwVolumeSerialNumber && one.nFileIndexHigh == other.nFileIndexHigh &&
           one.nFileIndexLow == other.nFileIndexLow;
}

// True when wide_name is a hard link to the league this run holds open: an
// entry of its own, not a link of any kind, that names the league's file.
bool is_second_name_of_locked_league(const wchar_t* wide_name)
{
    BY_HANDLE_FILE_INFORMATION league{};
    NamedFile found{};
    return league_lock != INVALID_HANDLE_VALUE && GetFileInformationByHandle(league_lock, &league) != 0 &&
           look_up(wide_name, FILE_FLAG_OPEN_REPARSE_POINT, found) && found.reached_as_named &&
           (found.facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && same_file(league, found.facts);
}

// Puts wide_from in the place of to (wide_to), a hard link to the league this
// run holds open, which the system will not replace while the league is open
// (Wine, and Windows on a file open by anyone): to is renamed aside, from
// takes its name, and the aside name is removed, as replace_file does it on
// DOS. A link that Wine does not show is never renamed or removed this way,
// since Wine would rename or remove the file it leads to.
bool replace_second_name_of_league(const wchar_t* wide_from, const wchar_t* wide_to, const char* to,
                                   Replacement& replacement)
{
    char aside[WIDE_NAME_SIZE * 3];
    wchar_t wide_aside[WIDE_NAME_SIZE];
    bool moved = false;
    for (int attempt = 0; attempt < 10 && !moved; ++attempt) {
        if (!name_set_aside_file(aside, sizeof aside, to, attempt) || !widen(aside, wide_aside)) {
            return false;
        }
        moved = MoveFileExW(wide_to, wide_aside, MOVEFILE_WRITE_THROUGH) != 0;
        if (!moved && GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) {
            set_errno_from_last_error();
            replacement.failed_step = Replacement::Step::moving_aside;
            replacement.error = errno;
            std::snprintf(replacement.aside, sizeof replacement.aside, "%s", aside);
            return false;
        }
    }
    if (!moved) {
        errno = EEXIST;
        replacement.failed_step = Replacement::Step::no_name_aside;
        replacement.error = errno;
        static_cast<void>(name_set_aside_file(replacement.aside, sizeof replacement.aside, to, 0));
        return false;
    }
    std::snprintf(replacement.aside, sizeof replacement.aside, "%s", aside);
    if (MoveFileExW(wide_from, wide_to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        set_errno_from_last_error();
        const int error = errno;
        if (MoveFileExW(wide_aside, wide_to, MOVEFILE_WRITE_THROUGH) == 0) {
            set_errno_from_last_error();
            replacement.failed_step = Replacement::Step::putting_back;
            replacement.error = errno;
        }
        errno = error;
        return false;
    }
    if (DeleteFileW(wide_aside) == 0) {
        set_errno_from_last_error();
        replacement.failed_step = Replacement::Step::removing_aside;
        replacement.error = errno;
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

LeagueOpening open_league_for_reading(const char* name, std::FILE** stream)
{
    *stream = nullptr;
    wchar_t wide_name[WIDE_NAME_SIZE];
    if (!widen(name, wide_name)) {
        return LeagueOpening::failed;
    }
    const DWORD attributes = GetFileAttributesW(wide_name);
    if (names_a_device(wide_name) ||
        (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
        return LeagueOpening::not_a_regular_file;
    }
    HANDLE lock = open_shared(wide_name, FILE_ATTRIBUTE_NORMAL);
    if (lock == INVALID_HANDLE_VALUE) {
        return LeagueOpening::failed;
    }
    // A device name (NUL, CON, COM1, with any extension) opens a device, not
    // a file on a disk.
    if (GetFileType(lock) != FILE_TYPE_DISK) {
        CloseHandle(lock);
        return LeagueOpening::not_a_regular_file;
    }
    OVERLAPPED place{};
    place.Offset = LOCK_OFFSET_LOW;
    place.OffsetHigh = LOCK_OFFSET_HIGH;
    if (LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place) == 0) {
        const bool held_elsewhere = GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING;
        CloseHandle(lock);
        if (held_elsewhere) {
            return LeagueOpening::in_use;
        }
        errno = EIO;
        return LeagueOpening::failed;
    }
    league_lock = lock;
    HANDLE reading = open_shared(wide_name, FILE_ATTRIBUTE_NORMAL);
    if (reading == INVALID_HANDLE_VALUE) {
        return LeagueOpening::failed;
    }
    *stream = stream_for_reading(reading);
    return *stream != nullptr ? LeagueOpening::opened : LeagueOpening::failed;
}

std::FILE* open_lone_regular_file(const char* name)
{
    wchar_t wide_name[WIDE_NAME_SIZE];
    if (!widen(name, wide_name)) {
        return nullptr;
    }
    // A reparse point (a symbolic link, a junction) is opened as itself.
    HANDLE handle = open_shared(wide_name, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) {
        if (errno == ENOENT) {
            errno = 0;
        }
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION facts{};
    if (GetFileInformationByHandle(handle, &facts) == 0) {
        set_errno_from_last_error();
        CloseHandle(handle);
        return nullptr;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        (facts.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        facts.nNumberOfLinks != 1 || !reached_as_named(handle, wide_name)) {
        CloseHandle(handle);
        errno = 0;
        return nullptr;
    }
    return stream_for_reading(handle);
}

bool file_exists(const char* name)
{
    wchar_t wide_name[WIDE_NAME_SIZE];
    return widen(name, wide_name) && GetFileAttributesW(wide_name) != INVALID_FILE_ATTRIBUTES;
}

bool remove_file(const char* name)
{
    wchar_t wide_name[WIDE_NAME_SIZE];
    return widen(name, wide_name) && _wremove(wide_name) == 0;
}

bool name_new_file(char* name, std::size_t size, const char* backup_file, int attempt)
{
    const int length = attempt == 0 ? std::snprintf(name, size, "%s.new", backup_file)
                                    : std::snprintf(name, size, "%s.new%d", backup_file, attempt);
    return length > 0 && static_cast<std::size_t>(length) < size;
}

std::FILE* create_new_file(const char* name, std::FILE* like)
{
    // Windows has no permission bits to pass on: the new file is readable and
    // writable, so that it is never read-only like its league may be and can
    // be replaced by the next run.
    static_cast<void>(like);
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
    // The file was made by this call, so a stream that cannot be had for it
    // takes it away again.
    std::FILE* stream = _fdopen(descriptor, "wb");
    if (stream == nullptr) {
        static_cast<void>(_close(descriptor));
        static_cast<void>(_wremove(wide_name));
    }
    return stream;
}

SystemCopy copy_by_system(std::FILE* source, std::FILE* target)
{
    static_cast<void>(source);
    static_cast<void>(target);
    return SystemCopy::not_offered;
}

bool copy_modification_time(std::FILE* source, std::FILE* target)
{
    const auto from = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(source)));
    const auto to = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(target)));
    FILETIME modified{};
    if (from == INVALID_HANDLE_VALUE || to == INVALID_HANDLE_VALUE ||
        GetFileTime(from, nullptr, nullptr, &modified) == 0 || SetFileTime(to, nullptr, nullptr, &modified) == 0) {
        errno = EIO;
        return false;
    }
    return true;
}

bool seek_to(std::FILE* stream, std::int64_t position)
{
    return _fseeki64(stream, position, SEEK_SET) == 0;
}

std::int64_t length_of(std::FILE* stream)
{
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    LARGE_INTEGER size{};
    if (file == INVALID_HANDLE_VALUE || GetFileSizeEx(file, &size) == 0) {
        errno = EIO;
        return -1;
    }
    return size.QuadPart;
}

bool sync_file(std::FILE* stream)
{
    if (std::fflush(stream) != 0) {
        return false;
    }
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (file == INVALID_HANDLE_VALUE || FlushFileBuffers(file) == 0) {
        set_errno_from_last_error();
        return false;
    }
    return true;
}

bool replace_file(const char* from, const char* to, Replacement& replacement)
{
    replacement = {};
    std::snprintf(replacement.old_name, sizeof replacement.old_name, "%s", to);
    wchar_t wide_from[WIDE_NAME_SIZE];
    wchar_t wide_to[WIDE_NAME_SIZE];
    if (!widen(from, wide_from) || !widen(to, wide_to)) {
        return false;
    }
    if (MoveFileExW(wide_from, wide_to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
        return true;
    }
    const bool refused = GetLastError() == ERROR_ACCESS_DENIED;
    set_errno_from_last_error();
    if (refused && is_second_name_of_locked_league(wide_to)) {
        return replace_second_name_of_league(wide_from, wide_to, to, replacement);
    }
    return false;
}

bool name_set_aside_file(char* name, std::size_t size, const char* backup_file, int attempt)
{
    const int length = attempt == 0 ? std::snprintf(name, size, "%s.old", backup_file)
                                    : std::snprintf(name, size, "%s.old%d", backup_file, attempt);
    return length > 0 && static_cast<std::size_t>(length) < size;
}

bool identify_file(std::FILE* stream, FileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION facts{};
    if (GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &facts) == 0) {
        set_errno_from_last_error();
        return false;
    }
    identity = {facts.dwVolumeSerialNumber,
                static_cast<std::uint64_t>(facts.nFileIndexHigh) << 32 | facts.nFileIndexLow};
    return true;
}

bool is_link_to_own_backup(const char* league, const char* backup)
{
    wchar_t wide_league[WIDE_NAME_SIZE];
    wchar_t wide_backup[WIDE_NAME_SIZE];
    NamedFile league_file{};
    NamedFile league_entry{};
    NamedFile backup_entry{};
    if (!widen(league, wide_league) || !widen(backup, wide_backup) || !look_up(wide_league, 0, league_file) ||
        !look_up(wide_league, FILE_FLAG_OPEN_REPARSE_POINT, league_entry) ||
        !look_up(wide_backup, FILE_FLAG_OPEN_REPARSE_POINT, backup_entry)) {
        return false;
    }
    const bool backup_is_plain_file =
        backup_entry.on_disk && backup_entry.reached_as_named &&
        (backup_entry.facts.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    if (!backup_is_plain_file || !same_file(league_file.facts, backup_entry.facts)) {
        return false;
    }
    if ((league_entry.facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        !same_file(league_entry.facts, backup_entry.facts)) {
        return true;
    }
    // Both names lead to one file, and no reparse point shows the way: a
    // file of two names or more is a hard link, whose league keeps its own
    // entry when the backup is replaced; a file of one name, which the
    // backup's name reaches as itself, is reached from the league's name
    // through a link the system does not show (under Wine, the host's).
    return backup_entry.facts.nNumberOfLinks == 1;
}

bool sync_folder_of(const char* path)
{
    // MOVEFILE_WRITE_THROUGH has already waited for the folder's change, and a
    // folder cannot be flushed on its own on Windows.
    static_cast<void>(path);
    return true;
}

void explain_unwritable_file(char* note, std::size_t size, const char* name)
{
    // The system's error says all there is.
    static_cast<void>(name);
    if (size > 0) {
        note[0] = '\0';
    }
}

void format_copy_command(char* command, std::size_t size, const char* from, const char* to)
{
    // No Windows file name can hold a double quote, so the quotes alone keep
    // blanks and the shell's other signs in a name apart from the command.
    std::snprintf(command, size, "copy /Y \"%s\" \"%s\"", from, to);
}

void format_restore_command(char* command, std::size_t size, const char* argument)
{
    std::snprintf(command, size, "krestix.exe --restore \"%s\"", argument);
}
