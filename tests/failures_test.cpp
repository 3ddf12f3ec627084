// Real I/O failures: a backup on a device that is full, and write errors
// injected into the system calls on the league file.
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "support.h"

namespace krestix_test {
namespace {

using Failures = KrestixTest;

TEST_F(Failures, BackupOnAFullDeviceFailsTheCopyAndLeavesTheLeagueUntouched)
{
    const std::string original = synthetic_league(16384);
    write_file(path("L.LGE"), original);
    std::filesystem::create_symlink("/dev/full", path("L.BAK"));

    const RunResult run = krestix({"L"});

    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "\nMaking backup of .LGE file......Copy failed\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(path("L.LGE")), original);
}

struct InjectedWriteError {
    int failing_write; // which write on the league fails, counted from 1
    const char* error;
};

void PrintTo(const InjectedWriteError& injected, std::ostream* stream)
{
    *stream << "write " << injected.failing_write << " fails with " << injected.error;
}

class LeagueWriteErrors : public KrestixTest, public ::testing::WithParamInterface<InjectedWriteError> {};

// Each logo byte reaches the league in a write of its own, at the positioning
// for the next entry or, for the last one, at the close. A failed write of
// entry N is therefore seen after N labels, and the bytes before it stay.
TEST_P(LeagueWriteErrors, NameTheFailedAddressAndAskForTheRestore)
{
    const InjectedWriteError injected = GetParam();
    const std::string original = synthetic_league(16384);
    write_file(path("L.LGE"), original);
    const auto failing_entry = static_cast<std::size_t>(injected.failing_write);
    const ExpectedEntry& failed = EXPECTED_TABLE.at(failing_entry - 1);

    const RunResult run = run_in(folder_, traced({"-P", path("L.LGE").string(), "-e", "trace=write", "-e",
                                                  "inject=write:error=" + std::string(injected.error) +
                                                      ":when=" + std::to_string(injected.failing_write),
                                                  KRESTIX_BINARY, "L"}));

    EXPECT_EQ(run.exit_status, 3);
    EXPECT_EQ(run.out, backup_texts() + labels(failing_entry) + "\nError writing at address _" +
                           std::to_string(failed.offset) + "_." + restore_texts("L"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(path("L.LGE")), with_logos(original, failing_entry - 1));
    EXPECT_EQ(read_file(path("L.BAK")), original);
}

INSTANTIATE_TEST_SUITE_P(Injected, LeagueWriteErrors,
                         ::testing::Values(InjectedWriteError{1, "EIO"}, InjectedWriteError{11, "ENOSPC"},
                                           InjectedWriteError{29, "EIO"}),
                         [](const ::testing::TestParamInfo<InjectedWriteError>& case_info) {
                             return "write_" + std::to_string(case_info.param.failing_write) + "_" +
                                    case_info.param.error;
                         });

// Standard output that takes no text: a full device, and a pipe whose reader
// has already gone.
struct LostOutput {
    const char* name;
    const char* reason;
};

void PrintTo(const LostOutput& output, std::ostream* stream)
{
    *stream << output.name;
}

class LostOutputs : public KrestixTest, public ::testing::WithParamInterface<LostOutput> {};

TEST_P(LostOutputs, DoNotStopThePatchHalfWay)
{
    const LostOutput output = GetParam();
    const std::string original = synthetic_league(16384);
    write_file(path("L.LGE"), original);
    int descriptor = -1;
    int pipe_ends[2] = {-1, -1};
    if (std::string(output.name) == "full_device") {
        descriptor = open("/dev/full", O_WRONLY);
    } else {
        ASSERT_EQ(pipe(pipe_ends), 0);
        close(pipe_ends[0]);
        descriptor = pipe_ends[1];
    }
    ASSERT_GE(descriptor, 0);

    const RunResult run = run_in(folder_, {KRESTIX_BINARY, "L"}, descriptor);
    close(descriptor);

    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, std::string("krestix: standard output: ") + output.reason + "\n");
    EXPECT_EQ(read_file(path("L.LGE")), with_logos(original));
    EXPECT_EQ(read_file(path("L.BAK")), original);
}

INSTANTIATE_TEST_SUITE_P(Lost, LostOutputs,
                         ::testing::Values(LostOutput{"full_device", "No space left on device"},
                                           LostOutput{"pipe_without_reader", "Broken pipe"}),
                         name_of<LostOutput>);

// Standard streams that the caller closed: the files krestix opens would take
// their descriptors, and the texts would land in the league.
struct ClosedStreams {
    const char* name;
    std::vector<int> closed;
    bool output_on_full_device; // so that the end of the run writes to the error stream
};

void PrintTo(const ClosedStreams& streams, std::ostream* stream)
{
    *stream << streams.name;
}

class ClosedStandardStreams : public KrestixTest, public ::testing::WithParamInterface<ClosedStreams> {};

TEST_P(ClosedStandardStreams, NeverLetTheTextsReachTheLeague)
{
    const ClosedStreams streams = GetParam();
    const std::string original = synthetic_league(16384);
    write_file(path("L.LGE"), original);
    const int full_device = streams.output_on_full_device ? open("/dev/full", O_WRONLY) : -1;

    const RunResult run = run_in(folder_, {KRESTIX_BINARY, "L"}, full_device, streams.closed);
    if (full_device >= 0) {
        close(full_device);
    }

    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(read_file(path("L.LGE")), with_logos(original));
    EXPECT_EQ(read_file(path("L.BAK")), original);
}

INSTANTIATE_TEST_SUITE_P(Closed, ClosedStandardStreams,
                         ::testing::Values(
                             ClosedStreams{
                                 "output", {1},
                                  false
},
                             ClosedStreams{"error_with_output_on_a_full_device", {2}, true},
                             ClosedStreams{"all_three", {0, 1, 2}, false}),
                         name_of<ClosedStreams>);

} // namespace
} // namespace krestix_test
