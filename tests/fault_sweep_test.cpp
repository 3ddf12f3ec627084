// The fault sweep: every system call that krestix makes on the league file,
// the backup, the new file that replaces the backup, and their folder, is
// failed in turn, one occurrence at a time. Every outcome must leave the
// league exactly patched, untouched, or restorable from a complete backup with
// the restore message shown; no new file behind; and the old backup as it was
// unless the complete new one has replaced it. The sweep runs on a first run,
// on a second run on a league that needs nothing, whose backup is kept and
// which writes nothing, and on a run on a league one logo number short whose
// old backup differs from the league as it was only in its very last byte, so
// that a comparison cut short by a failed read would keep a backup it must
// replace.
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace krestix_test {
namespace {

// What stands in the folder before the run.
enum class Scenario {
    first_run,        // the league as it was, and an old backup of something else
    second_run,       // the league patched, and the backup of it as it was, which is kept
    backup_near_miss, // the league one logo number short, and a backup that differs from it as it was in its
                      // last byte
};

struct SweepTarget {
    const char* name;
    const char* file;         // its name in the run's folder, or nullptr for the folder itself
    std::size_t fewest_calls; // fewer calls than this on the target cannot be a whole run
    Scenario scenario;
    bool by_blocks; // every system copy refused, so that the copy goes block by block
};

// The strace options that refuse every clone (an ioctl, which a standard
// stream that is not a terminal refuses with ENOTTY too), every copy past the
// cache (statx, as a kernel that cannot say how to align one) and every
// in-kernel copy, and the calls they need traced.
const std::vector<std::string> SYSTEM_COPY_REFUSED{
    "-e", "inject=ioctl:error=ENOTTY", "-e", "inject=statx:error=ENOSYS", "-e", "inject=copy_file_range:error=EXDEV"};
const std::string SYSTEM_COPY_CALLS = "ioctl,statx,copy_file_range";

bool is_system_copy_call(const std::string& call)
{
    return call == "ioctl" || call == "statx" || call == "copy_file_range";
}

// True when a line traced with -y touches target in folder: a file named as a
// path argument or as the file of a descriptor, or the folder through a
// descriptor of its own (the working folder's AT_FDCWD does not count).
bool touches(const std::string& line, const std::string& folder, const SweepTarget& target)
{
    if (target.file != nullptr) {
        const std::string name = folder + "/" + target.file;
        return line.find('"' + name + '"') != std::string::npos || line.find('<' + name + '>') != std::string::npos;
    }
    return touches_the_folder_by_descriptor(line, folder);
}

void PrintTo(const SweepTarget& target, std::ostream* stream)
{
    *stream << target.name;
}

class FaultSweep : public KrestixTest, public ::testing::WithParamInterface<SweepTarget> {};

TEST_P(FaultSweep, EveryFailedCallLeavesTheLeagueWholeOrRestorable)
{
    const SweepTarget target = GetParam();
    // Long enough for the backup to take several blocks: first, middle and last.
    const std::string as_it_was = synthetic_league(300 * 1024);
    const std::string patched = with_logos(as_it_was);
    std::string near_miss = as_it_was;
    near_miss.back() = static_cast<char>(near_miss.back() ^ 1);
    // original is the league at the start of the run, and the complete backup
    // is what NAME.BAK must hold once the run has made or kept it.
    const std::string original = target.scenario == Scenario::first_run    ? as_it_was
                                 : target.scenario == Scenario::second_run ? patched
                                                                           : with_logos(as_it_was, ENTRIES - 1);
    const std::string old_backup = target.scenario == Scenario::first_run    ? std::string(1000, 'o')
                                   : target.scenario == Scenario::second_run ? as_it_was
                                                                             : near_miss;
    const std::string complete_backup = target.scenario == Scenario::second_run ? as_it_was : original;
    const SweepFolder sweep = sweep_folder(path("run"));
    const std::filesystem::path& folder = sweep.folder;
    const std::string& prefix = sweep.prefix;
    const std::string& league = sweep.league;
    const std::string& backup = sweep.backup;
    const auto lay_out_the_folder = [&] { lay_out(sweep, &original, old_backup); };

    // The run that lists every call, each with the files it touches. The calls
    // are failed by their place among all calls of their name, so that the new
    // file and the folder are reached as well as the two named files.
    lay_out_the_folder();
    std::vector<std::string> listed{"-y", "-o", path("calls").string()};
    if (target.by_blocks) {
        listed.insert(listed.end(), SYSTEM_COPY_REFUSED.begin(), SYSTEM_COPY_REFUSED.end());
    }
    listed.insert(listed.end(), {krestix_binary(), prefix});
    const RunResult listing = run_in(folder, traced(listed));
    ASSERT_EQ(listing.exit_status, 0) << listing.err;
    std::vector<std::pair<std::string, int>> swept; // name and place among the calls of that name
    std::map<std::string, int> occurrences;
    for (const TracedCall& call : calls_in(read_file(path("calls")))) {
        const int occurrence = ++occurrences[call.name];
        if (touches(call.line, folder.string(), target) && !(target.by_blocks && is_system_copy_call(call.name))) {
            swept.emplace_back(call.name, occurrence);
        }
    }
    ASSERT_GE(swept.size(), target.fewest_calls) << "too few calls on the " << target.name << " to be a sweep";

    int cases = 0;
    for (const auto& [call, occurrence] : swept) {
        std::vector<const char*> errors{"EIO"};
        if (is_write_call(call)) {
            errors.push_back("ENOSPC");
        }
        for (const char* error : errors) {
            ++cases;
            const std::string injection = "inject=" + call + ":error=" + error + ":when=" + std::to_string(occurrence);
            SCOPED_TRACE(call + " #" + std::to_string(occurrence) + " on the " + target.name + " fails with " + error);
            lay_out_the_folder();

            std::vector<std::string> command{"timeout", "-s", "KILL", "60"};
            std::vector<std::string> options{"-e", "trace=" + call, "-e", injection};
            if (target.by_blocks) {
                options[1] += "," + SYSTEM_COPY_CALLS;
                options.insert(options.end(), SYSTEM_COPY_REFUSED.begin(), SYSTEM_COPY_REFUSED.end());
            }
            options.insert(options.end(), {krestix_binary(), prefix});
            const std::vector<std::string> strace = traced(options);
            command.insert(command.end(), strace.begin(), strace.end());
            const RunResult run = run_in(folder, command);
            const std::string league_after = read_file(league);
            const bool backup_complete = read_file(backup) == complete_backup;

            EXPECT_EQ(run.signal, 0);
            EXPECT_TRUE(run.exit_status == 0 || run.exit_status == 1 || run.exit_status == 3)
                << "status " << run.exit_status << ": " << run.err;
            EXPECT_EQ(league_after.size(), original.size());
            EXPECT_EQ(names_in(folder), (std::vector<std::string>{"L.BAK", "L.LGE"})) << "a new file was left";
            EXPECT_TRUE(backup_complete || read_file(backup) == old_backup) << "the old backup was damaged";
            if (run.exit_status == 0) {
                EXPECT_EQ(league_after, patched);
                EXPECT_TRUE(backup_complete);
                EXPECT_EQ(run.out, success_texts());
                EXPECT_EQ(run.err.find("cannot"), std::string::npos) << run.err;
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
    std::cout << "fault sweep on the " << target.name << ": " << swept.size() << " calls, " << cases << " cases\n";
}

INSTANTIATE_TEST_SUITE_P(
    OnEachFile, FaultSweep,
    ::testing::Values(SweepTarget{"league", "L.LGE", 31, Scenario::first_run, false},
                      SweepTarget{"backup", "L.BAK", 1, Scenario::first_run, false},
                      SweepTarget{"new_file", "L.BAK.new", 5, Scenario::first_run, false},
                      SweepTarget{"folder", nullptr, 3, Scenario::first_run, false},
                      SweepTarget{"league_on_a_second_run", "L.LGE", 10, Scenario::second_run, false},
                      SweepTarget{"kept_backup", "L.BAK", 1, Scenario::second_run, false},
                      SweepTarget{"league_past_a_near_miss", "L.LGE", 31, Scenario::backup_near_miss, false},
                      SweepTarget{"backup_of_a_near_miss", "L.BAK", 5, Scenario::backup_near_miss, false},
                      SweepTarget{"league_copied_by_blocks", "L.LGE", 31, Scenario::first_run, true},
                      SweepTarget{"new_file_copied_by_blocks", "L.BAK.new", 5, Scenario::first_run, true}),
    name_of<SweepTarget>);

} // namespace
} // namespace krestix_test
