// File services for POSIX systems: the league locked with flock, and on Linux
// the system's own copy: a clone (FICLONE), then an in-kernel copy
// (copy_file_range), extent by extent for a league with holes. What WASI gives
// in the same calls (the league checked, the exclusive create with the
// league's permission bits, the modification time, the fsync of the file and
// of its folder, rename, which replaces a name in one step) is in
// platform/posix_wasi/files.cpp.
#include "platform/files.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include "platform/interrupts.h"
#include "platform/posix/files.h"
#include "platform/posix_wasi/files.h"

void open_closed_standard_streams()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
            if (opened != descriptor) {
                std::_Exit(1);
            }
        }
    }
}

namespace {

// A second descriptor on the locked league, never closed: an flock lock lasts
// as long as any descriptor on the open file holds it, so the lock outlives
// the stream that the backup reads and closes, until the process ends. A
// restore that makes the league again locks its backup and then the new file:
// the first descriptor stays open when the second takes its place here.
int league_lock_descriptor = -1;

} // namespace

// A POSIX file system.
const FileSystemTraits FILE_SYSTEM_TRAITS{
    .flags_can_change = true,
    .zero_links_mean_uncounted = false,
    .times_may_be_missing = false,
};

LeagueOpening lock_league(int descriptor)
{
    // The lock's rule is doc/design.md's "One run at a time per league".
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return LeagueOpening::in_use;
        }
        return errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP ? LeagueOpening::opened
                                                                         : LeagueOpening::failed;
    }
    league_lock_descriptor = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    return league_lock_descriptor >= 0 ? LeagueOpening::opened : LeagueOpening::failed;
}

namespace {

// The most that one in-kernel copy call is asked to copy, so that an interrupt
// is seen between the parts of a long copy even where the system copies a
// whole part before it looks for signals.
constexpr std::size_t IN_KERNEL_COPY_PART = 8 * 1024 * 1024;

// The errors by which a clone says that this kernel or file system cannot
// clone these files (no reflink, another file system, a swap file, a call it
// does not know), and not that the copy went wrong; ENOTSUP and EOPNOTSUPP
// differ on some systems.
constexpr std::array CLONE_REFUSALS{EOPNOTSUPP, ENOTSUP, ENOTTY, EXDEV, EINVAL, ENOSYS, EBADF, EPERM, ETXTBSY};

// The same for an in-kernel copy that has copied nothing yet. EPERM is among
// them since the target is a file this run has just made, so only a filter on
// system calls or the file system can refuse it.
constexpr std::array IN_KERNEL_COPY_REFUSALS{EOPNOTSUPP, ENOTSUP, EXDEV, EINVAL, ENOSYS, EPERM, ETXTBSY};

// True when error is one of refusals.
template <std::size_t count> bool is_refusal(int error, const std::array<int, count>& refusals)
{
    for (const int refusal : refusals) {
        if (error == refusal) {
            return true;
        }
    }
    return false;
}

#ifdef __linux__

int rename_in_one_step_without_replacing(const char* from, const char* to)
{
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// After a sync the file's cached pages are clean, and the system lets them go.
bool drop_clean_cached_pages(int descriptor)
{
    const int error = posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    errno = error;
    return error == 0;
}

// Makes the empty file open as target share all blocks of the file open as
// source. Returns 0, or -1 with errno set.
int clone_whole_file(int source, int target)
{
    return ioctl(target, FICLONE, source);
}

// Copies up to size bytes from source at *source_offset to target at
// *target_offset inside the kernel and moves both offsets on by what it
// copied. Returns that count, 0 at the end of source, or -1 with errno set.
ssize_t copy_part_in_kernel(int source, off_t* source_offset, int target, off_t* target_offset, std::size_t size)
{
    return copy_file_range(source, source_offset, target, target_offset, size, 0);
}

#else

// Other POSIX systems have no such rename here: link does it in two steps.
int rename_in_one_step_without_replacing(const char*, const char*)
{
    errno = ENOSYS;
    return -1;
}

// Other POSIX systems may keep the pages: the read-back then reads the cache.
bool drop_clean_cached_pages(int)
{
    return true;
}

// Other POSIX systems offer neither call here: both are refused with ENOSYS.
int clone_whole_file(int, int)
{
    errno = ENOSYS;
    return -1;
}

// As on Linux, but refused with ENOSYS.
ssize_t copy_part_in_kernel(int, off_t*, int, off_t*, std::size_t)
{
    errno = ENOSYS;
    return -1;
}

#endif

// Returns failed with errno EINTR, for a copy that an interrupt stopped.
SystemCopy stopped_by_interrupt()
{
    errno = EINTR;
    return SystemCopy::failed;
}

// Clones the league open as source, length bytes long, into the empty file
// open as target. Returns copied when the target holds the league's length,
// not_offered when the system offers no clone of these files (the target is
// left empty), and failed, with errno set, on any other error, a clone of another
// length (EIO) or an interrupt (EINTR).
SystemCopy clone_league(int source, int target, off_t length)
{
    if (clone_whole_file(source, target) != 0) {
        if (interrupt_arrived()) {
            return stopped_by_interrupt();
        }
        return is_refusal(errno, CLONE_REFUSALS) ? SystemCopy::not_offered : SystemCopy::failed;
    }
    if (interrupt_arrived()) {
        return stopped_by_interrupt();
    }
    struct stat facts {};
    if (fstat(target, &facts) != 0) {
        return SystemCopy::failed;
    }
    if (facts.st_size != length) {
        errno = EIO;
        return SystemCopy::failed;
    }
    return SystemCopy::copied;
}

// Copies the league open as source into the empty file open as target inside
// the kernel, part by part from the start of each, a short part going on from
// where it stopped, until the kernel reports the end of the league, which must
// then be as long as what was copied. Returns copied then; not_offered when the
// first call is refused, or reports the end of a league that is not empty, with
// nothing copied; and failed, with errno set, on any error after a part was
// copied (the refusal of a file system that has already taken part of the copy
// is a fault of that copy, not a missing service), on any other error, on an
// end short of the league's length (EIO) and on an interrupt (EINTR). The
// descriptors' own positions stay where they were.
SystemCopy copy_league_in_kernel(int source, int target)
{
    off_t source_offset = 0;
    off_t target_offset = 0;
    for (;;) {
        const ssize_t copied = copy_part_in_kernel(source, &source_offset, target, &target_offset, IN_KERNEL_COPY_PART);
        if (interrupt_arrived()) {
            return stopped_by_interrupt();
        }
        if (copied < 0) {
            return target_offset == 0 && is_refusal(errno, IN_KERNEL_COPY_REFUSALS) ? SystemCopy::not_offered
                                                                                    : SystemCopy::failed;
        }
        if (copied == 0) {
            break;
        }
    }
    struct stat facts {};
    if (fstat(source, &facts) != 0) {
        return SystemCopy::failed;
    }
    if (facts.st_size == target_offset) {
        return SystemCopy::copied;
    }
    if (target_offset == 0) {
        return SystemCopy::not_offered;
    }
    errno = EIO;
    return SystemCopy::failed;
}

// True when the file of facts has holes: fewer blocks than its length needs.
bool has_holes(const struct stat& facts)
{
    return facts.st_blocks * 512 < facts.st_size;
}

// Copies the league open as source, length bytes long and with holes, into
// the empty file open as target extent by extent, as cp does: each stretch of
// data that SEEK_DATA and SEEK_HOLE find is copied in the kernel at its own
// offset, the holes are left unwritten, and the target is then given the
// league's length. Returns not_offered, with nothing copied, where the system
// finds no extents or refuses the in-kernel copy at once; copied, or failed
// with errno set.
SystemCopy copy_extents_in_kernel(int source, int target, off_t length)
{
    off_t position = 0;
    bool copied_any = false;
    while (position < length) {
        off_t data = lseek(source, position, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) {
                break;
            }
            return !copied_any && is_refusal(errno, IN_KERNEL_COPY_REFUSALS) ? SystemCopy::not_offered
                                                                             : SystemCopy::failed;
        }
        const off_t hole = lseek(source, data, SEEK_HOLE);
        if (hole < 0) {
            return SystemCopy::failed;
        }
        while (data < hole) {
            const std::size_t part = static_cast<std::size_t>(hole - data) < IN_KERNEL_COPY_PART
                                         ? static_cast<std::size_t>(hole - data)
                                         : IN_KERNEL_COPY_PART;
            off_t target_offset = data;
            const ssize_t copied = copy_part_in_kernel(source, &data, target, &target_offset, part);
            if (interrupt_arrived()) {
                return stopped_by_interrupt();
            }
            if (copied < 0) {
                return !copied_any && is_refusal(errno, IN_KERNEL_COPY_REFUSALS) ? SystemCopy::not_offered
                                                                                 : SystemCopy::failed;
            }
            if (copied == 0) {
                errno = EIO;
                return SystemCopy::failed;
            }
            copied_any = true;
        }
        position = hole;
    }
    if (ftruncate(target, length) != 0 || lseek(source, 0, SEEK_SET) != 0) {
        return SystemCopy::failed;
    }
    return SystemCopy::copied;
}

} // namespace

int rename_without_replacing(const char* from, const char* to)
{
    return rename_in_one_step_without_replacing(from, to);
}

bool drop_cached_pages(int descriptor)
{
    return drop_clean_cached_pages(descriptor);
}

SystemCopy copy_by_system(std::FILE* source, std::FILE* target)
{
    struct stat facts {};
    if (fstat(fileno(source), &facts) != 0) {
        return SystemCopy::failed;
    }
    const SystemCopy cloned = clone_league(fileno(source), fileno(target), facts.st_size);
    if (cloned != SystemCopy::not_offered) {
        return cloned;
    }
    if (has_holes(facts)) {
        const SystemCopy extents = copy_extents_in_kernel(fileno(source), fileno(target), facts.st_size);
        if (extents != SystemCopy::not_offered) {
            return extents;
        }
    }
    return copy_league_in_kernel(fileno(source), fileno(target));
}
