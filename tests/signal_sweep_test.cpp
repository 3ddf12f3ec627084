// The signal sweep: an interrupt is delivered at every system call of a run in
// turn. Up to the open for update it must end the run by that signal with the
// league untouched, no new file left and the old backup as it was (or the
// complete new one); from the open for update on, the run must finish, show
// its last text, and only then end by the signal.
#include <csignal>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace krestix_test {
namespace {

struct Interrupt {
    const char* name;
    const char* signal;
    int number;
    bool by_blocks; // every system copy refused, so that the copy goes block by block
    // A second run on a league that already has its logo numbers and was
    // saved since, beside its first run's backup: nothing is written, and
    // the backup is kept.
    bool needs_nothing;
};

// The strace options that refuse every clone (an ioctl, which a standard
// stream that is not a terminal refuses with ENOTTY too), every copy past the
// cache (statx, as a kernel that cannot say how to align one) and every
// in-kernel copy.
const std::vector<std::string> SYSTEM_COPY_REFUSED{
    "-e", "inject=ioctl:error=ENOTTY", "-e", "inject=statx:error=ENOSYS", "-e", "inject=copy_file_range:error=EXDEV"};

bool is_system_copy_call(const std::string& call)
{
    return call == "ioctl" || call == "statx" || call == "copy_file_range";
}

bool is_memory_call(const std::string& call)
{
    return call == "mmap" || call == "munmap" || call == "mprotect" || call == "mremap" || call == "brk" ||
           call == "madvise";
}

void PrintTo(const Interrupt& interrupt, std::ostream* stream)
{
    *stream << interrupt.name;
}

class SignalSweep : public KrestixTest, public ::testing::WithParamInterface<Interrupt> {};

TEST_P(SignalSweep, EveryCallStopsTheRunCleanlyOrHoldsTheSignalToTheEnd)
{
    // Under an emulator strace sees the emulator's own system calls among the
    // program's, and a signal at one of them is the emulator's to handle, so
    // the sweep is no sweep of krestix there.
    if (emulator() != nullptr) {
        GTEST_SKIP() << "the signal sweep is left out under an emulator (" << emulator()
                     << "): strace sees the emulator's own system calls, not krestix's alone";
    }
    const Interrupt interrupt = GetParam();
    const std::string original = synthetic_league(16384);
    std::string saved = with_logos(original);
    saved[5000] = static_cast<char>(saved[5000] ^ 1);
    const std::string& league_before = interrupt.needs_nothing ? saved : original;
    const std::string& league_after = interrupt.needs_nothing ? saved : with_logos(original);
    const std::string old_backup = interrupt.needs_nothing ? original : std::string(1000, 'o');
    const SweepFolder sweep = sweep_folder(path("run"));
    const std::filesystem::path& folder = sweep.folder;
    const std::string& prefix = sweep.prefix;
    const auto lay_out_the_folder = [&] { lay_out(sweep, &league_before, old_backup); };

    lay_out_the_folder();
    const std::vector<std::string> refusals = interrupt.by_blocks ? SYSTEM_COPY_REFUSED : std::vector<std::string>{};
    std::vector<std::string> listed{"-o", path("calls").string()};
    listed.insert(listed.end(), refusals.begin(), refusals.end());
    listed.insert(listed.end(), {krestix_binary(), prefix});
    const RunResult listing = run_in(folder, traced(listed));
    ASSERT_EQ(listing.exit_status, 0) << listing.err;
    const std::vector<TracedCall> calls = calls_in(read_file(path("calls")));
    // From the open for update on, a signal is held. The run's last call of
    // its own closes standard output; a signal that comes with one of the
    // calls by which the process then exits is too late to be seen.
    std::size_t open_for_update = calls.size();
    std::size_t output_closed = calls.size();
    for (std::size_t index = 0; index < calls.size(); ++index) {
        if (calls[index].line.find("L.LGE\", O_RDWR") != std::string::npos) {
            open_for_update = index;
        }
        if (calls[index].line.rfind("close(1)", 0) == 0) {
            output_closed = index;
        }
    }
    ASSERT_LT(open_for_update, calls.size()) << "no open for update in the trace";
    // From the last handler put in place before the league is first opened,
    // a signal that stops the run is caught, and the run says what it left.
    std::size_t caught = calls.size();
    for (std::size_t index = 0; index < calls.size(); ++index) {
        if (calls[index].line.find("L.LGE\"") != std::string::npos) {
            break;
        }
        if (calls[index].name == "rt_sigaction") {
            caught = index;
        }
    }
    ASSERT_LT(caught, open_for_update) << "no handler is put in place before the league is opened";
    ASSERT_LT(output_closed, calls.size()) << "standard output is never closed in the trace";

    std::map<std::string, int> occurrences;
    int stopped = 0;
    int held = 0;
    for (std::size_t index = 0; index < calls.size(); ++index) {
        const std::string& call = calls[index].name;
        const int occurrence = ++occurrences[call];
        // The exec that starts krestix belongs to the caller, not to the run;
        // refused calls are swept where they are not refused. The memory
        // calls are the C library's and a sanitizer's runtime's, whose count
        // and order differ from run to run, so that an occurrence of them
        // names no one point of the run.
        if (call == "execve" || is_memory_call(call) || (interrupt.by_blocks && is_system_copy_call(call))) {
            continue;
        }
        SCOPED_TRACE(std::string(interrupt.name) + " at " + call + " #" + std::to_string(occurrence));
        lay_out_the_folder();

        std::vector<std::string> options{
            "-e", "trace=" + call + (interrupt.by_blocks ? ",ioctl,statx,copy_file_range" : ""), "-e",
            "inject=" + call + ":signal=" + interrupt.signal + ":when=" + std::to_string(occurrence)};
        options.insert(options.end(), refusals.begin(), refusals.end());
        options.insert(options.end(), {krestix_binary(), prefix});
        const RunResult run = run_in(folder, traced(options));
        const std::string league = read_file(prefix + ".LGE");
        const std::string backup = read_file(prefix + ".BAK");

        EXPECT_EQ(names_in(folder), (std::vector<std::string>{"L.BAK", "L.LGE"})) << "a new file was left";
        if (index < open_for_update) {
            ++stopped;
            EXPECT_EQ(run.signal, interrupt.number) << "status " << run.exit_status << ": " << run.out;
            EXPECT_TRUE(league == league_before) << "the league changed";
            EXPECT_TRUE(backup == old_backup || backup == original) << "the old backup was damaged";
            if (index > caught) {
                EXPECT_NE(run.err.find("krestix: stopped; " + prefix + ".LGE is untouched\n"), std::string::npos)
                    << run.err;
            }
        } else {
            ++held;
            if (index <= output_closed) {
                EXPECT_EQ(run.signal, interrupt.number) << "status " << run.exit_status;
            }
            EXPECT_EQ(run.out, success_texts());
            EXPECT_TRUE(league == league_after) << "the league is not patched";
            EXPECT_TRUE(backup == original) << "the backup is not complete";
        }
        if (HasFailure()) {
            break;
        }
    }
    std::cout << "signal sweep with " << interrupt.name << ": " << calls.size() << " calls, " << stopped
              << " stopped the run, " << held << " were held to its end\n";
}

INSTANTIATE_TEST_SUITE_P(
    AtEveryCall, SignalSweep,
    ::testing::Values(Interrupt{"SIGINT", "SIGINT", SIGINT, false, false},
                      Interrupt{"SIGTERM", "SIGTERM", SIGTERM, false, false},
                      Interrupt{"SIGHUP", "SIGHUP", SIGHUP, false, false},
                      Interrupt{"SIGINT_copied_by_blocks", "SIGINT", SIGINT, true, false},
                      Interrupt{"SIGINT_on_a_league_that_needs_nothing", "SIGINT", SIGINT, false, true},
                      Interrupt{"SIGTERM_on_a_league_that_needs_nothing", "SIGTERM", SIGTERM, false, true}),
    name_of<Interrupt>);

} // namespace
} // namespace krestix_test
