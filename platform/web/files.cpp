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
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_wasi/files.h"

namespace {

// The page's in-memory files: no flags can change, no links are counted and
// no times kept.
constexpr FileSystemTraits PAGE_FILES{false, true, true};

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
    *stream = stream_for_reading(descriptor, PAGE_FILES);
    return *stream != nullptr ? LeagueOpening::opened : LeagueOpening::failed;
}

std::FILE* open_lone_regular_file(const char* name)
{
    return open_lone_regular_file_with(name, PAGE_FILES);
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
    return copy_modification_time_with(source, target, PAGE_FILES);
}
