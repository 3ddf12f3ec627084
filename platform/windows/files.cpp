// File services for Windows: names turned from UTF-8 into UTF-16 for the
// system's wide functions, opens that share the file with every other program
// and never wait, an exclusive create, FlushFileBuffers, a read-back checked
// against a read past the system's cache, MoveFileEx, which replaces a name
// in one step and returns only once the change is on disk, and a hard link,
// which takes a name only where none stands.
#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// Closes handle, through which nothing was written: it only read a file or
// looked at one, or was given up before its first write. Its close can lose
// no data, and what the caller learnt through it stands, so a failed close
// is left unreported.
void close_unwritten_handle(HANDLE handle)
{
    static_cast<void>(CloseHandle(handle));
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

// The errno of a file that another program holds open without sharing it, or
// has locked a part of: the C library has no such value, and its text for
// EBUSY is none that describe_error gives.
constexpr int IN_USE_BY_ANOTHER_PROGRAM = EBUSY;

// Sets errno from the system's last error for the failures krestix reports,
// and _doserrno to that error, as the C library does for its own calls.
void set_errno_from_last_error()
{
    const DWORD error = GetLastError();
    _doserrno = error;
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
        errno = EACCES;
        break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        errno = IN_USE_BY_ANOTHER_PROGRAM;
        break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        errno = EEXIST;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    default:
        errno = EIO;
        break;
    }
}

// Every other program may read, write, rename and remove a file that krestix
// has open, so that krestix never keeps anyone from their own file, and one
// krestix --check never stops a run.
constexpr DWORD SHARED_WITH_EVERYONE = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Returns a stream in mode ("rb" or "r+b") on handle, which it then owns, or
// nullptr with the handle closed.
std::FILE* stream_for(HANDLE handle, const char* mode)
{
    const bool update = mode[0] == 'r' && mode[1] == '+';
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), (update ? 0 : _O_RDONLY) | _O_BINARY);
    if (descriptor < 0) {
        close_unwritten_handle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, update ? "r+b" : "rb");
    if (stream == nullptr) {
        static_cast<void>(_close(descriptor));
    }
    return stream;
}

std::FILE* stream_for_reading(HANDLE handle)
{
    return stream_for(handle, "rb");
}

// Opens the existing file wide_name for reading, sharing it with every other
// user of it, with flags for CreateFileW. Returns INVALID_HANDLE_VALUE, with
// errno set, on failure.
HANDLE open_shared(const wchar_t* wide_name, DWORD flags)
{
    HANDLE handle = CreateFileW(wide_name, GENERIC_READ, SHARED_WITH_EVERYONE, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
    }
    return handle;
}

// True when attributes, as GetFileAttributesW gives them, are a folder's.
bool are_folder_attributes(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Opens the existing regular file wide_name on a disk with access, shared
// with every other program, without waiting: a device name (CON, COM1, with
// any extension), which could wait for its input, is never opened, and a
// pipe, or anything else that is not a file on a disk, is closed again at
// once. Returns INVALID_HANDLE_VALUE with errno 0 for anything but a regular
// file, and with errno set when wide_name cannot be opened.
HANDLE open_regular_file(const wchar_t* wide_name, DWORD access)
{
    if (names_a_device(wide_name)) {
        errno = 0;
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle =
        CreateFileW(wide_name, access, SHARED_WITH_EVERYONE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A folder opens only with backup semantics: its refusal is no error.
        const bool refused = GetLastError() == ERROR_ACCESS_DENIED;
        set_errno_from_last_error();
        if (refused && are_folder_attributes(GetFileAttributesW(wide_name))) {
            errno = 0;
        }
        return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION facts{};
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        (GetFileInformationByHandle(handle, &facts) != 0 && (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
        close_unwritten_handle(handle);
        errno = 0;
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

// The read-back compares the file, block by block, as the system's cache
// gives it and as the device holds it. A read past the cache
// (FILE_FLAG_NO_BUFFERING) must start at a multiple of the device's sector
// size, for a multiple of it, into memory aligned to it: the buffer is
// aligned to a page, as VirtualAlloc's memory is, which Windows documents as
// enough for every device, and each block is 64 KiB long at a multiple of
// 64 KiB, a multiple of every sector size, but the last, which ends the file.
constexpr DWORD DEVICE_BLOCK_SIZE = 65536;
alignas(4096) char device_block[DEVICE_BLOCK_SIZE];
char cached_block[DEVICE_BLOCK_SIZE];

// True when the file system refuses a read past its cache, or the read's
// alignment, with error: it then has no such reads to offer.
bool refuses_reads_past_cache(DWORD error)
{
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

// True when the file open as cached reads, from its start to its end, as a
// second handle on it that reads past the system's cache reads it from the
// device, so that what the caller then reads through cached is what the
// device holds; cached is left at the file's start. Where the file system
// offers no such reads, cached alone is read. Returns false, with errno EIO
// when the two differ, and with errno set when either cannot be read.
bool reads_as_the_device_holds(HANDLE cached)
{
    HANDLE device = ReOpenFile(cached, GENERIC_READ, SHARED_WITH_EVERYONE, FILE_FLAG_NO_BUFFERING);
    if (device == INVALID_HANDLE_VALUE) {
        if (refuses_reads_past_cache(GetLastError())) {
            return true;
        }
        set_errno_from_last_error();
        return false;
    }
    bool same = true;
    for (;;) {
        DWORD from_device = 0;
        DWORD from_cache = 0;
        if (ReadFile(device, device_block, DEVICE_BLOCK_SIZE, &from_device, nullptr) == 0) {
            same = refuses_reads_past_cache(GetLastError());
            if (!same) {
                set_errno_from_last_error();
            }
            break;
        }
        if (ReadFile(cached, cached_block, DEVICE_BLOCK_SIZE, &from_cache, nullptr) == 0) {
            set_errno_from_last_error();
            same = false;
            break;
        }
        if (from_cache != from_device || std::memcmp(device_block, cached_block, from_device) != 0) {
            errno = EIO;
            same = false;
            break;
        }
        if (from_device < DEVICE_BLOCK_SIZE) {
            break;
        }
    }
    const int error = errno;
    close_unwritten_handle(device);
    LARGE_INTEGER start{};
    if (SetFilePointerEx(cached, start, nullptr, FILE_BEGIN) == 0) {
        set_errno_from_last_error();
        return false;
    }
    errno = error;
    return same;
}

// What stands at a name, opened for its attributes alone, which needs no
// share of a file that another program holds.
struct Standing {
    DWORD type;
    DWORD attributes;
};

// Looks at wide_name with flags for CreateFileW, as itself
// (FILE_FLAG_OPEN_REPARSE_POINT) or where it leads. Returns false when it
// cannot be opened.
bool look_at(const wchar_t* wide_name, DWORD flags, Standing& standing)
{
    HANDLE handle = CreateFileW(wide_name, FILE_READ_ATTRIBUTES, SHARED_WITH_EVERYONE, nullptr, OPEN_EXISTING,
                                flags | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION facts{};
    standing.type = GetFileType(handle);
    standing.attributes = GetFileInformationByHandle(handle, &facts) != 0 ? facts.dwFileAttributes : 0;
    close_unwritten_handle(handle);
    return true;
}

// Room for the longest path the system holds for an open file, in UTF-16
// units with the terminator.
constexpr DWORD FINAL_PATH_SIZE = 32768;
wchar_t final_path[FINAL_PATH_SIZE];

// How the name that the system holds for an open file, in its folder, stands
// to the last part of the name it was opened by.
enum class NameHeld {
    as_asked,        // the very name, case and all
    in_another_case, // the same letters, some in the other case
    other,           // another name: a link that the handle does not show led to it, or the system cannot tell
};

// The name that the system holds for a file, within its folder, with the
// terminator, as held_name last found it.
struct HeldName {
    NameHeld standing;
    wchar_t name[WIDE_NAME_SIZE];
};

// Finds how the name that the system holds for the file open as handle stands
// to the last part of wide_name: a name of other letters where wide_name led
// to a file of another name, through a link that the handle does not show
// (Wine follows the host's symbolic links as if they were the files they lead
// to); the same letters in another case where the system looked the name up
// in any case and found the file under its own (Windows, and Wine in the
// host's folders, which tell names apart by case).
HeldName held_name(HANDLE handle, const wchar_t* wide_name)
{
    HeldName held{NameHeld::other, {}};
    const DWORD length =
        GetFinalPathNameByHandleW(handle, final_path, FINAL_PATH_SIZE, FILE_NAME_NORMALIZED | VOLUME_NAME_NONE);
    const wchar_t* asked = last_part(wide_name);
    const wchar_t* found = last_part(final_path);
    if (length == 0 || length >= FINAL_PATH_SIZE || wcslen(found) >= WIDE_NAME_SIZE ||
        CompareStringOrdinal(found, -1, asked, -1, TRUE) != CSTR_EQUAL) {
        return held;
    }
    wcscpy(held.name, found);
    held.standing = wcscmp(found, asked) == 0 ? NameHeld::as_asked : NameHeld::in_another_case;
    return held;
}

// The league's name, within its folder, as open_league_for_reading was last
// asked for it and as the system holds it, where the two are the same but for
// case; known is false before that, and where the name led elsewhere.
struct LeagueNames {
    bool known;
    wchar_t asked[WIDE_NAME_SIZE];
    wchar_t held[WIDE_NAME_SIZE];
};
LeagueNames league_names{};

// What describe_error says of OTHER_LEAGUES_FILE: the file found and the
// league, as the refusal last named them.
Message other_leagues_file_words;

// Keeps the names of the league just opened as wide_name through handle.
void note_league_names(HANDLE handle, const wchar_t* wide_name)
{
    const HeldName held = held_name(handle, wide_name);
    league_names.known = held.standing != NameHeld::other;
    if (league_names.known) {
        wcscpy(league_names.asked, last_part(wide_name));
        wcscpy(league_names.held, held.name);
    }
}

// True when held, the name that the system holds for a file asked for as
// asked (the same letters in another case), is not in the case that the
// league's own name shows: the letters the two names share as asked (the
// league's name before its extension) must be held as the league's are, and
// the rest as asked, or in any case where the league's extension was held in
// another case too. The system then looked up in any case a name that is
// another file's where case tells names apart: G.BAK for g.bak, the backup of
// G.LGE beside g.lge, or g.BAK for g.BAK asked beside a league found as G.LGE.
// Where no league has been opened (a league made again), the backup's name
// was the user's to give, in any case.
bool is_cased_unlike_league(const wchar_t* asked, const wchar_t* held)
{
    if (!league_names.known) {
        return false;
    }
    std::size_t shared = 0;
    while (league_names.asked[shared] != L'\0' && league_names.asked[shared] == asked[shared]) {
        ++shared;
    }
    const bool extension_recased = wcscmp(league_names.asked + shared, league_names.held + shared) != 0;
    for (std::size_t index = 0; asked[index] != L'\0'; ++index) {
        const bool as_league =
            index < shared ? held[index] == league_names.held[index] : held[index] == asked[index] || extension_recased;
        if (!as_league) {
            return true;
        }
    }
    return false;
}

// Writes into text, of size bytes, the UTF-8 form of wide.
void narrow(const wchar_t* wide, char* text, int size)
{
    if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, size, nullptr, nullptr) == 0) {
        text[0] = '\0';
    }
}

// True where a folder may hold two names that differ in case alone, which
// Windows looks up in any case all the same: under Wine, whose drives are the
// host's folders. A Windows folder either takes names in any case (a name in
// another case is the same file's) or, set to tell them apart, looks them up
// in their own case alone.
bool folders_tell_case_apart()
{
    static const bool under_wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return under_wine;
}

// True, with errno OTHER_LEAGUES_FILE and the words that describe_error gives
// for it, when held is the name of another league's file in the league's
// folder, by is_cased_unlike_league, that wide_name reached.
bool is_other_leagues_file(const HeldName& held, const wchar_t* wide_name)
{
    if (held.standing != NameHeld::in_another_case || !folders_tell_case_apart() ||
        !is_cased_unlike_league(last_part(wide_name), held.name)) {
        return false;
    }
    char found[WIDE_NAME_SIZE * 3];
    char league[WIDE_NAME_SIZE * 3];
    narrow(held.name, found, sizeof found);
    narrow(league_names.held, league, sizeof league);
    other_leagues_file_words =
        message_of("that name reaches ", found, ", whose case differs from that of the league's name ", league,
                   ": it is the file of another league, which krestix leaves as it is");
    errno = OTHER_LEAGUES_FILE;
    return true;
}

// What a look-up of a name found.
struct NamedFile {
    BY_HANDLE_FILE_INFORMATION facts;
    bool on_disk;
    bool reached_as_named;
    HeldName held;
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
    found.held = held_name(handle, wide_name);
    found.reached_as_named = found.held.standing != NameHeld::other;
    close_unwritten_handle(handle);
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

// Why the system refused to replace a plain file.
enum class Holding {
    other,   // not for being open, or it is no plain file of its own
    movable, // it is open, and every holder lets it be renamed
    fixed,   // a holder keeps it from being renamed
};

// Why the system refused to replace wide_name, a plain writable file that its
// name reaches as itself: a file open, by this run or by another program (a
// krestix --check reading the backup, the game, a virus scanner), cannot be
// replaced while an open for renaming it still succeeds, unless a holder
// shares no such right. A read-only file, a folder and any kind of link are
// other: their replacement fails as it always does.
Holding holding_of(const wchar_t* wide_name)
{
    NamedFile found{};
    if (!look_up(wide_name, FILE_FLAG_OPEN_REPARSE_POINT, found) || !found.on_disk || !found.reached_as_named ||
        (found.facts.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY)) != 0) {
        return Holding::other;
    }
    HANDLE movable = CreateFileW(wide_name, DELETE, SHARED_WITH_EVERYONE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (movable == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_SHARING_VIOLATION ? Holding::fixed : Holding::other;
    }
    close_unwritten_handle(movable);
    return Holding::movable;
}

// Puts wide_from in the place of to (wide_to), a plain file that is held open
// (by another program, or a hard link to the league this run holds), which
// the system will not replace while it is open (Wine, and Windows on a file
// open by anyone) but lets be renamed: to is renamed aside, from takes its
// name, and the aside name is removed, as replace_file does it on DOS; the
// system removes the file once its last holder closes it. A link that Wine
// does not show is never renamed or removed this way, since Wine would rename
// or remove the file it leads to.
bool replace_held_file(const wchar_t* wide_from, const wchar_t* wide_to, const char* to, Replacement& replacement)
{
    char aside[WIDE_NAME_SIZE * 3];
    wchar_t wide_aside[WIDE_NAME_SIZE];
    bool moved = false;
    for (int attempt = 0; attempt < NAMES_BESIDE_A_FILE && !moved; ++attempt) {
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

// True when CreateHardLinkW failed with error because the file system makes
// no second names: FAT and exFAT (ERROR_INVALID_FUNCTION), a share or a
// driver that does not offer them, and under Wine a host file system that
// refuses link(2) (EPERM, which Wine gives as ERROR_ACCESS_DENIED; a folder
// that is really closed to krestix refuses the move just the same).
bool has_no_hard_links(DWORD error)
{
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_PARAMETER ||
           error == ERROR_ACCESS_DENIED;
}

// What stands at wide_name (the UTF-16 form of name), as kind_of_file_at says it.
const char* kind_of_entry(const wchar_t* wide_name, const char* name)
{
    Standing entry{};
    Standing target{};
    if (names_a_device(wide_name)) {
        return "a device";
    }
    if (!look_at(wide_name, FILE_FLAG_OPEN_REPARSE_POINT, entry)) {
        return file_exists(name) ? "a file" : nullptr;
    }
    if (!look_at(wide_name, 0, target)) {
        return (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? "a symbolic link that leads nowhere" : "a file";
    }
    if ((target.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "a folder";
    }
    if (target.type == FILE_TYPE_CHAR) {
        return "a device";
    }
    // Wine shows the host's FIFOs as pipes.
    return target.type == FILE_TYPE_PIPE ? "a FIFO" : "a file";
}

} // namespace

std::FILE* open_file(const char* name, const char* mode)
{
    wchar_t wide_name[WIDE_NAME_SIZE];
    if (!widen(name, wide_name)) {
        return nullptr;
    }
    const bool update = mode[0] == 'r' && mode[1] == '+';
    HANDLE handle = open_regular_file(wide_name, update ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ);
    return handle != INVALID_HANDLE_VALUE ? stream_for(handle, mode) : nullptr;
}

std::FILE* open_file_for_read_back(const char* name, std::int64_t span)
{
    // The whole file is read past the cache, whatever the span.
    static_cast<void>(span);
    wchar_t wide_name[WIDE_NAME_SIZE];
    if (!widen(name, wide_name)) {
        return nullptr;
    }
    HANDLE handle = open_regular_file(wide_name, GENERIC_READ);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    if (!reads_as_the_device_holds(handle)) {
        const int error = errno;
        close_unwritten_handle(handle);
        errno = error;
        return nullptr;
    }
    return stream_for_reading(handle);
}

LeagueOpening open_league_for_reading(const char* name, std::FILE** stream, LeagueLock lock)
{
    *stream = nullptr;
    wchar_t wide_name[WIDE_NAME_SIZE];
    if (!widen(name, wide_name)) {
        return LeagueOpening::failed;
    }
    league_names.known = false;
    HANDLE first = open_regular_file(wide_name, GENERIC_READ);
    if (first == INVALID_HANDLE_VALUE) {
        return errno == 0 ? LeagueOpening::not_a_regular_file : LeagueOpening::failed;
    }
    note_league_names(first, wide_name);
    if (lock == LeagueLock::take) {
        OVERLAPPED place{};
        place.Offset = LOCK_OFFSET_LOW;
        place.OffsetHigh = LOCK_OFFSET_HIGH;
        if (LockFileEx(first, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place) == 0) {
            const bool held_elsewhere = GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING;
            close_unwritten_handle(first);
            if (held_elsewhere) {
                return LeagueOpening::in_use;
            }
            errno = EIO;
            return LeagueOpening::failed;
        }
        // The handle that holds the lock stays open; the stream reads
        // through a second one.
        league_lock = first;
        first = open_shared(wide_name, FILE_ATTRIBUTE_NORMAL);
        if (first == INVALID_HANDLE_VALUE) {
            return LeagueOpening::failed;
        }
    }
    *stream = stream_for_reading(first);
    return *stream != nullptr ? LeagueOpening::opened : LeagueOpening::failed;
}

const char* kind_of_file_at(const char* name)
{
    // The caller's errno still describes the failure that made it ask.
    const int error = errno;
    const unsigned long system_error = _doserrno;
    wchar_t wide_name[WIDE_NAME_SIZE];
    const char* kind = widen(name, wide_name) ? kind_of_entry(wide_name, name) : nullptr;
    errno = error;
    _doserrno = system_error;
    return kind;
}

bool folder_takes_new_files(const char* path)
{
    // A folder's rights on Windows are its access lists, which only a create
    // tells for sure.
    static_cast<void>(path);
    return true;
}

LeagueOpening lock_new_file(const char* name, std::FILE* stream)
{
    // A lock lasts while its handle is open, and a file open without
    // FILE_SHARE_DELETE cannot be renamed: the lock is taken through a handle
    // of its own that shares everything, kept open until the process ends,
    // and only once it is known to be on the very file that stream writes.
    wchar_t wide_name[WIDE_NAME_SIZE];
    if (!widen(name, wide_name)) {
        return LeagueOpening::failed;
    }
    const auto written = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    HANDLE handle = open_shared(wide_name, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) {
        return LeagueOpening::failed;
    }
    BY_HANDLE_FILE_INFORMATION made{};
    BY_HANDLE_FILE_INFORMATION opened{};
    if (written == INVALID_HANDLE_VALUE || GetFileInformationByHandle(written, &made) == 0 ||
        GetFileInformationByHandle(handle, &opened) == 0 || !same_file(made, opened)) {
        close_unwritten_handle(handle);
        errno = EIO;
        return LeagueOpening::failed;
    }
    OVERLAPPED place{};
    place.Offset = LOCK_OFFSET_LOW;
    place.OffsetHigh = LOCK_OFFSET_HIGH;
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place) == 0) {
        const bool held_elsewhere = GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING;
        close_unwritten_handle(handle);
        errno = EIO;
        return held_elsewhere ? LeagueOpening::in_use : LeagueOpening::failed;
    }
    return LeagueOpening::opened;
}

bool move_to_free_name(const char* from, const char* to)
{
    wchar_t wide_from[WIDE_NAME_SIZE];
    wchar_t wide_to[WIDE_NAME_SIZE];
    if (!widen(from, wide_from) || !widen(to, wide_to)) {
        return false;
    }
    // A second name, which the system makes only where none stands, in the
    // same step as it looks (under Wine, the host's link, where a move
    // without MOVEFILE_REPLACE_EXISTING looks first and renames after), then
    // the first name removed. The file is then flushed through a handle of
    // its own, which on NTFS commits the log that holds the folder's change
    // with the file's own.
    HANDLE copy = CreateFileW(wide_from, GENERIC_READ | GENERIC_WRITE, SHARED_WITH_EVERYONE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (copy == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return false;
    }
    if (CreateHardLinkW(wide_to, wide_from, nullptr) != 0) {
        // The file is in place at to by now; a first name that stays behind
        // is a second name of it, which the next run's look at leftovers
        // names.
        static_cast<void>(DeleteFileW(wide_from));
        const bool flushed = FlushFileBuffers(copy) != 0;
        if (!flushed) {
            set_errno_from_last_error();
        }
        close_unwritten_handle(copy);
        return flushed;
    }
    const bool without_links = has_no_hard_links(GetLastError());
    set_errno_from_last_error();
    close_unwritten_handle(copy);
    // Where the file system has no hard links (FAT, exFAT), the move
    // without MOVEFILE_REPLACE_EXISTING refuses a taken name in one step on
    // Windows.
    if (!without_links) {
        return false;
    }
    if (MoveFileExW(wide_from, wide_to, MOVEFILE_WRITE_THROUGH) != 0) {
        return true;
    }
    set_errno_from_last_error();
    return false;
}

std::FILE* open_lone_regular_file(const char* name)
{
    wchar_t wide_name[WIDE_NAME_SIZE];
    if (!widen(name, wide_name)) {
        return nullptr;
    }
    if (names_a_device(wide_name)) {
        errno = 0;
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
        close_unwritten_handle(handle);
        return nullptr;
    }
    const HeldName held = held_name(handle, wide_name);
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        (facts.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        facts.nNumberOfLinks != 1 || held.standing == NameHeld::other) {
        close_unwritten_handle(handle);
        errno = 0;
        return nullptr;
    }
    if (is_other_leagues_file(held, wide_name)) {
        close_unwritten_handle(handle);
        errno = OTHER_LEAGUES_FILE;
        return nullptr;
    }
    return stream_for_reading(handle);
}

bool file_exists(const char* name)
{
    wchar_t wide_name[WIDE_NAME_SIZE];
    if (!widen(name, wide_name)) {
        return false;
    }
    // Wine gives no attributes for the host's FIFOs and devices, which it
    // can still open.
    Standing standing{};
    return GetFileAttributesW(wide_name) != INVALID_FILE_ATTRIBUTES ||
           look_at(wide_name, FILE_FLAG_OPEN_REPARSE_POINT, standing);
}

bool remove_file(const char* name)
{
    wchar_t wide_name[WIDE_NAME_SIZE];
    if (!widen(name, wide_name)) {
        return false;
    }
    if (DeleteFileW(wide_name) == 0) {
        set_errno_from_last_error();
        return false;
    }
    return true;
}

std::FILE* create_new_file(const char* name, std::FILE* like, bool& made)
{
    made = false;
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
    made = true;
    std::FILE* stream = _fdopen(descriptor, "wb");
    if (stream == nullptr) {
        // Nothing was written to the file.
        const int error = errno;
        static_cast<void>(_close(descriptor));
        errno = error;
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
    // The system would replace a file that to reaches in any case.
    NamedFile standing{};
    if (look_up(wide_to, FILE_FLAG_OPEN_REPARSE_POINT, standing) && is_other_leagues_file(standing.held, wide_to)) {
        return false;
    }
    if (MoveFileExW(wide_from, wide_to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
        return true;
    }
    const bool refused = GetLastError() == ERROR_ACCESS_DENIED;
    set_errno_from_last_error();
    if (!refused) {
        return false;
    }
    if (is_second_name_of_locked_league(wide_to)) {
        return replace_held_file(wide_from, wide_to, to, replacement);
    }
    switch (holding_of(wide_to)) {
    case Holding::movable:
        return replace_held_file(wide_from, wide_to, to, replacement);
    case Holding::fixed:
        errno = IN_USE_BY_ANOTHER_PROGRAM;
        return false;
    case Holding::other:
        break;
    }
    errno = EACCES;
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

const char* describe_error(int error)
{
    // The C library's own calls set errno EACCES for a file that another
    // program holds, and _doserrno to the system's error.
    if (error == IN_USE_BY_ANOTHER_PROGRAM ||
        (error == EACCES && (_doserrno == ERROR_SHARING_VIOLATION || _doserrno == ERROR_LOCK_VIOLATION))) {
        return "the file is in use by another program";
    }
    if (error == OTHER_LEAGUES_FILE) {
        return other_leagues_file_words.text;
    }
    return std::strerror(error);
}

void explain_unwritable_file(Message& note, const char* name)
{
    // The system's error says all there is.
    static_cast<void>(note);
    static_cast<void>(name);
}

void format_copy_command(Message& command, const char* from, const char* to)
{
    // No Windows file name can hold a double quote, so the quotes alone keep
    // blanks and the shell's other signs in a name apart from the command.
    append_all(command, "copy /Y \"", from, "\" \"", to, "\"");
}

void format_restore_command(Message& command, const char* option, const char* argument)
{
    append_all(command, "krestix.exe ", option, " \"", argument, "\"");
}
