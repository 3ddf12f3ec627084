// The fault sweep: every system call that krestix makes on the league file,
// and separately on the backup file, is failed in turn, one occurrence at a
// time, and every outcome must leave the league exactly patched, untouched,
// or restorable from a complete backup with the restore message shown.
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace krestix_test {
namespace {

struct SweepTarget {
    const char* name;
    const char* extension;
    std::size_t fewest_calls; // fewer calls than this on the file cannot be a whole run
};

void PrintTo(const SweepTarget& target, std::ostream* stream)
{
    *stream << target.name;
}

// The names of the system calls in a strace log, in order.
std::vector<std::string> calls_in(const std::string& log)
{
    std::vector<std::string> calls;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) {
            end = log.size();
        }
        // Lines start with the process id, since the trace follows children.
        std::string line = log.substr(start, end - start);
        start = end + 1;
        line.erase(0, line.find_first_not_of("0123456789 "));
        const std::size_t parenthesis = line.find('(');
        if (line.empty() || line[0] == '+' || line[0] == '-' || parenthesis == std::string::npos) {
            continue;
        }
        calls.push_back(line.substr(0, parenthesis));
    }
    return calls;
}

bool is_write_call(const std::string& call)
{
    return call == "write" || call == "pwrite64" || call == "writev" || call == "pwritev" || call == "pwritev2";
}

class FaultSweep : public KrestixTest, public ::testing::WithParamInterface<SweepTarget> {};

TEST_P(FaultSweep, EveryFailedCallLeavesTheLeagueWholeOrRestorable)
{
    const SweepTarget target = GetParam();
    // Long enough for the backup to take several blocks: first, middle and last.
    const std::string original = synthetic_league(300 * 1024);
    const std::string patched = with_logos(original);
    const std::filesystem::path folder = path("run");
    const std::string prefix = (folder / "L").string();
    const std::string league = prefix + ".LGE";
    const std::string backup = prefix + ".BAK";
    const std::string watched = prefix + target.extension;

    // The run that lists the calls on the watched file.
    std::filesystem::create_directory(folder);
    write_file(league, original);
    const RunResult listing =
        run_in(folder, traced({"-o", path("calls").string(), "-P", watched, KRESTIX_BINARY, prefix}));
    ASSERT_EQ(listing.exit_status, 0) << listing.err;
    const std::vector<std::string> calls = calls_in(read_file(path("calls")));
    ASSERT_GE(calls.size(), target.fewest_calls) << "too few calls on " << watched << " to be a sweep";
    ASSERT_TRUE(std::any_of(calls.begin(), calls.end(), is_write_call)) << "no write on " << watched;

    std::map<std::string, int> occurrences;
    int cases = 0;
    for (const std::string& call : calls) {
        const int occurrence = ++occurrences[call];
        std::vector<const char*> errors{"EIO"};
        if (is_write_call(call)) {
            errors.push_back("ENOSPC");
        }
        for (const char* error : errors) {
            ++cases;
            const std::string injection = "inject=" + call + ":error=" + error + ":when=" + std::to_string(occurrence);
            SCOPED_TRACE(call + " #" + std::to_string(occurrence) + " on " + watched + " fails with " + error);
            std::filesystem::remove_all(folder);
            std::filesystem::create_directory(folder);
            write_file(league, original);

            std::vector<std::string> command{"timeout", "-s", "KILL", "60"};
            const std::vector<std::string> strace =
                traced({"-P", watched, "-e", "trace=" + call, "-e", injection, KRESTIX_BINARY, prefix});
            command.insert(command.end(), strace.begin(), strace.end());
            const RunResult run = run_in(folder, command);
            const std::string league_after = read_file(league);
            const bool backup_exists = std::filesystem::exists(backup);
            const bool backup_complete = backup_exists && read_file(backup) == original;

            EXPECT_EQ(run.signal, 0);
            EXPECT_TRUE(run.exit_status == 0 || run.exit_status == 1 || run.exit_status == 3)
                << "status " << run.exit_status << ": " << run.err;
            EXPECT_EQ(league_after.size(), original.size());
            if (run.exit_status == 0) {
                EXPECT_EQ(league_after, patched);
                EXPECT_TRUE(backup_complete);
                EXPECT_EQ(run.out, success_texts());
                EXPECT_EQ(run.err, "");
            } else {
                EXPECT_EQ(run.out.find("Logo operation Complete!"), std::string::npos) << run.out;
            }
            if (league_after != original) {
                EXPECT_TRUE(backup_complete) << "the league changed without a complete backup";
                EXPECT_TRUE(run.exit_status == 0 ||
                            (run.exit_status == 3 && run.out.find(restore_texts(prefix)) != std::string::npos))
                    << "the league changed and the run did not ask for the restore: " << run.out;
            }
            if (run.exit_status == 1) {
                EXPECT_EQ(league_after, original);
            }
        }
    }
    std::cout << "fault sweep on the " << target.name << " file: " << calls.size() << " calls, " << cases << " cases\n";
}

INSTANTIATE_TEST_SUITE_P(OnEachFile, FaultSweep,
                         ::testing::Values(SweepTarget{"league", ".LGE", 31}, SweepTarget{"backup", ".BAK", 5}),
                         name_of<SweepTarget>);

} // namespace
} // namespace krestix_test
