// The backup on a file system whose files can share their blocks: XFS with
// reflink, or btrfs, made in an image and loop-mounted by tests/cow_image in a
// mount namespace of the test program's own (support.cpp mounts it where
// KRESTIX_COW_FILE_SYSTEM names the file system; the sweeps and the power-cut
// checks run there too, from their own programs). Here the clone makes the
// backup: it must hold the league byte for byte while sharing its blocks, and
// the patch pass must then unshare only the blocks it writes.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "support.h"

namespace krestix_test {
namespace {

// The bytes of path from begin to end that lie in extents which the file
// system reports as shared with another file (FIEMAP), after its data has
// been written out.
std::uint64_t shared_bytes(const std::filesystem::path& path, std::uint64_t begin, std::uint64_t end)
{
    const int descriptor = open(path.c_str(), O_RDONLY);
    EXPECT_GE(descriptor, 0) << path << ": " << std::strerror(errno);
    constexpr std::uint32_t EXTENTS = 256;
    std::vector<char> buffer(sizeof(fiemap) + EXTENTS * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(buffer.data());
    std::uint64_t shared = 0;
    std::uint64_t start = begin;
    while (descriptor >= 0 && start < end) {
        std::fill(buffer.begin(), buffer.end(), '\0');
        map->fm_start = start;
        map->fm_length = end - start;
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = EXTENTS;
        if (ioctl(descriptor, FS_IOC_FIEMAP, map) != 0) {
            ADD_FAILURE() << "FIEMAP of " << path << ": " << std::strerror(errno);
            break;
        }
        if (map->fm_mapped_extents == 0) {
            break;
        }
        for (std::uint32_t index = 0; index < map->fm_mapped_extents; ++index) {
            const fiemap_extent& extent = map->fm_extents[index];
            const std::uint64_t from = std::max<std::uint64_t>(begin, extent.fe_logical);
            const std::uint64_t to = std::min<std::uint64_t>(end, extent.fe_logical + extent.fe_length);
            if ((extent.fe_flags & FIEMAP_EXTENT_SHARED) != 0 && to > from) {
                shared += to - from;
            }
            start = extent.fe_logical + extent.fe_length;
        }
        if ((map->fm_extents[map->fm_mapped_extents - 1].fe_flags & FIEMAP_EXTENT_LAST) != 0) {
            break;
        }
    }
    if (descriptor >= 0) {
        close(descriptor);
    }
    return shared;
}

// A league of many blocks, and the part of it that holds the 29 logo bytes:
// the blocks that the patch pass writes, with room for the file system's own
// grain of copy-on-write.
constexpr std::uint64_t LEAGUE_SIZE = 8 * 1024 * 1024;
constexpr std::uint64_t PATCHED_PART = 256 * 1024;

// Whether the backup must share its blocks with the league.
enum class Sharing { shared, not_shared, either };

struct CopyWay {
    const char* name;
    std::vector<std::string> refusals; // strace options that refuse the ways before this one
    const char* call;                  // the call that must have filled the new file
    Sharing sharing;
};

void PrintTo(const CopyWay& way, std::ostream* stream)
{
    *stream << way.name;
}

// True when a successful call named call touched the new file in the trace.
bool filled_by(const std::vector<TracedCall>& calls, const std::string& call)
{
    for (const TracedCall& traced_call : calls) {
        const std::size_t equals = traced_call.line.rfind(" = ");
        if (traced_call.name == call && traced_call.line.find("L.BAK.new>") != std::string::npos &&
            equals != std::string::npos && traced_call.line.compare(equals, 5, " = -1") != 0) {
            return true;
        }
    }
    return false;
}

class CopiesOnACopyOnWriteFileSystem : public KrestixTest, public ::testing::WithParamInterface<CopyWay> {};

TEST_P(CopiesOnACopyOnWriteFileSystem, HoldTheLeagueWholeAndShareWhatTheyMay)
{
    if (setting("KRESTIX_COW_FILE_SYSTEM") == nullptr) {
        GTEST_SKIP() << "runs on a copy-on-write file system, which KRESTIX_COW_FILE_SYSTEM names";
    }
    const CopyWay way = GetParam();
    const std::string original = synthetic_league(LEAGUE_SIZE);
    write_file(path("L.LGE"), original);
    // Where the file system cannot say how to align a copy past the cache
    // (btrfs), the in-kernel copy follows the refused clone at once.
    const std::string call =
        way.call == std::string("pwrite64") && !offers_direct_io(path("L.LGE")) ? "copy_file_range" : way.call;
    std::vector<std::string> options{"-y", "-o", path("calls").string(), "-e",
                                     "trace=ioctl,statx,pwrite64,copy_file_range,write"};
    options.insert(options.end(), way.refusals.begin(), way.refusals.end());
    options.insert(options.end(), {krestix_binary(), "L"});

    const RunResult run = run_in(folder_, traced(options));

    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, success_texts());
    EXPECT_TRUE(read_file(path("L.BAK")) == original) << "the backup is not the league";
    EXPECT_TRUE(read_file(path("L.LGE")) == with_logos(original)) << "the league is not patched";
    EXPECT_TRUE(filled_by(calls_in(read_file(path("calls"))), call)) << "the new file was not filled by " << call;
    const std::uint64_t backup_shared = shared_bytes(path("L.BAK"), PATCHED_PART, LEAGUE_SIZE);
    const std::uint64_t league_shared = shared_bytes(path("L.LGE"), 0, LEAGUE_SIZE);
    if (way.sharing == Sharing::shared) {
        EXPECT_EQ(backup_shared, LEAGUE_SIZE - PATCHED_PART) << "the backup does not share the league's blocks";
        EXPECT_GE(league_shared, LEAGUE_SIZE - PATCHED_PART) << "the patch pass unshared more than it wrote";
        EXPECT_EQ(shared_bytes(path("L.LGE"), 0, 16384), 0u) << "the blocks written are still shared";
    } else if (way.sharing == Sharing::not_shared) {
        EXPECT_EQ(backup_shared, 0u) << "the block copy shares blocks";
        EXPECT_EQ(league_shared, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(EachWay, CopiesOnACopyOnWriteFileSystem,
                         ::testing::Values(
                             CopyWay{
                                 "clone", {},
                                  "ioctl", Sharing::shared
},
                             CopyWay{
                                 "past_the_cache", {"-e", "inject=ioctl:error=ENOTTY"}, "pwrite64", Sharing::either},
                             CopyWay{"in_kernel_copy",
                                     {"-e", "inject=ioctl:error=ENOTTY", "-e", "inject=statx:error=ENOSYS"},
                                     "copy_file_range",
                                     Sharing::either},
                             CopyWay{"blocks",
                                     {"-e", "inject=ioctl:error=ENOTTY", "-e", "inject=statx:error=ENOSYS", "-e",
                                      "inject=copy_file_range:error=EXDEV"},
                                     "write",
                                     Sharing::not_shared}),
                         name_of<CopyWay>);

} // namespace
} // namespace krestix_test
