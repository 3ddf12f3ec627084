// File services through WASI. In the page the files are in memory: the league
// the user chose, copied into a folder of its own, and whatever the run makes
// beside it. The same calls reach a real folder when the program runs under
// another WASI host (Node's, in the tests).
//
// What WASI does not have, the page does not need: a run is the only one in
// its folder, so the league needs no lock; WASI has no permission bits, so a
// new file is as open as every other file there; and a host keeps the three
// standard streams open, so no file can take their place. What WASI gives in
// the same calls as POSIX is in platform/posix_wasi/files.cpp.
#include "platform/files.h"

#include <cerrno>

#include "platform/posix_wasi/files.h"

// The page's in-memory files.
const FileSystemTraits FILE_SYSTEM_TRAITS{
    .flags_can_change = false,
    .zero_links_mean_uncounted = true,
    .times_may_be_missing = true,
};

LeagueOpening lock_league(int descriptor)
{
    // A run is the only one in the page's folder.
    static_cast<void>(descriptor);
    return LeagueOpening::opened;
}

SystemCopy copy_by_system(std::FILE* source, std::FILE* target)
{
    // WASI offers no copy of its own.
    static_cast<void>(source);
    static_cast<void>(target);
    return SystemCopy::not_offered;
}

int rename_without_replacing(const char* from, const char* to)
{
    // WASI has no such rename: link does it in two steps.
    static_cast<void>(from);
    static_cast<void>(to);
    errno = ENOSYS;
    return -1;
}

bool make_read_back_come_from_device(int descriptor, std::int64_t span)
{
    // The page's files are in memory: there is no device to read instead.
    static_cast<void>(descriptor);
    static_cast<void>(span);
    return true;
}
