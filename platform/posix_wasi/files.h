// What the file services of POSIX systems and of WASI, which offers the same
// calls, share. files.cpp here holds these and the services that are the same
// on both; each platform's own files.cpp holds the rest and calls these with
// what differs on it.
#pragma once

#include <cstdint>
#include <cstdio>

#include <sys/stat.h>

#include "platform/files.h"

// Closes descriptor, keeping the errno of the failure that made the caller
// give it up.
void close_keeping_errno(int descriptor);

// Opens name for reading with O_NONBLOCK, so that a FIFO or a device never
// holds the open, and reads its facts. Returns the descriptor, or -1 with
// errno set.
int open_without_waiting(const char* name, int extra_flags, struct stat& facts);

// How a platform's files differ where the shared services meet them.
struct FileSystemTraits {
    // A regular file may have O_NONBLOCK cleared (the page's in-memory files
    // refuse any change of flags, and never wait anyway).
    bool flags_can_change;
    // A link count of 0 means the file system counts no links (the page's
    // in-memory one, which never makes a second link), not a removed file.
    bool zero_links_mean_uncounted;
    // A file system may keep no times, and refuse one with ENOTSUP; a copy
    // then has none either.
    bool times_may_be_missing;
};

// How the platform that compiles this folder differs, which its own files.cpp
// defines.
extern const FileSystemTraits FILE_SYSTEM_TRAITS;

// Gives from the name to in one step only while nothing stands at to (Linux:
// renameat2 with RENAME_NOREPLACE). Returns 0, or -1 with errno set: EEXIST
// when to is taken, and ENOSYS, EINVAL or ENOTSUP where the system or its file
// system has no such rename. Defined by the platform's own files.cpp.
int rename_without_replacing(const char* from, const char* to);

// Makes sure, where the platform can, that the reads of the first span bytes
// (or WHOLE_FILE) of the synced file open as descriptor give what the device
// holds: by a read past the cache that must agree with the cached bytes, or,
// for a whole file, by dropping its cached pages. Returns false, with errno
// set, when the system refused, and with errno EIO when the device and the
// cache disagree. Defined by the platform's own files.cpp.
bool make_read_back_come_from_device(int descriptor, std::int64_t span);

// Locks the league open as descriptor against other runs until the process
// ends, as the platform can: opened when locked (or when the platform or its
// file system has no locks), in_use when another run holds it, failed with
// errno set. Defined by the platform's own files.cpp; descriptor stays open.
LeagueOpening lock_league(int descriptor);
