// File services for DOS, on the interrupt 21h functions themselves: open
// (3Dh), create new (5Bh), commit (68h), attributes (4300h), delete (41h) and
// rename (56h), the region lock of SHARE (5Ch), and the device information of
// IOCTL (4400h). DOS takes 8.3 names alone and quietly cuts a longer one
// short, which could name another file; so every name is checked first, and
// the new file that the backup is made in, and the old backup while it is
// replaced, get 8.3 names of their own beside the backup.
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dos/dos.h"

namespace {

// Room for any name that krestix builds, with its terminator.
constexpr std::size_t DOS_NAME_SIZE = 128;

// Function 3Dh's access and sharing bits: reading, or reading and writing,
// with the file shared with every other program (SHARE's "deny none").
constexpr std::uint8_t READ_SHARED = 0x40;
constexpr std::uint8_t UPDATE_SHARED = 0x42;

// The IOCTL device information bit that marks a character device.
constexpr std::uint16_t IS_DEVICE = 0x80;

// The attribute bits (function 4300h) of a read-only file and of a folder.
constexpr std::uint16_t READ_ONLY_ATTRIBUTE = 0x01;
constexpr std::uint16_t FOLDER_ATTRIBUTE = 0x10;

// The byte that runs of krestix lock to hold a league, at the last 32-bit
// position: a lock there keeps a second run out without keeping anyone from
// the league's own bytes.
constexpr std::uint16_t LOCK_OFFSET_HIGH = 0xFFFF;
constexpr std::uint16_t LOCK_OFFSET_LOW = 0xFFFE;

// The handle that holds the league's lock, open until the program ends.
std::uint16_t league_lock_handle = 0;

// Which file each DOS handle was opened on. DOS keeps no file numbers and
// FAT has no links, so a file's full name is its identity: the drive, and a
// 32-bit FNV-1a hash of the name that function 60h gives (two names of one
// run that share it are one in four billion).
constexpr std::uint16_t MOST_HANDLES = 20;
std::uint8_t handle_drives[MOST_HANDLES];
std::uint32_t handle_name_hashes[MOST_HANDLES];

// True for a character that a DOS name may hold besides the dot: no blank, no
// control character, none of the characters DOS gives a meaning of its own.
bool allowed_in_name(char character)
{
    if (static_cast<unsigned char>(character) <= ' ') {
        return false;
    }
    for (const char* forbidden = "\"*+,./:;<=>?[\\]|"; *forbidden != '\0'; ++forbidden) {
        if (character == *forbidden) {
            return false;
        }
    }
    return true;
}

// True when the length characters of part are one part of a DOS path: "." or
// "..", or a name of 1 to 8 characters with an extension of 1 to 3 after a dot.
bool is_dos_part(const char* part, std::size_t length)
{
    if ((length == 1 && part[0] == '.') || (length == 2 && part[0] == '.' && part[1] == '.')) {
        return true;
    }
    std::size_t stem = 0;
    while (stem < length && part[stem] != '.') {
        if (!allowed_in_name(part[stem])) {
            return false;
        }
        ++stem;
    }
    if (stem == 0 || stem > 8) {
        return false;
    }
    if (stem == length) {
        return true;
    }
    const std::size_t extension = length - stem - 1;
    if (extension == 0 || extension > 3) {
        return false;
    }
    for (std::size_t index = stem + 1; index < length; ++index) {
        if (!allowed_in_name(part[index])) {
            return false;
        }
    }
    return true;
}

// True when path is one that DOS takes as it stands: an optional drive and
// colon, an optional backslash (or slash) for the root, then parts between
// backslashes.
bool is_dos_path(const char* path)
{
    const char* at = path;
    if (((at[0] >= 'A' && at[0] <= 'Z') || (at[0] >= 'a' && at[0] <= 'z')) && at[1] == ':') {
        at += 2;
    }
    if (*at == '\\' || *at == '/') {
        ++at;
    }
    for (;;) {
        const char* part = at;
        while (*at != '\0' && *at != '\\' && *at != '/') {
            ++at;
        }
        if (!is_dos_part(part, static_cast<std::size_t>(at - part))) {
            return false;
        }
        if (*at == '\0') {
            return true;
        }
        ++at;
    }
}

// Writes into dos the name that DOS is given for name, which is name itself.
// Returns false, with errno EINVAL, when the name is not one that DOS takes
// as it stands.
bool dos_form(const char* name, char (&dos)[DOS_NAME_SIZE])
{
    if (std::snprintf(dos, sizeof dos, "%s", name) >= static_cast<int>(sizeof dos) || !is_dos_path(dos)) {
        errno = EINVAL;
        return false;
    }
    return true;
}

// Writes into name, of size bytes, file with the extension of its last part
// (from the part's last dot on) replaced by the three letters of extension
// for attempt 0, and by its first two letters and the digit attempt for
// attempts 1 to 9: GLIXLGE.BAK becomes GLIXLGE.NEW, GLIXLGE.NE1 to .NE9.
// Returns false when attempt is not 0 to 9 or the name does not fit.
bool name_beside(char* name, std::size_t size, const char* file, const char* extension, int attempt)
{
    if (attempt < 0 || attempt >= NAMES_BESIDE_A_FILE) {
        return false;
    }
    constexpr std::size_t NO_DOT = static_cast<std::size_t>(-1);
    std::size_t length = 0;
    std::size_t dot = NO_DOT;
    for (; file[length] != '\0'; ++length) {
        if (file[length] == '\\' || file[length] == '/' || file[length] == ':') {
            dot = NO_DOT;
        } else if (file[length] == '.') {
            dot = length;
        }
    }
    const std::size_t kept = dot == NO_DOT ? length : dot;
    const char last = attempt == 0 ? extension[2] : static_cast<char>('0' + attempt);
    const int written =
        std::snprintf(name, size, "%.*s.%c%c%c", static_cast<int>(kept), file, extension[0], extension[1], last);
    return written > 0 && static_cast<std::size_t>(written) < size;
}

// Closes handle, keeping the errno of the failure that made the caller give
// it up.
void close_keeping_errno(std::uint16_t handle)
{
    const int error = errno;
    DosRegisters registers{0x3E00, handle, 0, 0, 0, 0};
    static_cast<void>(dos_call(registers));
    errno = error;
}

// The last rename that move_to_free_name made: the identity of the name it
// gave the file, and the identity the file had under its old name.
FileIdentity renamed_to{};
FileIdentity renamed_from{};

// The identity of the file at name, in its DOS form: its drive and the hash
// of its full name, or of name itself where DOS gives no full name. The file
// that move_to_free_name renamed keeps the identity it had under its old
// name, as a file keeps its number on systems that have them.
FileIdentity identity_of_name(const char* name)
{
    char full[DOS_NAME_SIZE];
    DosRegisters registers{0x6000, 0, 0, 0, offset_of(name), offset_of(full)};
    const char* known = dos_call(registers) ? full : name;
    std::uint32_t hash = 0x811C9DC5;
    for (const char* at = known; *at != '\0'; ++at) {
        hash = (hash ^ static_cast<unsigned char>(*at)) * 0x01000193;
    }
    const FileIdentity identity{static_cast<unsigned char>(known[0]), hash};
    if (identity == renamed_to) {
        return renamed_from;
    }
    return identity;
}

// Records which file handle is open on: the one at name, in its DOS form.
void record_identity(std::uint16_t handle, const char* name)
{
    if (handle < MOST_HANDLES) {
        const FileIdentity identity = identity_of_name(name);
        handle_drives[handle] = static_cast<std::uint8_t>(identity.volume);
        handle_name_hashes[handle] = static_cast<std::uint32_t>(identity.index);
    }
}

// Opens the existing file name with function 3Dh in mode (its access and
// sharing bits) and puts its handle into handle. Returns false, with errno
// set, on failure.
bool open_handle(const char* name, std::uint8_t mode, std::uint16_t& handle)
{
    char dos[DOS_NAME_SIZE];
    if (!dos_form(name, dos)) {
        return false;
    }
    DosRegisters registers{static_cast<std::uint16_t>(0x3D00 | mode), 0, 0, offset_of(dos), 0, 0};
    if (!dos_call(registers)) {
        return false;
    }
    handle = registers.ax;
    record_identity(handle, dos);
    return true;
}

// Puts into is_device whether handle is open on a character device (CON,
// NUL, a printer) rather than a file on a disk. Returns false, with errno set,
// when IOCTL function 4400h fails.
bool is_device_handle(std::uint16_t handle, bool& is_device)
{
    DosRegisters registers{0x4400, handle, 0, 0, 0, 0};
    if (!dos_call(registers)) {
        return false;
    }
    is_device = (registers.dx & IS_DEVICE) != 0;
    return true;
}

// Puts the attributes of the file or folder name, already in its DOS form,
// into attributes (function 4300h). Returns false, with errno set (ENOENT
// when nothing stands at name), when DOS gives none.
bool attributes_of(const char* name, std::uint16_t& attributes)
{
    DosRegisters registers{0x4300, 0, 0, offset_of(name), 0, 0};
    if (!dos_call(registers)) {
        return false;
    }
    attributes = registers.cx;
    return true;
}

// True when name is a folder, by its attributes. Keeps errno as it was.
bool names_folder(const char* name)
{
    const int error = errno;
    char dos[DOS_NAME_SIZE];
    std::uint16_t attributes = 0;
    const bool folder = dos_form(name, dos) && attributes_of(dos, attributes) && (attributes & FOLDER_ATTRIBUTE) != 0;
    errno = error;
    return folder;
}

// Deletes the file name, in its DOS form (function 41h). Returns false, with
// errno set, on failure.
bool delete_dos_file(const char* name)
{
    DosRegisters registers{0x4100, 0, 0, offset_of(name), 0, 0};
    return dos_call(registers);
}

// Renames the file from to the free name to, both in their DOS form and in
// one folder (function 56h). Returns false, with errno set and from as it
// was, on failure.
bool rename_dos_file(const char* from, const char* to)
{
    DosRegisters registers{0x5600, 0, 0, offset_of(from), 0, offset_of(to)};
    return dos_call(registers);
}

// Has DOS write every buffer that it holds to its disk, the sectors of the
// folders among them (function 0Dh, disk reset), which cannot fail.
void write_dos_buffers()
{
    DosRegisters registers{0x0D00, 0, 0, 0, 0, 0};
    static_cast<void>(dos_call(registers));
}

// Writes into aside the first free name beside backup, a DOS path already in
// its DOS form, that the old backup is moved to while the new one takes its
// name: GLIXLGE.OLD, then GLIXLGE.OL1 to .OL9, as name_set_aside_file gives
// them. Returns false, with errno set, when a name cannot be looked up, and
// with errno EEXIST when all ten are taken.
bool name_aside(const char* backup, char (&aside)[DOS_NAME_SIZE])
{
    for (int attempt = 0; attempt < NAMES_BESIDE_A_FILE; ++attempt) {
        std::uint16_t attributes = 0;
        if (!name_set_aside_file(aside, sizeof aside, backup, attempt)) {
            errno = EINVAL;
            return false;
        }
        if (!attributes_of(aside, attributes)) {
            return errno == ENOENT;
        }
    }
    errno = EEXIST;
    return false;
}

// Returns a stream on handle, or nullptr with handle closed and errno set.
std::FILE* stream_or_close(std::uint16_t handle)
{
    std::FILE* stream = stream_on_handle(handle);
    if (stream == nullptr) {
        close_keeping_errno(handle);
    }
    return stream;
}

// Opens the regular file name for reading and returns its handle in handle.
// Returns opened, not_a_regular_file (with nothing left open) for a folder or
// a device, or failed with errno set.
LeagueOpening open_regular_file(const char* name, std::uint16_t& handle)
{
    if (!open_handle(name, READ_SHARED, handle)) {
        return names_folder(name) ? LeagueOpening::not_a_regular_file : LeagueOpening::failed;
    }
    bool is_device = false;
    if (!is_device_handle(handle, is_device)) {
        close_keeping_errno(handle);
        return LeagueOpening::failed;
    }
    if (is_device) {
        close_keeping_errno(handle);
        return LeagueOpening::not_a_regular_file;
    }
    return LeagueOpening::opened;
}

// Unlocks the league and closes the handle that held it, since DOS leaves
// what becomes of a lock at the end of a program open. Runs just before the
// program returns to DOS.
void release_league_lock()
{
    DosRegisters unlock{0x5C01, league_lock_handle, LOCK_OFFSET_HIGH, LOCK_OFFSET_LOW, 0, 1};
    static_cast<void>(dos_call(unlock));
    close_keeping_errno(league_lock_handle);
}

// Locks the league open as handle against other runs with SHARE's region
// lock (5Ch), on a handle of its own that stays open until the program ends.
// Returns opened once it is held, or without a lock where SHARE is not loaded
// (DOS knows no function 5Ch then); in_use when another run holds it, failed
// with errno set otherwise.
LeagueOpening lock_league(const char* name)
{
    std::uint16_t handle = 0;
    if (!open_handle(name, READ_SHARED, handle)) {
        return LeagueOpening::failed;
    }
    DosRegisters lock{0x5C00, handle, LOCK_OFFSET_HIGH, LOCK_OFFSET_LOW, 0, 1};
    if (dos_call(lock)) {
        league_lock_handle = handle;
        before_exit = release_league_lock;
        return LeagueOpening::opened;
    }
    const int error = errno;
    close_keeping_errno(handle);
    if (error == EINVFUNC) {
        return LeagueOpening::opened;
    }
    if (error == ELOCK || error == ESHARE) {
        return LeagueOpening::in_use;
    }
    return LeagueOpening::failed;
}

} // namespace

std::FILE* open_file(const char* name, const char* mode)
{
    std::uint8_t access = 0;
    if (mode[0] == 'r' && mode[1] == 'b' && mode[2] == '\0') {
        access = READ_SHARED;
    } else if (mode[0] == 'r' && mode[1] == '+' && mode[2] == 'b' && mode[3] == '\0') {
        access = UPDATE_SHARED;
    } else {
        errno = EINVAL;
        return nullptr;
    }
    // DOS itself refuses to write a read-only file, but an emulator's FAT
    // may not: so the attribute is looked at first, as DOS would.
    char dos[DOS_NAME_SIZE];
    std::uint16_t attributes = 0;
    if (access == UPDATE_SHARED && dos_form(name, dos) && attributes_of(dos, attributes) &&
        (attributes & READ_ONLY_ATTRIBUTE) != 0) {
        errno = EACCES;
        return nullptr;
    }
    std::uint16_t handle = 0;
    if (!open_handle(name, access, handle)) {
        return nullptr;
    }
    // A device (CON, with any extension) would wait for its input.
    bool is_device = false;
    if (!is_device_handle(handle, is_device) || is_device) {
        close_keeping_errno(handle);
        if (is_device) {
            errno = 0;
        }
        return nullptr;
    }
    return stream_or_close(handle);
}

std::FILE* open_file_for_read_back(const char* name, std::int64_t span)
{
    // Disk reset empties DOS's buffers, so every read goes to the disk.
    static_cast<void>(span);
    write_dos_buffers();
    return open_file(name, "rb");
}

const char* kind_of_file_at(const char* name)
{
    char dos[DOS_NAME_SIZE];
    std::uint16_t attributes = 0;
    if (!dos_form(name, dos)) {
        return nullptr;
    }
    const bool listed = attributes_of(dos, attributes);
    if (listed && (attributes & FOLDER_ATTRIBUTE) != 0) {
        return "a folder";
    }
    // A device (NUL, CON, under any extension) opens, but need not have
    // attributes.
    std::uint16_t handle = 0;
    bool is_device = false;
    if (open_handle(name, READ_SHARED, handle)) {
        static_cast<void>(is_device_handle(handle, is_device));
        close_keeping_errno(handle);
    }
    if (is_device) {
        return "a device";
    }
    return listed ? "a file" : nullptr;
}

bool folder_takes_new_files(const char*)
{
    // DOS tells a read-only drive only when a file is made there.
    return true;
}

LeagueOpening lock_new_file(const char*, std::FILE*)
{
    // SHARE refuses to rename a file that is held open, and DOS runs one
    // program at a time: the new league is locked by no handle of its own.
    return LeagueOpening::opened;
}

bool move_to_free_name(const char* from, const char* to)
{
    // DOS's rename never replaces a file: a taken name fails it.
    char dos_from[DOS_NAME_SIZE];
    char dos_to[DOS_NAME_SIZE];
    if (!dos_form(from, dos_from) || !dos_form(to, dos_to)) {
        return false;
    }
    const FileIdentity moved = identity_of_name(dos_from);
    const FileIdentity target = identity_of_name(dos_to);
    if (rename_dos_file(dos_from, dos_to)) {
        renamed_to = target;
        renamed_from = moved;
        return true;
    }
    const int error = errno;
    std::uint16_t attributes = 0;
    errno = attributes_of(dos_to, attributes) ? EEXIST : error;
    return false;
}

LeagueOpening open_league_for_reading(const char* name, std::FILE** stream, LeagueLock lock)
{
    *stream = nullptr;
    std::uint16_t handle = 0;
    const LeagueOpening opening = open_regular_file(name, handle);
    if (opening != LeagueOpening::opened || lock == LeagueLock::none) {
        *stream = opening == LeagueOpening::opened ? stream_or_close(handle) : nullptr;
        return opening != LeagueOpening::opened || *stream != nullptr ? opening : LeagueOpening::failed;
    }
    const LeagueOpening locking = lock_league(name);
    if (locking != LeagueOpening::opened) {
        close_keeping_errno(handle);
        return locking;
    }
    *stream = stream_or_close(handle);
    return *stream != nullptr ? LeagueOpening::opened : LeagueOpening::failed;
}

std::FILE* open_lone_regular_file(const char* name)
{
    // DOS has no links: a file on a disk has its one name. Nothing at name, a
    // folder or a device holds no such file.
    std::uint16_t handle = 0;
    switch (open_regular_file(name, handle)) {
    case LeagueOpening::opened:
        return stream_or_close(handle);
    case LeagueOpening::not_a_regular_file:
        errno = 0;
        return nullptr;
    case LeagueOpening::in_use:
    case LeagueOpening::failed:
        break;
    }
    if (errno == ENOENT) {
        errno = 0;
    }
    return nullptr;
}

bool file_exists(const char* name)
{
    char dos[DOS_NAME_SIZE];
    std::uint16_t attributes = 0;
    return dos_form(name, dos) && attributes_of(dos, attributes);
}

bool remove_file(const char* name)
{
    char dos[DOS_NAME_SIZE];
    return dos_form(name, dos) && delete_dos_file(dos);
}

bool name_new_file(char* name, std::size_t size, const char* backup_file, int attempt)
{
    return name_beside(name, size, backup_file, "NEW", attempt);
}

std::FILE* create_new_file(const char* name, std::FILE* like, bool& made)
{
    made = false;
    // DOS has no permission bits to pass on; the new file gets the plain
    // attribute, never read-only, so that the next run can replace it.
    static_cast<void>(like);
    char dos[DOS_NAME_SIZE];
    if (!dos_form(name, dos)) {
        return nullptr;
    }
    DosRegisters registers{0x5B00, 0, 0, offset_of(dos), 0, 0};
    if (!dos_call(registers)) {
        // The new file goes beside a file that was opened, in a folder that is
        // there: "file not found" or "access denied" may then mean a drive
        // that takes no writes, which it does on a CD-ROM drive.
        const char drive = static_cast<char>(identity_of_name(dos).volume);
        if ((errno == ENOENT || errno == EACCES) && drive >= 'A' && drive <= 'Z' &&
            is_cd_rom_drive(static_cast<std::uint8_t>(drive - 'A'))) {
            errno = EROFS;
        } else if (errno == ENOENT) {
            errno = ENOENT_MAYBE_READ_ONLY;
        } else if (errno == EACCES) {
            errno = EACCES_MAYBE_READ_ONLY;
        }
        return nullptr;
    }
    const std::uint16_t handle = registers.ax;
    record_identity(handle, dos);
    // A device name (NUL, CON) opens the device, which is no new file and is
    // left as it is.
    bool is_device = false;
    const bool checked = is_device_handle(handle, is_device);
    if (checked && is_device) {
        close_keeping_errno(handle);
        errno = EACCES;
        return nullptr;
    }
    made = true;
    std::FILE* stream = checked ? stream_on_handle(handle) : nullptr;
    if (stream == nullptr) {
        close_keeping_errno(handle);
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
    DosRegisters read{0x5700, handle_of(source), 0, 0, 0, 0};
    if (!dos_call(read)) {
        return false;
    }
    DosRegisters write{0x5701, handle_of(target), read.cx, read.dx, 0, 0};
    return dos_call(write);
}

bool seek_to(std::FILE* stream, std::int64_t position)
{
    if (position < 0 || position > 0xFFFFFFFF) {
        errno = ERANGE;
        return false;
    }
    const auto place = static_cast<std::uint32_t>(position);
    DosRegisters registers{0x4200,
                           handle_of(stream),
                           static_cast<std::uint16_t>(place >> 16),
                           static_cast<std::uint16_t>(place & 0xFFFF),
                           0,
                           0};
    return dos_call(registers);
}

std::int64_t length_of(std::FILE* stream)
{
    const std::uint16_t handle = handle_of(stream);
    DosRegisters current{0x4201, handle, 0, 0, 0, 0};
    if (!dos_call(current)) {
        return -1;
    }
    DosRegisters end{0x4202, handle, 0, 0, 0, 0};
    if (!dos_call(end)) {
        return -1;
    }
    DosRegisters back{0x4200, handle, current.dx, current.ax, 0, 0};
    if (!dos_call(back)) {
        return -1;
    }
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(end.dx) << 16 | end.ax);
}

bool sync_file(std::FILE* stream)
{
    if (std::fflush(stream) != 0) {
        return false;
    }
    DosRegisters registers{0x6800, handle_of(stream), 0, 0, 0, 0};
    return dos_call(registers);
}

bool replace_file(const char* from, const char* to, Replacement& replacement)
{
    // DOS renames onto no existing name. So that the old backup is never
    // lost, it is moved aside first, and deleted only once the new file
    // stands under its name; the disk reset after each rename puts the steps
    // on the disk in their order. A folder at to stays, and so does a
    // read-only file, which DOS would not let krestix delete afterwards.
    replacement = {};
    char dos_from[DOS_NAME_SIZE];
    char dos_to[DOS_NAME_SIZE];
    if (!dos_form(from, dos_from) || !dos_form(to, dos_to)) {
        return false;
    }
    std::snprintf(replacement.old_name, sizeof replacement.old_name, "%s", dos_to);
    std::uint16_t attributes = 0;
    if (!attributes_of(dos_to, attributes)) {
        return errno == ENOENT && rename_dos_file(dos_from, dos_to);
    }
    if ((attributes & (FOLDER_ATTRIBUTE | READ_ONLY_ATTRIBUTE)) != 0) {
        errno = EACCES;
        return false;
    }
    char aside[DOS_NAME_SIZE];
    const bool named = name_aside(dos_to, aside);
    std::snprintf(replacement.aside, sizeof replacement.aside, "%s", aside);
    if (!named) {
        if (errno == EEXIST) {
            replacement.failed_step = Replacement::Step::no_name_aside;
            replacement.error = errno;
            static_cast<void>(name_set_aside_file(replacement.aside, sizeof replacement.aside, dos_to, 0));
        }
        return false;
    }
    if (!rename_dos_file(dos_to, aside)) {
        replacement.failed_step = Replacement::Step::moving_aside;
        replacement.error = errno;
        return false;
    }
    write_dos_buffers();
    if (!rename_dos_file(dos_from, dos_to)) {
        const int error = errno;
        if (!rename_dos_file(aside, dos_to)) {
            replacement.failed_step = Replacement::Step::putting_back;
            replacement.error = errno;
        }
        errno = error;
        return false;
    }
    write_dos_buffers();
    if (!delete_dos_file(aside)) {
        replacement.failed_step = Replacement::Step::removing_aside;
        replacement.error = errno;
    }
    return true;
}

bool name_set_aside_file(char* name, std::size_t size, const char* backup_file, int attempt)
{
    char dos[DOS_NAME_SIZE];
    return dos_form(backup_file, dos) && name_beside(name, size, dos, "OLD", attempt) && is_dos_path(name);
}

bool identify_file(std::FILE* stream, FileIdentity& identity)
{
    const std::uint16_t handle = handle_of(stream);
    if (handle >= MOST_HANDLES) {
        errno = EBADF;
        return false;
    }
    identity = {handle_drives[handle], handle_name_hashes[handle]};
    return true;
}

bool is_link_to_own_backup(const char* league, const char* backup)
{
    // FAT has no links.
    static_cast<void>(league);
    static_cast<void>(backup);
    return false;
}

bool sync_folder_of(const char* path)
{
    // DOS has no sync of one folder: the disk reset writes the folder's
    // sectors, with the new name among them, with every other buffer.
    static_cast<void>(path);
    write_dos_buffers();
    return true;
}

const char* describe_error(int error)
{
    return std::strerror(error);
}

namespace {

// Appends text, then name. The messages below are built of such pairs; one
// call for each pair keeps them short in the .COM.
void append_text_and_name(Message& message, const char* text, const char* name)
{
    append(message, text);
    append(message, name);
}

} // namespace

void explain_unwritable_file(Message& note, const char* name)
{
    char dos[DOS_NAME_SIZE];
    std::uint16_t attributes = 0;
    if (dos_form(name, dos) && attributes_of(dos, attributes) && (attributes & READ_ONLY_ATTRIBUTE) != 0) {
        append_text_and_name(note, "krestix: ", name);
        append_text_and_name(note, " is read-only, and ATTRIB -R ", name);
        append(note, " makes it writable\n");
    }
}

void format_copy_command(Message& command, const char* from, const char* to)
{
    // DOS names hold no blanks, and COMMAND.COM takes no quotes.
    append_text_and_name(command, "COPY ", from);
    append_text_and_name(command, " ", to);
}

void format_restore_command(Message& command, const char* option, const char* argument)
{
    append_text_and_name(command, "KRESTIX ", option);
    append_text_and_name(command, " ", argument);
}
