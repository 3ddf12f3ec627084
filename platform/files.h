// The platform's file services. Names are UTF-8 text on every platform: on
// Windows they reach the system as UTF-16, so that a name in any script opens
// the file it names, and elsewhere they pass through as the bytes they are.
// Two steps must survive a power cut: the backup is written to a new file that
// replaces the old backup in one step, and the patched league is on stable
// storage before success is claimed. Each platform has one source file that
// provides these services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "message/message.h"

// The core reads and writes files in blocks of KRESTIX_COPY_BLOCK_SIZE bytes,
// which each platform's platform.cmake sets: as large as a plain copy tool's
// where the platform's memory allows.

// Where a file lies: the same two numbers for two open files, or for two names,
// mean the same file (a device and an inode on POSIX, a volume serial and a
// file index on Windows).
struct FileIdentity {
    std::uint64_t volume;
    std::uint64_t index;

    bool operator==(const FileIdentity&) const = default;
};

// Fills identity with where the file open as stream lies. Returns false, with
// errno set, on failure.
bool identify_file(std::FILE* stream, FileIdentity& identity);

// True when the name league is a link (a symbolic link; on Windows a symbolic
// link or a junction) that leads to the very file standing at the name backup,
// a regular file that is not itself a link: the league is then the backup, and
// no backup could be kept apart from it. False for every other layout, a hard
// link between the two names or two links to a third file among them, and
// when either name cannot be looked up.
bool is_link_to_own_backup(const char* league, const char* backup);

// Opens the regular file name (or a link to one) in mode ("rb" or "r+b"),
// without ever waiting in the open: a FIFO or a device at name is closed again
// at once. Returns nullptr with errno 0 when name leads to anything but a
// regular file, and nullptr with errno set when it cannot be opened.
std::FILE* open_file(const char* name, const char* mode);

// The span of open_file_for_read_back that reads the whole file back.
inline constexpr std::int64_t WHOLE_FILE = -1;

// Opens name for reading as open_file does, for a read-back of what was just
// synced, of which the caller reads the first span bytes (or WHOLE_FILE):
// where the system allows, those reads give what the device holds, not what
// the system's cache of the file says, and the rest of the file stays cached
// for its owner. Linux reads the span past the cache (O_DIRECT) and opens the
// file only where the device and the cache agree, and drops the cached pages
// of a whole file read back; DOS has its disk buffers written and emptied
// first; Windows reads the whole file past its cache as well and opens it only
// where the two agree. Returns nullptr with errno EIO where they do not.
std::FILE* open_file_for_read_back(const char* name, std::int64_t span);

// What open_league_for_reading found at the league's name.
enum class LeagueOpening { opened, not_a_regular_file, in_use, failed };

// Whether open_league_for_reading locks the league against other runs.
enum class LeagueLock { take, none };

// Opens the league name for reading in binary mode, as the stream *stream,
// without ever waiting in the open (a FIFO or a device at name returns at
// once), and checks what it is: a regular file, or a link to one, is opened;
// anything else is not_a_regular_file and is closed again. With LeagueLock::take
// the opened league is locked against other runs of krestix until the process
// ends, closing the stream does not release it: a league another run holds is
// in_use. LeagueLock::none takes no lock and never waits for one, for a reader
// that must never hold up a run. Returns failed, with errno set, when name
// cannot be opened or checked.
LeagueOpening open_league_for_reading(const char* name, std::FILE** stream, LeagueLock lock);

// What stands at name, in words for a message ("a folder", "a FIFO", "a device",
// "a socket", "a symbolic link that leads nowhere", "a file"), or nullptr when
// nothing does.
const char* kind_of_file_at(const char* name);

// Opens name for reading in binary mode when it is a regular file that has
// this one name alone: no symbolic link, no second hard link, so that it can
// be nobody's file but the backup's. Returns nullptr with errno 0 when name
// holds no such file (nothing, a link, a folder, a device), nullptr with
// errno OTHER_LEAGUES_FILE when it is another league's file, and nullptr with
// errno set when what is there cannot be opened or checked.
std::FILE* open_lone_regular_file(const char* name);

// True when something stands at name that the system can open or list.
bool file_exists(const char* name);

// The errno with which open_lone_regular_file and replace_file refuse a file
// of another league: on Windows, which looks names up in any case, a name that
// reaches a file whose name differs from it in case otherwise than the name of
// the league that open_league_for_reading opened last (G.BAK for g.bak beside
// a league g.lge, where case tells names apart, as in the host's folders under
// Wine), so that the backup of G.LGE is never taken for that of g.lge, by any
// command that opens a backup. describe_error names both files. Other
// platforms find names in their own case alone, and never give it. The value
// is krestix's own, above every errno that a C library of its platforms gives
// (and within DOS's 16 bits).
inline constexpr int OTHER_LEAGUES_FILE = 30000;

// Removes the file name. Returns false, with errno set, on failure.
bool remove_file(const char* name);

// How many names beside a file name_new_file gives, and name_set_aside_file
// where the platform sets files aside: the first name and nine after it.
inline constexpr int NAMES_BESIDE_A_FILE = 10;

// Writes into name, of size bytes, the name of the new file that the backup
// at backup_file is first written in: for attempt 0 to NAMES_BESIDE_A_FILE - 1,
// different names beside backup_file that the platform's file system takes as
// they stand (GLIX.BAK.new, GLIX.BAK.new1 to .new9 where names may have two
// extensions). Returns false when the name does not fit. The core gives these
// names; a platform whose names are shorter (DOS) gives its own.
bool name_new_file(char* name, std::size_t size, const char* backup_file, int attempt);

// Locks the file that create_new_file just made at name, open as stream,
// against other runs of krestix until the process ends, as
// open_league_for_reading locks a league, so that a file made to be a league
// is held from before it takes the league's name: the lock stays with the
// file when it is renamed, and closing the stream does not release it.
// Returns opened once it is held (or where the platform has no locks that a
// rename keeps: DOS, whose SHARE refuses to rename a file held open), in_use
// when another run took it first, and failed with errno set otherwise.
LeagueOpening lock_new_file(const char* name, std::FILE* stream);

// Creates the file name for writing in binary mode and returns its stream. The
// file must not exist yet: an existing file, or a link of any kind at name, is
// never opened, and the call fails with errno EEXIST. The new file gets the
// permission bits of the file open as like, less the umask, so it is never
// open to more users than that file. Returns nullptr, with errno set, on any
// failure. made says whether the call made the file: true with the stream,
// and true with nullptr where the file was made but no stream could be had
// for it, so that the caller removes it as it removes any new file it gives
// up, and names it when that fails.
std::FILE* create_new_file(const char* name, std::FILE* like, bool& made);

// What copy_by_system made of a copy.
enum class SystemCopy { copied, not_offered, failed };

// Copies the whole file open as source into the empty file open as target by
// the system's own means, where the file system offers one (a clone that
// shares the blocks, an in-kernel copy), from the start of each. Returns
// not_offered, with both files as they were, where there is none, so that the
// caller copies the bytes itself; failed, with errno set, when a copy was
// begun and could not be finished. An interrupt stops a long copy: failed.
SystemCopy copy_by_system(std::FILE* source, std::FILE* target);

// Gives the file open as target the modification time of the file open as
// source, so that a copy says when its original last changed. Returns false,
// with errno set, on failure.
bool copy_modification_time(std::FILE* source, std::FILE* target);

// Positions stream at position bytes from the start of its file, in 64 bits on
// every platform. Returns false, with errno set, on failure.
bool seek_to(std::FILE* stream, std::int64_t position);

// Returns the length of the file open as stream, without moving the stream's
// position, or -1, with errno set, on failure.
std::int64_t length_of(std::FILE* stream);

// Hands everything stream holds to its file and waits until the file's data
// is on stable storage. Returns false when either step fails.
bool sync_file(std::FILE* stream);

// What replace_file did on its way where it had to move the old file at to
// aside first (DOS, which renames onto no name; Windows, for a second name of
// the open league), so that the core can say which step failed.
struct Replacement {
    enum class Step {
        none,           // no step of its own failed
        moving_aside,   // the old file could not be renamed to aside
        no_name_aside,  // aside and the nine names after it are all taken
        putting_back,   // from could not take to's name, nor the old file its own again: aside holds it
        removing_aside, // from took to's name, but the old file at aside could not be removed
    };
    Step failed_step;
    int error;         // the errno of that step
    char old_name[96]; // to, as the system names it
    char aside[96];    // the name the old file was set aside under, or was to be
};

// Puts the closed file from in the place of whatever has the name to, in one
// step: a file, or a link, which is replaced as a name and never followed,
// but never another league's file (errno OTHER_LEAGUES_FILE). Returns false,
// with errno set, when that cannot be done; replacement says which of its own
// steps failed, if one did, before or after.
bool replace_file(const char* from, const char* to, Replacement& replacement);

// Gives the closed file from the name to only while nothing stands at to, in
// one step, so that a file another program put there meanwhile is never
// replaced. Returns false, with errno EEXIST when to was taken, with errno
// ENOTSUP where the file system offers no way to take a free name that never
// replaces one (no such rename and no hard links: exFAT or FAT through FUSE),
// so that the caller makes its file at to itself, and with errno set on any
// other failure; from then keeps its own name.
bool move_to_free_name(const char* from, const char* to);

// Whether some file system of the platform may offer no move that takes a
// free name and never replaces one (move_to_free_name's ENOTSUP), so that a
// league is made again at its own name there. A platform whose every move
// refuses a taken name (DOS, whose rename does) sets
// KRESTIX_FREE_NAME_MOVES_ALWAYS to 1 in its platform.cmake, and the core then
// leaves out all that makes, judges and finishes a league made at its own
// name, which its small image has no room for.
#ifndef KRESTIX_FREE_NAME_MOVES_ALWAYS
#define KRESTIX_FREE_NAME_MOVES_ALWAYS 0
#endif
inline constexpr bool LEAGUES_MAY_BE_MADE_AT_THEIR_NAMES = KRESTIX_FREE_NAME_MOVES_ALWAYS == 0;

// Writes into name, of size bytes, the name that replace_file moves an old file
// at backup_file aside to, for attempt 0 to NAMES_BESIDE_A_FILE - 1, where a
// platform does so (DOS: GLIXLGE.OLD, .OL1 to .OL9). Returns false where the
// platform never sets a file aside, or when the name does not fit.
bool name_set_aside_file(char* name, std::size_t size, const char* backup_file, int attempt);

// True when the folder that holds path lets this process make a file in it,
// as far as the system tells without making one, so that --check promises a
// league made again only where --restore can make it; false, with errno set
// (a folder the user may not write, a read-only file system), when it does
// not. True where the system cannot tell so (Windows, DOS).
bool folder_takes_new_files(const char* path);

// Waits until the folder that holds path has its entries, the name that
// replace_file gave included, on stable storage. Returns false on failure.
bool sync_folder_of(const char* path);

// The system's description of the errno value error, for a message: what
// std::strerror gives, or the platform's own words where its C library has
// none (Windows: a file that another program holds open or locked).
const char* describe_error(int error);

// Appends to note the line for the error stream that says what keeps the file
// name from being opened for update and how the user changes that, where the
// platform can tell more than the system's error does (DOS: the read-only
// attribute, which ATTRIB -R clears); nothing where it cannot.
void explain_unwritable_file(Message& note, const char* name);

// Appends to command the command line that copies the file from over the file
// to in the platform's own shell, each name quoted so that the line can be
// pasted as it stands.
void format_copy_command(Message& command, const char* from, const char* to);

// Appends to command the command line that runs krestix with option
// ("--restore", "--restore-logos") on the league named argument in the
// platform's own shell, the name quoted as format_copy_command quotes it.
void format_restore_command(Message& command, const char* option, const char* argument);
