// The backup by the system's own copy: a clone first, then a copy past the
// cache (O_DIRECT) where the file system says how to align one, then an
// in-kernel copy in parts, then the block copy. Refusals that mean "not here"
// move on to the next way, every other error fails the copy, and an interrupt
// stops a long copy between its parts. Refusals and errors are injected into
// the real calls with strace; a clone is always refused here, so that the
// cases hold on every file system (the clones themselves are checked on XFS
// and btrfs by clone_test.cpp), and the copy past the cache is refused by a
// failing statx, as on a kernel that cannot say how to align one.
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support.h"

namespace krestix_test {
namespace {

// Longer than two parts of an in-kernel copy or a copy past the cache (8 MiB
// each) and not a whole number of blocks, so that the copy takes two full
// parts, a short one and the end (past the cache: and a tail of 57 bytes
// through the cache).
constexpr std::size_t LEAGUE_SIZE = 20 * 1024 * 1024 + 12345;

const std::string OLD_BACKUP(100, 'o');

// The strace options that refuse the copy past the cache.
const std::vector<std::string> DIRECT_COPY_REFUSED{"-e", "inject=statx:error=ENOSYS"};

// How the bytes reached the new file in a run traced with -y.
enum class Way { past_the_cache, in_kernel, blocks };

const char* words_for(Way way)
{
    return way == Way::past_the_cache ? "past the cache" : way == Way::in_kernel ? "in the kernel" : "by blocks";
}

// The way a copy that should go past the cache goes where the file system of
// the league, file, cannot say how to align one (tmpfs, btrfs): in the kernel.
Way way_on_this_file_system(Way way, const std::filesystem::path& file)
{
    return way == Way::past_the_cache && !offers_direct_io(file) ? Way::in_kernel : way;
}

// True when the traced calls moved bytes into the new file by way.
bool copied_by(const std::vector<TracedCall>& calls, Way way)
{
    const std::string call = way == Way::past_the_cache ? "pwrite64"
                             : way == Way::in_kernel    ? "copy_file_range"
                                                        : "write";
    for (const TracedCall& traced_call : calls) {
        const std::size_t equals = traced_call.line.rfind(" = ");
        if (traced_call.name == call && traced_call.line.find("L.BAK.new>") != std::string::npos &&
            equals != std::string::npos && std::stol(traced_call.line.substr(equals + 3)) > 0) {
            return true;
        }
    }
    return false;
}

struct Refusal {
    const char* name;
    const char* clone;     // the clone's injected result
    const char* direct;    // an injection that refuses the copy past the cache, or nullptr for none
    const char* in_kernel; // the in-kernel copy's injected result, or nullptr for the system's own
    Way way;               // how the copy must then go on
};

void PrintTo(const Refusal& refusal, std::ostream* stream)
{
    *stream << refusal.name;
}

class RefusedSystemCopies : public KrestixTest, public ::testing::WithParamInterface<Refusal> {};

// Each refusal that the manual pages give for "not on this file system or
// this kernel" moves on to the next way, which must then copy the league whole.
TEST_P(RefusedSystemCopies, MoveOnToTheNextWayAndCopyTheLeagueWhole)
{
    const Refusal refusal = GetParam();
    const std::string original = synthetic_league(LEAGUE_SIZE);
    write_file(path("L.LGE"), original);
    write_file(path("L.BAK"), OLD_BACKUP);
    const Way way = way_on_this_file_system(refusal.way, path("L.LGE"));
    std::vector<std::string> options{"-y",
                                     "-o",
                                     path("calls").string(),
                                     "-e",
                                     "trace=ioctl,statx,pwrite64,copy_file_range,write",
                                     "-e",
                                     std::string("inject=ioctl:") + refusal.clone};
    if (refusal.direct != nullptr) {
        options.insert(options.end(), {"-e", std::string("inject=") + refusal.direct});
    }
    if (refusal.in_kernel != nullptr) {
        options.insert(options.end(), {"-e", std::string("inject=copy_file_range:") + refusal.in_kernel});
    }
    options.insert(options.end(), {krestix_binary(), "L"});

    const RunResult run = run_in(folder_, traced(options));

    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, success_texts());
    EXPECT_EQ(run.err, after_an_open_line(replaced_backup_note("L")));
    EXPECT_TRUE(read_file(path("L.BAK")) == original) << "the backup is not the league";
    EXPECT_TRUE(read_file(path("L.LGE")) == with_logos(original)) << "the league is not patched";
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.BAK", "L.LGE", "calls"}));
    EXPECT_TRUE(copied_by(calls_in(read_file(path("calls"))), way)) << "the copy did not go on " << words_for(way);
}

INSTANTIATE_TEST_SUITE_P(
    ByTheManualPages, RefusedSystemCopies,
    ::testing::Values(
        Refusal{"clone_EOPNOTSUPP", "error=EOPNOTSUPP", nullptr, nullptr, Way::past_the_cache},
        Refusal{"clone_ENOTTY", "error=ENOTTY", nullptr, nullptr, Way::past_the_cache},
        Refusal{"clone_EXDEV", "error=EXDEV", nullptr, nullptr, Way::past_the_cache},
        Refusal{"clone_EINVAL", "error=EINVAL", nullptr, nullptr, Way::past_the_cache},
        Refusal{"clone_ENOSYS", "error=ENOSYS", nullptr, nullptr, Way::past_the_cache},
        Refusal{"clone_EBADF", "error=EBADF", nullptr, nullptr, Way::past_the_cache},
        Refusal{"clone_EPERM", "error=EPERM", nullptr, nullptr, Way::past_the_cache},
        Refusal{"clone_ETXTBSY", "error=ETXTBSY", nullptr, nullptr, Way::past_the_cache},
        // A kernel that cannot say how to align a copy past the cache.
        Refusal{"direct_alignment_unknown", "error=ENOTTY", "statx:error=ENOSYS", nullptr, Way::in_kernel},
        // A device whose blocks the alignment does not fit, at the very first write.
        Refusal{"direct_EINVAL_at_the_first_write", "error=ENOTTY", "pwrite64:error=EINVAL:when=1", nullptr,
                Way::in_kernel},
        Refusal{"in_kernel_EOPNOTSUPP", "error=ENOTTY", "statx:error=ENOSYS", "error=EOPNOTSUPP", Way::blocks},
        Refusal{"in_kernel_EXDEV", "error=ENOTTY", "statx:error=ENOSYS", "error=EXDEV", Way::blocks},
        Refusal{"in_kernel_EINVAL", "error=ENOTTY", "statx:error=ENOSYS", "error=EINVAL", Way::blocks},
        Refusal{"in_kernel_ENOSYS", "error=ENOTTY", "statx:error=ENOSYS", "error=ENOSYS", Way::blocks},
        Refusal{"in_kernel_EPERM", "error=ENOTTY", "statx:error=ENOSYS", "error=EPERM", Way::blocks},
        Refusal{"in_kernel_ETXTBSY", "error=ENOTTY", "statx:error=ENOSYS", "error=ETXTBSY", Way::blocks},
        // An end reported at the very start of a league that is not empty.
        Refusal{"in_kernel_end_at_the_start", "error=ENOTTY", "statx:error=ENOSYS", "retval=0:when=1", Way::blocks}),
    name_of<Refusal>);

struct SystemCopyFault {
    const char* name;
    Way way; // the copy that the fault meets after the refused clone (none for a fault of the clone)
    const char* injection;
    const char* reason; // as the error stream names it
};

void PrintTo(const SystemCopyFault& fault, std::ostream* stream)
{
    *stream << fault.name;
}

class FailedSystemCopies : public KrestixTest, public ::testing::WithParamInterface<SystemCopyFault> {};

// Every other error fails the copy, and so does a refusal or an end of the
// league once a part has been copied: "Copy failed", status 1, the league and
// the old backup as they were, no new file left.
TEST_P(FailedSystemCopies, FailTheCopyAndLeaveEverythingAsItWas)
{
    const SystemCopyFault fault = GetParam();
    const std::string original = synthetic_league(LEAGUE_SIZE);
    write_file(path("L.LGE"), original);
    write_file(path("L.BAK"), OLD_BACKUP);
    const bool on_the_clone = std::string(fault.injection).rfind("ioctl", 0) == 0;
    if (!on_the_clone && way_on_this_file_system(fault.way, path("L.LGE")) != fault.way) {
        GTEST_SKIP() << "this file system cannot say how to align a copy past the cache";
    }
    std::vector<std::string> options{"-e", "trace=ioctl,statx,pread64,pwrite64,copy_file_range", "-e",
                                     "inject=ioctl:error=ENOTTY"};
    if (fault.way == Way::in_kernel) {
        options.insert(options.end(), DIRECT_COPY_REFUSED.begin(), DIRECT_COPY_REFUSED.end());
    }
    if (std::string(fault.injection).rfind("pread64", 0) == 0) {
        // A dynamic loader reads its libraries with pread64 too: only the
        // calls on the league and the new file count.
        options.insert(options.begin(), {"-P", path("L.LGE").string(), "-P", path("L.BAK.new").string()});
    }
    if (on_the_clone) {
        options = {"-e", "trace=ioctl", "-e", std::string("inject=") + fault.injection};
    } else {
        options.insert(options.end(), {"-e", std::string("inject=") + fault.injection});
    }
    options.insert(options.end(), {krestix_binary(), "L"});

    const RunResult run = run_in(folder_, traced(options));

    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "\nMaking backup of .LGE file......Copy failed\n");
    EXPECT_EQ(run.err, copy_failure_note("copy into", "L.BAK", fault.reason, original.size()));
    EXPECT_TRUE(read_file(path("L.LGE")) == original) << "the league changed";
    EXPECT_EQ(read_file(path("L.BAK")), OLD_BACKUP);
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.BAK", "L.LGE"}));
}

INSTANTIATE_TEST_SUITE_P(
    Injected, FailedSystemCopies,
    ::testing::Values(
        SystemCopyFault{"clone_EIO", Way::past_the_cache, "ioctl:error=EIO", "Input/output error"},
        SystemCopyFault{"clone_ENOSPC", Way::past_the_cache, "ioctl:error=ENOSPC", "No space left on device"},
        SystemCopyFault{"direct_EIO", Way::past_the_cache, "pwrite64:error=EIO:when=1", "Input/output error"},
        SystemCopyFault{"direct_ENOSPC_after_a_part", Way::past_the_cache, "pwrite64:error=ENOSPC:when=2",
                        "No space left on device"},
        SystemCopyFault{"direct_refused_after_a_part", Way::past_the_cache, "pwrite64:error=EINVAL:when=2",
                        "Invalid argument"},
        SystemCopyFault{"direct_tail_EIO", Way::past_the_cache, "pwrite64:error=EIO:when=4", "Input/output error"},
        SystemCopyFault{"direct_read_EIO", Way::past_the_cache, "pread64:error=EIO:when=2", "Input/output error"},
        SystemCopyFault{"in_kernel_EIO", Way::in_kernel, "copy_file_range:error=EIO:when=1", "Input/output error"},
        SystemCopyFault{"in_kernel_ENOSPC_after_a_part", Way::in_kernel, "copy_file_range:error=ENOSPC:when=2",
                        "No space left on device"},
        SystemCopyFault{"in_kernel_refused_after_a_part", Way::in_kernel, "copy_file_range:error=EXDEV:when=2",
                        "Invalid cross-device link"},
        SystemCopyFault{"in_kernel_end_short_of_the_league", Way::in_kernel, "copy_file_range:retval=0:when=2",
                        "Input/output error"}),
    name_of<SystemCopyFault>);

using SystemCopy = KrestixTest;

// A sparse league, where no clone is possible, gets a sparse backup, as cp
// makes one, past the cache and in the kernel alike: 2 GiB and 100 bytes
// holding 20 KiB of data take about 20 KiB of backup, which is still the
// league byte for byte.
TEST_F(SystemCopy, SparseLeagueGetsASparseBackup)
{
    constexpr off_t LENGTH = (off_t{2} << 30) + 100;
    const std::string data = synthetic_league(20 * 1024);
    for (const Way way : {Way::past_the_cache, Way::in_kernel}) {
        SCOPED_TRACE(words_for(way));
        std::filesystem::remove(path("L.BAK"));
        {
            const int league = open(path("L.LGE").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(league, 0);
            ASSERT_EQ(pwrite(league, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
            ASSERT_EQ(pwrite(league, "end", 3, LENGTH - 3), 3);
            ASSERT_EQ(close(league), 0);
        }
        struct stat league {};
        ASSERT_EQ(stat(path("L.LGE").c_str(), &league), 0);
        if (league.st_blocks * 512 >= LENGTH) {
            GTEST_SKIP() << "this file system keeps no holes";
        }
        std::vector<std::string> options{"-y",
                                         "-o",
                                         path("calls").string(),
                                         "-e",
                                         "trace=ioctl,statx,pwrite64,copy_file_range,write",
                                         "-e",
                                         "inject=ioctl:error=EOPNOTSUPP"};
        if (way == Way::in_kernel) {
            options.insert(options.end(), DIRECT_COPY_REFUSED.begin(), DIRECT_COPY_REFUSED.end());
        }
        options.insert(options.end(), {krestix_binary(), "L"});

        const RunResult run = run_in(folder_, traced(options));

        ASSERT_EQ(run.exit_status, 0) << run.err;
        EXPECT_TRUE(copied_by(calls_in(read_file(path("calls"))), way_on_this_file_system(way, path("L.LGE"))));
        struct stat backup {};
        ASSERT_EQ(stat(path("L.BAK").c_str(), &backup), 0);
        EXPECT_EQ(backup.st_size, LENGTH);
        EXPECT_LE(backup.st_blocks * 512, 1024 * 1024) << "the backup filled the league's holes";
        // The data, the 29 offsets among them, at the head and the end; between
        // them only zeros.
        for (const auto& [name, head] : {
                 std::pair<const char*, std::string>{"L.BAK", data            },
                 std::pair<const char*, std::string>{"L.LGE", with_logos(data)}
        }) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(bytes_at(path(name), 0, data.size()) == head) << "the head is not as it must be";
            EXPECT_TRUE(holds_only_zeros(path(name), static_cast<long long>(data.size()), LENGTH - 3))
                << "bytes between the head and the end that are not the league's";
            EXPECT_EQ(bytes_at(path(name), LENGTH - 3, 10), "end");
        }
    }
}

// How a long copy goes, for an interrupt to stop it: the strace options that
// make it go that way, and the call that copies each part.
struct LongCopy {
    const char* name;
    Way way;
    std::vector<std::string> refusals;
    const char* call;
};

void PrintTo(const LongCopy& copy, std::ostream* stream)
{
    *stream << copy.name;
}

class InterruptedCopies : public KrestixTest, public ::testing::WithParamInterface<LongCopy> {};

// A real interrupt, sent once the new file has begun to fill, stops a long
// copy after the part it arrived in: the run ends by that signal, no part
// begins after it, the new file is removed, and the league and the old backup
// are as they were.
TEST_P(InterruptedCopies, StopAfterThePartTheInterruptArrivedIn)
{
    const LongCopy copy = GetParam();
    const std::string original = synthetic_league(128 * 1024 * 1024);
    write_file(path("L.LGE"), original);
    write_file(path("L.BAK"), OLD_BACKUP);
    if (way_on_this_file_system(copy.way, path("L.LGE")) != copy.way) {
        GTEST_SKIP() << "this file system cannot say how to align a copy past the cache";
    }
    const std::string script = "\"$@\" & tracer=$!; "
                               "until [ -s L.BAK.new ] || ! kill -0 $tracer 2>/dev/null; do :; done; "
                               "kill -INT $(cat /proc/$tracer/task/$tracer/children); wait $tracer";
    std::vector<std::string> command{"sh", "-c", script, "sh"};
    // Each part waits 20 ms more, so that the interrupt meets the copy on a
    // loaded machine as well.
    std::vector<std::string> options{
        "-o", path("calls").string(),      "-e", "trace=ioctl,statx," + std::string(copy.call),
        "-e", "inject=ioctl:error=ENOTTY", "-e", "inject=" + std::string(copy.call) + ":delay_exit=20000"};
    options.insert(options.end(), copy.refusals.begin(), copy.refusals.end());
    options.insert(options.end(), {krestix_binary(), "L"});
    const std::vector<std::string> krestix = traced(options);
    command.insert(command.end(), krestix.begin(), krestix.end());

    const RunResult run = run_in(folder_, command);

    const std::string calls = read_file(path("calls"));
    EXPECT_NE(calls.find("+++ killed by SIGINT +++"), std::string::npos) << calls;
    const std::size_t signal_arrived = calls.find("--- SIGINT");
    ASSERT_NE(signal_arrived, std::string::npos) << run.err;
    EXPECT_EQ(calls.find(std::string(copy.call) + "(", signal_arrived), std::string::npos)
        << "a part of the copy began after the interrupt:\n"
        << calls;
    EXPECT_TRUE(read_file(path("L.LGE")) == original) << "the league changed";
    EXPECT_EQ(read_file(path("L.BAK")), OLD_BACKUP);
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.BAK", "L.LGE", "calls"}));
}

INSTANTIATE_TEST_SUITE_P(Long, InterruptedCopies,
                         ::testing::Values(LongCopy{"past_the_cache", Way::past_the_cache, {}, "pwrite64"},
                                           LongCopy{"in_kernel", Way::in_kernel, DIRECT_COPY_REFUSED,
                                                    "copy_file_range"}),
                         name_of<LongCopy>);

// Where no system copy is offered, the block copy meets a full device and a
// file size limit as it always did: a failed write of the new file.
struct NoRoom {
    const char* name;
    std::vector<std::string> command; // what runs the traced krestix
    const char* reason;
};

void PrintTo(const NoRoom& no_room, std::ostream* stream)
{
    *stream << no_room.name;
}

class BlockCopyWithoutRoom : public KrestixTest, public ::testing::WithParamInterface<NoRoom> {};

TEST_P(BlockCopyWithoutRoom, FailsAsAWriteOfTheNewFile)
{
    const NoRoom no_room = GetParam();
    if (no_room.command.front() == "unshare" && run_in(folder_, {"unshare", "-m", "true"}).exit_status != 0) {
        GTEST_SKIP() << "this machine gives no mount namespace for a small device";
    }
    const std::string original = synthetic_league(16384);
    std::filesystem::create_directory(path("start"));
    std::filesystem::create_directory(path("device"));
    write_file(path("start/L.LGE"), original);
    write_file(path("start/L.BAK"), OLD_BACKUP);
    std::vector<std::string> command = no_room.command;
    const std::vector<std::string> krestix =
        traced({"-e", "trace=ioctl,statx,copy_file_range", "-e", "inject=ioctl:error=ENOTTY", "-e",
                "inject=statx:error=ENOSYS", "-e", "inject=copy_file_range:error=EXDEV", krestix_binary(), "L"});
    command.insert(command.end(), krestix.begin(), krestix.end());

    const RunResult run = run_in(folder_, command);

    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_EQ(run.out, "\nMaking backup of .LGE file......Copy failed\n");
    EXPECT_EQ(run.err, copy_failure_note("write", "L.BAK", no_room.reason, original.size()));
    EXPECT_EQ(read_file(path("kept/L.LGE")), original);
    EXPECT_EQ(read_file(path("kept/L.BAK")), OLD_BACKUP);
    EXPECT_EQ(read_file(path("names")), "L.BAK\nL.LGE\n");
}

// Lays the league and the old backup out in device, runs the command after
// it there, and keeps what that left in kept and names, since a device
// mounted in a namespace of its own goes with it.
const std::string RUN_IN_DEVICE = "cp start/L.LGE start/L.BAK device && mkdir kept && cd device && "
                                  "{ \"$@\"; status=$?; cp L.LGE L.BAK ../kept; ls -A >../names; exit $status; }";

INSTANTIATE_TEST_SUITE_P(
    Real, BlockCopyWithoutRoom,
    ::testing::Values(
        NoRoom{
            "full_device",
            {"unshare", "-m", "sh", "-c", "mount -t tmpfs -o size=24k krestix-test device && " + RUN_IN_DEVICE, "sh"},
            "No space left on device"
},
        NoRoom{
            "file_size_limit", {"sh", "-c", RUN_IN_DEVICE, "sh", "prlimit", "--fsize=8192", "--"}, "File too large"}),
    name_of<NoRoom>);

} // namespace
} // namespace krestix_test
