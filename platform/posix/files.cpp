// File services for POSIX systems: the league locked with flock, and on Linux
// the system's own copy: a clone (FICLONE), then a copy written past the
// cache (O_DIRECT) where the file system says how to align one, then an
// in-kernel copy (copy_file_range), extent by extent for a league with holes;
// and the read-back of a span past the cache. What WASI gives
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
    // Why a lock and not a wait: doc/design.md, "A lock instead of a wait".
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

// Reads and writes past the cache (O_DIRECT) start, end and lie in memory on
// multiples of DIRECT_ALIGNMENT, enough for any device's blocks; a copy so
// written moves DIRECT_PART bytes a call, as many as an in-kernel copy's part:
// each such write waits for the device, and fewer, larger ones are faster.
constexpr std::size_t DIRECT_ALIGNMENT = 4096;
constexpr std::size_t DIRECT_PART = IN_KERNEL_COPY_PART;
static_assert(DIRECT_PART % DIRECT_ALIGNMENT == 0);

// The one buffer of the copy written past the cache, and of the read-back:
// the device's bytes in its first half, the cache's in its second.
alignas(DIRECT_ALIGNMENT) char direct_block[DIRECT_PART];

// The most of a file that the read-back reads past the cache; a longer span is
// read back with the file's cached pages dropped instead.
constexpr std::size_t DIRECT_READ_BACK_LIMIT = DIRECT_PART / 2;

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

// True when the file system of the file open as descriptor says how a read or
// write past the cache must be aligned, and DIRECT_ALIGNMENT is enough for it.
// NFS and SMB say nothing, so their copies stay on the server's side; a
// kernel before 6.1 cannot say (its answer lacks STATX_DIOALIGN, and one
// before 4.11 has no statx), which counts as a no.
bool says_how_to_align_direct_io(int descriptor)
{
    struct statx facts {};
    if (statx(descriptor, "", AT_EMPTY_PATH, STATX_DIOALIGN, &facts) != 0) {
        return false;
    }
    return (facts.stx_mask & STATX_DIOALIGN) != 0 && facts.stx_dio_offset_align != 0 &&
           facts.stx_dio_offset_align <= DIRECT_ALIGNMENT && facts.stx_dio_mem_align <= DIRECT_ALIGNMENT;
}

// The file status flags of descriptor with O_DIRECT added or taken away.
int with_direct_io(int flags, bool direct)
{
    return direct ? flags | O_DIRECT : flags & ~O_DIRECT;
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

// Other POSIX systems have no O_DIRECT here.
bool says_how_to_align_direct_io(int)
{
    return false;
}

// Never called where says_how_to_align_direct_io is false; the flags as they are.
int with_direct_io(int flags, bool)
{
    return flags;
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

// Gives the file open as descriptor, whose status flags are flags, O_DIRECT
// or takes it away again. Returns false, with errno set, on failure: EINVAL
// where the file system has no O_DIRECT.
bool set_direct_io(int descriptor, int flags, bool direct)
{
    return fcntl(descriptor, F_SETFL, with_direct_io(flags, direct)) == 0;
}

// n rounded down, and up, to a multiple of DIRECT_ALIGNMENT.
off_t aligned_down(off_t n)
{
    return n - n % static_cast<off_t>(DIRECT_ALIGNMENT);
}

off_t aligned_up(off_t n)
{
    return aligned_down(n + static_cast<off_t>(DIRECT_ALIGNMENT) - 1);
}

// Reads exactly size bytes of the file open as source at position into
// direct_block. Returns false, with errno set (EIO for a file that ends
// sooner), on failure.
bool read_part(int source, std::size_t size, off_t position)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = pread(source, direct_block + done, size - done, position + static_cast<off_t>(done));
        if (count <= 0) {
            if (count == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

// Writes size bytes of direct_block into the file open as target at
// position. Returns how many it wrote: size, or fewer with errno set.
std::size_t write_part(int target, std::size_t size, off_t position)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = pwrite(target, direct_block + done, size - done, position + static_cast<off_t>(done));
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;
            }
            return done;
        }
        done += static_cast<std::size_t>(written);
    }
    return done;
}

// Copies the bytes from start to end (multiples of DIRECT_ALIGNMENT) of the
// file open as source into the file open as target, which has O_DIRECT, at
// the same place, DIRECT_PART bytes a call. Returns copied; not_offered when
// the very first write is refused with EINVAL (a device whose blocks the
// alignment does not fit), with nothing written; failed, with errno set, on
// any other error and on an interrupt (EINTR). wrote_any says whether any
// byte went past the cache before, so that a refusal after it is a failed
// copy and not a missing service.
SystemCopy copy_stretch_directly(int source, int target, off_t start, off_t end, bool& wrote_any)
{
    for (off_t position = start; position < end;) {
        const std::size_t size =
            end - position < static_cast<off_t>(DIRECT_PART) ? static_cast<std::size_t>(end - position) : DIRECT_PART;
        if (!read_part(source, size, position)) {
            return interrupt_arrived() ? stopped_by_interrupt() : SystemCopy::failed;
        }
        const std::size_t written = write_part(target, size, position);
        if (written != size) {
            if (interrupt_arrived()) {
                return stopped_by_interrupt();
            }
            return !wrote_any && written == 0 && errno == EINVAL ? SystemCopy::not_offered : SystemCopy::failed;
        }
        wrote_any = true;
        if (interrupt_arrived()) {
            return stopped_by_interrupt();
        }
        position += static_cast<off_t>(size);
    }
    return SystemCopy::copied;
}

// Copies the body of the file open as source, length bytes long, into the
// empty file open as target, which has O_DIRECT: up to the last multiple of
// DIRECT_ALIGNMENT in the file, each stretch of data, from SEEK_DATA to
// SEEK_HOLE where the file has holes and the whole body otherwise, widened to
// DIRECT_ALIGNMENT. Returns as copy_stretch_directly does.
SystemCopy copy_body_directly(int source, int target, off_t length, bool holes)
{
    const off_t body_end = aligned_down(length);
    bool wrote_any = false;
    for (off_t position = 0; position < body_end;) {
        off_t data = position;
        off_t hole = body_end;
        if (holes) {
            data = lseek(source, position, SEEK_DATA);
            if (data < 0) {
                return errno == ENXIO ? SystemCopy::copied : SystemCopy::failed;
            }
            hole = lseek(source, data, SEEK_HOLE);
            if (hole < 0) {
                return SystemCopy::failed;
            }
        }
        const off_t end = aligned_up(hole) < body_end ? aligned_up(hole) : body_end;
        const SystemCopy stretch = copy_stretch_directly(source, target, aligned_down(data), end, wrote_any);
        if (stretch != SystemCopy::copied) {
            return stretch;
        }
        position = end;
    }
    return SystemCopy::copied;
}

// Copies the league open as source, of facts, into the empty file open as
// target past the cache, as a plain write of the league would reach the
// device, but without filling the cache with a copy that nobody reads: the
// body with O_DIRECT, then the tail after its last multiple of
// DIRECT_ALIGNMENT through the cache, and the target is given the league's
// length. Returns not_offered, with the target empty and as it was, where the
// target's file system does not say how to align O_DIRECT or refuses it;
// copied, or failed with errno set.
SystemCopy copy_league_directly(int source, int target, const struct stat& facts)
{
    if (!says_how_to_align_direct_io(target)) {
        return SystemCopy::not_offered;
    }
    const int flags = fcntl(target, F_GETFL);
    if (flags < 0) {
        return SystemCopy::failed;
    }
    if (!set_direct_io(target, flags, true)) {
        return errno == EINVAL ? SystemCopy::not_offered : SystemCopy::failed;
    }
    const bool holes = has_holes(facts);
    const SystemCopy body = copy_body_directly(source, target, facts.st_size, holes);
    const int error = errno;
    // Whatever came of the body, the target goes on without O_DIRECT.
    if (!set_direct_io(target, flags, false)) {
        return SystemCopy::failed;
    }
    if (body != SystemCopy::copied) {
        errno = error;
        return holes && lseek(source, 0, SEEK_SET) != 0 ? SystemCopy::failed : body;
    }
    const off_t body_end = aligned_down(facts.st_size);
    const auto tail = static_cast<std::size_t>(facts.st_size - body_end);
    // A tail that lies in a hole stays one.
    const off_t tail_data = tail > 0 && holes ? lseek(source, body_end, SEEK_DATA) : body_end;
    if (tail_data < 0 && errno != ENXIO) {
        return SystemCopy::failed;
    }
    if (tail > 0 && tail_data >= 0 &&
        !(read_part(source, tail, body_end) && write_part(target, tail, body_end) == tail)) {
        return SystemCopy::failed;
    }
    // Any copy after this one reads the league from its start.
    if (holes && lseek(source, 0, SEEK_SET) != 0) {
        return SystemCopy::failed;
    }
    return ftruncate(target, facts.st_size) == 0 ? SystemCopy::copied : SystemCopy::failed;
}

// Reads size bytes at the start of the file open as descriptor, whose status
// flags are flags, past the cache into the first half of direct_block, and
// through the cache into the second. Returns 0 when both reads agree; 1 when
// the file system refuses O_DIRECT or its alignment (EINVAL); -1, with errno
// set, on any other failure, EIO where the two disagree.
int compare_device_with_cache(int descriptor, int flags, std::size_t size)
{
    if (!set_direct_io(descriptor, flags, true)) {
        return errno == EINVAL ? 1 : -1;
    }
    const ssize_t from_device = pread(descriptor, direct_block, size, 0);
    const int error = errno;
    if (!set_direct_io(descriptor, flags, false)) {
        return -1;
    }
    if (from_device < 0) {
        errno = error;
        return error == EINVAL ? 1 : -1;
    }
    const ssize_t from_cache = pread(descriptor, direct_block + DIRECT_READ_BACK_LIMIT, size, 0);
    if (from_cache < 0) {
        return -1;
    }
    if (from_cache != from_device ||
        std::memcmp(direct_block, direct_block + DIRECT_READ_BACK_LIMIT, static_cast<std::size_t>(from_device)) != 0) {
        errno = EIO;
        return -1;
    }
    return 0;
}

} // namespace

int rename_without_replacing(const char* from, const char* to)
{
    return rename_in_one_step_without_replacing(from, to);
}

bool make_read_back_come_from_device(int descriptor, std::int64_t span)
{
    // A span that is the whole file, or much of it, is read through the cache
    // with the file's pages dropped first; a short one, past the cache, with
    // the rest of the file left cached for its owner.
    const auto size = static_cast<std::size_t>(aligned_up(static_cast<off_t>(span)));
    if (span < 0 || size > DIRECT_READ_BACK_LIMIT) {
        return drop_clean_cached_pages(descriptor);
    }
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0) {
        return false;
    }
    const int compared = compare_device_with_cache(descriptor, flags, size);
    return compared == 0 || (compared == 1 && drop_clean_cached_pages(descriptor));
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
    const SystemCopy direct = copy_league_directly(fileno(source), fileno(target), facts);
    if (direct != SystemCopy::not_offered) {
        return direct;
    }
    if (has_holes(facts)) {
        const SystemCopy extents = copy_extents_in_kernel(fileno(source), fileno(target), facts.st_size);
        if (extents != SystemCopy::not_offered) {
            return extents;
        }
        // SEEK_DATA and SEEK_HOLE moved the league's position, from which a
        // copy by blocks would read.
        if (lseek(fileno(source), 0, SEEK_SET) != 0) {
            return SystemCopy::failed;
        }
    }
    return copy_league_in_kernel(fileno(source), fileno(target));
}
