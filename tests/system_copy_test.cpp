// The backup by the system's own copy: a clone first, then an in-kernel copy
// in parts, then the block copy. Refusals that mean "not here" move on to the
// next way, every other error fails the copy, and an interrupt stops a long
// in-kernel copy between its parts. Refusals and errors are injected into the
// real calls with strace; a clone is always refused here, so that the cases
// hold on every file system (the clones themselves are checked on XFS and
// btrfs by clone_test.cpp).
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support.h"

namespace krestix_test {
namespace {

// Longer than two parts of an in-kernel copy (8 MiB each) and not a whole
// number of blocks, so that the copy takes two full parts, a short one and
// the end.
constexpr std::size_t LEAGUE_SIZE = 20 * 1024 * 1024 + 12345;

const std::string OLD_BACKUP(100, 'o');

// How the bytes reached the new file in a run traced with -y.
enum class Way { in_kernel, blocks };

// True when the traced calls moved bytes into the new file by way.
bool copied_by(const std::vector<TracedCall>& calls, Way way)
{
    const std::string call = way == Way::in_kernel ? "copy_file_range" : "write";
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
    std::vector<std::string> options{"-y",
                                     "-o",
                                     path("calls").string(),
                                     "-e",
                                     "trace=ioctl,copy_file_range,write",
                                     "-e",
                                     std::string("inject=ioctl:") + refusal.clone};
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
    EXPECT_TRUE(copied_by(calls_in(read_file(path("calls"))), refusal.way))
        << "the copy did not go on " << (refusal.way == Way::in_kernel ? "in the kernel" : "by blocks");
}

INSTANTIATE_TEST_SUITE_P(
    ByTheManualPages, RefusedSystemCopies,
    ::testing::Values(Refusal{"clone_EOPNOTSUPP", "error=EOPNOTSUPP", nullptr, Way::in_kernel},
                      Refusal{"clone_ENOTTY", "error=ENOTTY", nullptr, Way::in_kernel},
                      Refusal{"clone_EXDEV", "error=EXDEV", nullptr, Way::in_kernel},
                      Refusal{"clone_EINVAL", "error=EINVAL", nullptr, Way::in_kernel},
                      Refusal{"clone_ENOSYS", "error=ENOSYS", nullptr, Way::in_kernel},
                      Refusal{"clone_EBADF", "error=EBADF", nullptr, Way::in_kernel},
                      Refusal{"clone_EPERM", "error=EPERM", nullptr, Way::in_kernel},
                      Refusal{"clone_ETXTBSY", "error=ETXTBSY", nullptr, Way::in_kernel},
                      Refusal{"in_kernel_EOPNOTSUPP", "error=ENOTTY", "error=EOPNOTSUPP", Way::blocks},
                      Refusal{"in_kernel_EXDEV", "error=ENOTTY", "error=EXDEV", Way::blocks},
                      Refusal{"in_kernel_EINVAL", "error=ENOTTY", "error=EINVAL", Way::blocks},
                      Refusal{"in_kernel_ENOSYS", "error=ENOTTY", "error=ENOSYS", Way::blocks},
                      Refusal{"in_kernel_EPERM", "error=ENOTTY", "error=EPERM", Way::blocks},
                      Refusal{"in_kernel_ETXTBSY", "error=ENOTTY", "error=ETXTBSY", Way::blocks},
                      // An end reported at the very start of a league that is not empty.
                      Refusal{"in_kernel_end_at_the_start", "error=ENOTTY", "retval=0:when=1", Way::blocks}),
    name_of<Refusal>);

struct SystemCopyFault {
    const char* name;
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
    std::vector<std::string> options{"-e", "trace=ioctl,copy_file_range", "-e", "inject=ioctl:error=ENOTTY"};
    if (std::string(fault.injection).rfind("ioctl", 0) == 0) {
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
    ::testing::Values(SystemCopyFault{"clone_EIO", "ioctl:error=EIO", "Input/output error"},
                      SystemCopyFault{"clone_ENOSPC", "ioctl:error=ENOSPC", "No space left on device"},
                      SystemCopyFault{"in_kernel_EIO", "copy_file_range:error=EIO:when=1", "Input/output error"},
                      SystemCopyFault{"in_kernel_ENOSPC_after_a_part", "copy_file_range:error=ENOSPC:when=2",
                                      "No space left on device"},
                      SystemCopyFault{"in_kernel_refused_after_a_part", "copy_file_range:error=EXDEV:when=2",
                                      "Invalid cross-device link"},
                      SystemCopyFault{"in_kernel_end_short_of_the_league", "copy_file_range:retval=0:when=2",
                                      "Input/output error"}),
    name_of<SystemCopyFault>);

using SystemCopy = KrestixTest;

// A sparse league, where no clone is possible, gets a sparse backup, as cp
// makes one: 2 GiB and 100 bytes holding 20 KiB of data take about 20 KiB of
// backup, which is still the league byte for byte.
TEST_F(SystemCopy, SparseLeagueGetsASparseBackup)
{
    constexpr off_t LENGTH = (off_t{2} << 30) + 100;
    const std::string data = synthetic_league(20 * 1024);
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

    const RunResult run =
        run_in(folder_, traced({"-e", "trace=ioctl", "-e", "inject=ioctl:error=EOPNOTSUPP", krestix_binary(), "L"}));

    ASSERT_EQ(run.exit_status, 0) << run.err;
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

// A real interrupt, sent once the new file has begun to fill, stops a long
// in-kernel copy after the part it arrived in: the run ends by that signal,
// no part begins after it, the new file is removed, and the league and the
// old backup are as they were.
TEST_F(SystemCopy, InterruptStopsALongInKernelCopyAfterThePartItArrivedIn)
{
    const std::string original = synthetic_league(128 * 1024 * 1024);
    write_file(path("L.LGE"), original);
    write_file(path("L.BAK"), OLD_BACKUP);
    const std::string script = "\"$@\" & tracer=$!; "
                               "until [ -s L.BAK.new ] || ! kill -0 $tracer 2>/dev/null; do :; done; "
                               "kill -INT $(cat /proc/$tracer/task/$tracer/children); wait $tracer";
    std::vector<std::string> command{"sh", "-c", script, "sh"};
    const std::vector<std::string> krestix = traced({"-o", path("calls").string(), "-e", "trace=ioctl,copy_file_range",
                                                     "-e", "inject=ioctl:error=ENOTTY", krestix_binary(), "L"});
    command.insert(command.end(), krestix.begin(), krestix.end());

    const RunResult run = run_in(folder_, command);

    const std::string calls = read_file(path("calls"));
    EXPECT_NE(calls.find("+++ killed by SIGINT +++"), std::string::npos) << calls;
    const std::size_t signal_arrived = calls.find("--- SIGINT");
    ASSERT_NE(signal_arrived, std::string::npos) << run.err;
    EXPECT_EQ(calls.find("copy_file_range(", signal_arrived), std::string::npos)
        << "a part of the copy began after the interrupt:\n"
        << calls;
    EXPECT_TRUE(read_file(path("L.LGE")) == original) << "the league changed";
    EXPECT_EQ(read_file(path("L.BAK")), OLD_BACKUP);
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.BAK", "L.LGE", "calls"}));
}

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
        traced({"-e", "trace=ioctl,copy_file_range", "-e", "inject=ioctl:error=ENOTTY", "-e",
                "inject=copy_file_range:error=EXDEV", krestix_binary(), "L"});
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
