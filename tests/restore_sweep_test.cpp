// --restore and --restore-logos under faults: every system call that they
// make on the league, the backup, the new file a gone league is made again in,
// and their folder, is failed in turn, made to report a write it never made,
// or met by SIGKILL, SIGINT or SIGTERM, for a restore in place, for one that
// makes the league again, for one that makes it again on a file system
// without hard links (where it writes the league at its own name), and for
// the logo bytes alone put back into a league saved since. Whatever happens,
// the backup stays as it was, the league is never lost nor overwritten by
// anything but the backup's bytes, status 0 is given only where the league
// holds exactly the backup, status 1 only where nothing changed, and a second, untroubled
// restore then ends with the league put back and nothing left beside it.
#include <csignal>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "support.h"

namespace krestix_test {
namespace {

enum class Layout {
    in_place,                // the league patched beside its backup
    re_create,               // the league gone, its backup alone
    re_create_without_links, // the same, on a file system with no hard links and no rename that never replaces
    by_blocks,               // there, with no in-kernel copy either: the league is written block by block
    finish,                  // there, a league made again in part, beside the mark of its making
    logos_only,              // the league patched and saved since by its owner, --restore-logos
};

// One shard of a sweep: the calls whose place in the listing is shard modulo
// shards, so that a long sweep runs as cases of a few seconds each, side by
// side, and together they sweep every call.
struct RestoreCase {
    const char* name;
    Layout layout;
    std::size_t shard;
    std::size_t shards;
};

void PrintTo(const RestoreCase& restore_case, std::ostream* stream)
{
    *stream << restore_case.name;
}

// What is done to one call.
struct Trouble {
    std::string name;      // for the trace of a failure
    std::string injection; // strace's inject= value, without :when=
    int signal;            // the signal that ends the run, or 0
};

// The result of a traced call: the number after the last " = ".
long result_of(const std::string& line)
{
    const std::size_t equals = line.rfind(" = ");
    return equals == std::string::npos ? -1 : std::stol(line.substr(equals + 3));
}

// True when a call traced with -y touches a file in folder, or folder itself
// by its name or a descriptor of its own: not a call whose relative names
// merely start there (AT_FDCWD, the working folder's), such as an emulator's
// open of its launcher, nor the exec that starts krestix.
bool touches_the_folder(const TracedCall& call, const std::string& folder)
{
    if (call.name == "execve") {
        return false;
    }
    const std::string& line = call.line;
    return line.find(folder + "/") != std::string::npos || line.find('"' + folder + '"') != std::string::npos ||
           touches_the_folder_by_descriptor(line, folder);
}

class RestoreSweep : public KrestixTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreSweep, EveryTroubleLeavesTheLeagueWholeAndTheBackupAsItWas)
{
    const RestoreCase restore_case = GetParam();
    // Several blocks long where the league is made again, so that its copy
    // takes many calls.
    const bool logos_only = restore_case.layout == Layout::logos_only;
    const bool re_create = restore_case.layout != Layout::in_place && !logos_only;
    const bool finish = restore_case.layout == Layout::finish;
    const bool by_blocks = restore_case.layout == Layout::by_blocks;
    const bool without_links = restore_case.layout == Layout::re_create_without_links || by_blocks || finish;
    const std::string original = synthetic_league(re_create ? 300 * 1024 : 16384);
    const std::string start = original.substr(0, 100 * 1024);
    // A league saved by its owner since the run, outside the 29 offsets:
    // --restore-logos puts back the 29 bytes and keeps that save.
    std::string patched = with_logos(original);
    std::string restored = original;
    if (logos_only) {
        patched[5000] = static_cast<char>(patched[5000] ^ 1);
        restored[5000] = patched[5000];
    }
    const std::string option = logos_only ? "--restore-logos" : "--restore";
    const SweepFolder sweep = sweep_folder(path("run"));
    const std::filesystem::path& folder = sweep.folder;
    const std::string& prefix = sweep.prefix;
    const std::string& league = sweep.league;
    const std::string& backup = sweep.backup;
    const auto lay_out_the_folder = [&] {
        lay_out(sweep, re_create ? (finish ? &start : nullptr) : &patched, original);
        if (finish) {
            write_file(folder / "L.LGE.new", original);
        }
    };
    // The league as a restore may leave it: the backup's bytes, or, for a
    // restore in place, the patched league with any of the 29 bytes put back
    // (and the owner's save kept, for --restore-logos).
    const auto league_is_whole = [&](const std::string& bytes) {
        if (re_create || bytes.size() != restored.size()) {
            return bytes == restored;
        }
        std::string mixed = bytes;
        for (const ExpectedEntry& entry : EXPECTED_TABLE) {
            mixed[static_cast<std::size_t>(entry.offset)] = restored[static_cast<std::size_t>(entry.offset)];
        }
        return mixed == restored;
    };

    // The options that give the file system its kind, for a trace of the
    // calls in trace_set (every call where it is empty).
    const auto file_system = [&](const std::string& trace_set) {
        std::vector<std::string> options{"-e", "trace=" + trace_set};
        if (without_links) {
            options = without_hard_links(trace_set.empty() || !by_blocks ? trace_set : trace_set + ",copy_file_range");
        } else if (trace_set.empty()) {
            options.clear();
        }
        if (by_blocks) {
            options.insert(options.end(), {"-e", "inject=copy_file_range:error=EXDEV"});
        }
        return options;
    };
    const auto traced_restore = [&](std::vector<std::string> options) {
        options.push_back(krestix_binary());
        options.push_back(option);
        options.push_back(prefix);
        return traced(options);
    };

    lay_out_the_folder();
    std::vector<std::string> listing_options{"-y", "-o", path("calls").string()};
    for (const std::string& listing_option : file_system("")) {
        listing_options.push_back(listing_option);
    }
    const RunResult listing = run_in(folder, traced_restore(listing_options));
    ASSERT_EQ(listing.exit_status, 0) << listing.err;
    std::vector<std::pair<TracedCall, int>> swept;
    std::map<std::string, int> occurrences;
    for (const TracedCall& call : calls_in(read_file(path("calls")))) {
        const int occurrence = ++occurrences[call.name];
        // Without hard links, the placing calls fail every time already, as
        // does the in-kernel copy where it is refused.
        const bool placing = call.name == "renameat2" || call.name == "link" || call.name == "linkat";
        const bool refused = placing || (by_blocks && call.name == "copy_file_range");
        if (touches_the_folder(call, folder.string()) && !(without_links && refused)) {
            swept.emplace_back(call, occurrence);
        }
    }
    ASSERT_GE(swept.size(), re_create ? 10u : 20u) << "too few calls to be a sweep";

    int cases = 0;
    std::size_t shard_calls = 0;
    for (std::size_t place = restore_case.shard; place < swept.size(); place += restore_case.shards) {
        const auto& [call, occurrence] = swept[place];
        ++shard_calls;
        std::vector<Trouble> troubles{
            {"EIO",     "error=EIO",      0      },
            {"SIGKILL", "signal=SIGKILL", SIGKILL}
        };
        if (emulator() == nullptr) {
            troubles.push_back({"SIGINT", "signal=SIGINT", SIGINT});
            troubles.push_back({"SIGTERM", "signal=SIGTERM", SIGTERM});
        }
        if (is_write_call(call.name)) {
            troubles.push_back({"ENOSPC", "error=ENOSPC", 0});
            // Reported done, and never made.
            troubles.push_back({"nothing written", "retval=" + std::to_string(result_of(call.line)), 0});
        }
        for (const Trouble& trouble : troubles) {
            ++cases;
            SCOPED_TRACE(call.name + " #" + std::to_string(occurrence) + " meets " + trouble.name + ": " +
                         call.line.substr(0, 160));
            lay_out_the_folder();
            const std::string injection =
                "inject=" + call.name + ":" + trouble.injection + ":when=" + std::to_string(occurrence);
            std::vector<std::string> command{"timeout", "-s", "KILL", "60"};
            std::vector<std::string> options = file_system(call.name);
            options.push_back("-e");
            options.push_back(injection);
            const std::vector<std::string> strace = traced_restore(options);
            command.insert(command.end(), strace.begin(), strace.end());
            const RunResult run = run_in(folder, command);

            EXPECT_TRUE(read_file(backup) == original) << "the backup changed";
            if (run.signal != 0) {
                EXPECT_TRUE(trouble.signal != 0) << "ended by signal " << run.signal;
            } else {
                EXPECT_TRUE(run.exit_status == 0 || run.exit_status == 1 || run.exit_status == 3)
                    << "status " << run.exit_status << ": " << run.err;
            }
            const bool league_stands = std::filesystem::exists(league);
            if (!re_create || finish) {
                EXPECT_TRUE(league_stands) << "the league was lost";
            }
            if (league_stands) {
                const std::string bytes = read_file(league);
                // Where it is written at its own name, a run that stopped
                // may leave part of it, which the next one finishes: its
                // start, or its bytes with holes where a write never reached
                // the disk. (Status 1, which changes nothing, leaves only the
                // start that was laid out.)
                bool part = bytes.size() <= original.size();
                for (std::size_t at = 0; part && at < bytes.size(); ++at) {
                    part = bytes[at] == original[at] || bytes[at] == '\0';
                }
                const bool started = without_links && run.exit_status != 0 && (run.exit_status != 1 || finish) && part;
                EXPECT_TRUE(started || league_is_whole(bytes)) << "the league holds more than the backup's bytes";
            }
            if (run.exit_status == 1) {
                // Status 1 says that nothing changed.
                const std::vector<std::string> laid_out =
                    finish
                        ? std::vector<std::string>{"L.BAK", "L.LGE", "L.LGE.new"}
                        : (re_create ? std::vector<std::string>{"L.BAK"} : std::vector<std::string>{"L.BAK", "L.LGE"});
                EXPECT_EQ(names_in(folder), laid_out) << run.err;
                if (!re_create || finish) {
                    EXPECT_TRUE(read_file(league) == (finish ? start : patched)) << "status 1, yet the league changed";
                }
            }
            if (run.exit_status == 0) {
                EXPECT_TRUE(league_stands && read_file(league) == restored)
                    << "success, yet the league is not the backup: " << run.out << run.err;
            }
            if (run.exit_status == 0) {
                EXPECT_EQ(run.out.find("krestix: "), 0u) << run.out << run.err;
            }

            if (without_links && league_stands && read_file(league) != original) {
                // Left in part, the league must not be backed up by a run:
                // the backup is its one whole copy.
                std::vector<std::string> run_options = file_system("");
                run_options.insert(run_options.end(), {krestix_binary(), prefix});
                const std::string left = read_file(league);
                const RunResult patch_run = run_in(folder, traced(run_options));
                EXPECT_EQ(patch_run.exit_status, 1) << patch_run.err;
                EXPECT_TRUE(read_file(backup) == original) << "a run replaced the backup of a league left in part";
                EXPECT_TRUE(read_file(league) == left) << "a run changed a league left in part";
            }
            const RunResult again = run_in(folder, traced_restore(file_system("")));
            EXPECT_EQ(again.exit_status, 0) << again.err;
            EXPECT_TRUE(read_file(league) == restored) << "a second restore did not put the league back";
            EXPECT_EQ(names_in(folder), (std::vector<std::string>{"L.BAK", "L.LGE"}))
                << "something was left behind: " << again.err;
            if (HasFailure()) {
                break;
            }
        }
        if (HasFailure()) {
            break;
        }
    }
    std::cout << "restore sweep " << restore_case.name << ": " << shard_calls << " of " << swept.size() << " calls, "
              << cases << " cases\n";
}

INSTANTIATE_TEST_SUITE_P(Restores, RestoreSweep,
                         ::testing::Values(RestoreCase{"in_place_1_of_3", Layout::in_place, 0, 3},
                                           RestoreCase{"in_place_2_of_3", Layout::in_place, 1, 3},
                                           RestoreCase{"in_place_3_of_3", Layout::in_place, 2, 3},
                                           RestoreCase{"re_create_1_of_2", Layout::re_create, 0, 2},
                                           RestoreCase{"re_create_2_of_2", Layout::re_create, 1, 2},
                                           RestoreCase{"without_links_1_of_2", Layout::re_create_without_links, 0, 2},
                                           RestoreCase{"without_links_2_of_2", Layout::re_create_without_links, 1, 2},
                                           RestoreCase{"by_blocks_1_of_2", Layout::by_blocks, 0, 2},
                                           RestoreCase{"by_blocks_2_of_2", Layout::by_blocks, 1, 2},
                                           RestoreCase{"finish", Layout::finish, 0, 1},
                                           RestoreCase{"logos_only_1_of_3", Layout::logos_only, 0, 3},
                                           RestoreCase{"logos_only_2_of_3", Layout::logos_only, 1, 3},
                                           RestoreCase{"logos_only_3_of_3", Layout::logos_only, 2, 3}),
                         name_of<RestoreCase>);

using RestoreTimings = KrestixTest;

// Runs krestix with arguments under strace with options while the shell
// command meanwhile runs in folder after delay seconds.
RunResult run_with_meanwhile(const std::filesystem::path& folder, const std::vector<std::string>& options,
                             const std::vector<std::string>& arguments, const std::string& delay,
                             const std::string& meanwhile)
{
    std::vector<std::string> traced_options = options;
    traced_options.push_back(krestix_binary());
    traced_options.insert(traced_options.end(), arguments.begin(), arguments.end());
    const std::vector<std::string> krestix = traced(traced_options);
    std::vector<std::string> command{
        "timeout", "-s", "KILL", "60", "sh", "-c", "\"$@\" & sleep " + delay + "; " + meanwhile + "; wait $!", "sh"};
    command.insert(command.end(), krestix.begin(), krestix.end());
    return run_in(folder, command);
}

// A league that another program saves at the name while --restore makes it
// again is left as it is: the new copy never replaces it.
TEST_F(RestoreTimings, NameTakenWhileTheLeagueIsMadeAgainIsLeftAlone)
{
    const std::string original = synthetic_league(16384);
    write_file(path("L.BAK"), original);
    write_file(path("saved"), "the owner's newer league");
    const std::string prefix = path("L").string();

    // The first sync is the new copy's; the owner's save lands while it waits.
    const RunResult run =
        run_with_meanwhile(folder_, {"-e", "trace=fsync", "-e", "inject=fsync:delay_enter=1500000:when=1"},
                           {"--restore", prefix}, "0.7", "mv saved L.LGE");

    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_EQ(read_file(path("L.LGE")), "the owner's newer league");
    EXPECT_EQ(read_file(path("L.BAK")), original);
    EXPECT_NE(run.err.find("it was missing, but a file took its name while krestix made it again from " + prefix +
                           ".BAK; that file is left as it is, and the new copy is removed"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.BAK", "L.LGE"}));
}

// Each case holds a restore that makes a gone league again at one call, after
// the league has its name and before the restore is done, while another run
// or restore starts on it: the league is locked from before it takes its name,
// so that the other refuses it as in use, and the league made again stays the
// backup's bytes, with nothing else beside it.
struct HeldLeague {
    const char* name;
    bool without_links;  // on a file system without hard links: made at its own name
    const char* held;    // strace's trace set and injection, which holds the restore
    const char* other;   // the other run's arguments before the prefix
    const char* refusal; // the line of its refusal
};

void PrintTo(const HeldLeague& held, std::ostream* stream)
{
    *stream << held.name;
}

class LeagueMadeAgain : public KrestixTest, public ::testing::WithParamInterface<HeldLeague> {};

TEST_P(LeagueMadeAgain, IsHeldFromBeforeItTakesItsName)
{
    const HeldLeague held = GetParam();
    const std::string original = synthetic_league(16384);
    const std::filesystem::path folder = path("run");
    std::filesystem::create_directory(folder);
    write_file(folder / "L.BAK", original);
    const std::string call = std::string(held.held).substr(0, std::string(held.held).find(':'));
    std::vector<std::string> options{"-e", "trace=" + call};
    if (held.without_links) {
        options = without_hard_links(call);
    }
    options.push_back("-e");
    options.push_back(std::string("inject=") + held.held);
    std::string other = "'";
    for (const std::string& part :
         std::vector<std::string>{krestix_binary(), "' ", held.other, " L >'", path("other.out").string(), "' 2>'",
                                  path("other.err").string(), "'; echo $? >'", path("other.status").string(), "'"}) {
        other += part;
    }

    const RunResult run = run_with_meanwhile(folder, options, {"--restore", "L"}, "0.7", other);

    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, "krestix: L.LGE was missing; it is made again from L.BAK, which is kept\n");
    EXPECT_EQ(read_file(path("other.status")), "1\n") << read_file(path("other.err"));
    EXPECT_NE(read_file(path("other.err")).find(held.refusal), std::string::npos) << read_file(path("other.err"));
    EXPECT_TRUE(read_file(folder / "L.LGE") == original) << "the league made again was changed";
    EXPECT_TRUE(read_file(folder / "L.BAK") == original) << "the backup changed";
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"L.BAK", "L.LGE"}));
}

constexpr char RUN_REFUSAL[] = "krestix: L.LGE is in use by another run\n";
constexpr char RESTORE_REFUSAL[] = "krestix: cannot restore L.LGE: it is in use by another run\n";

// The rename that gives the new copy its name, held on its way back; where
// there are no hard links, the sync of the league written at its own name
// (the first sync is the new copy's that could not take the name, the second
// its folder's, before the league is made).
INSTANTIATE_TEST_SUITE_P(
    InTheWindow, LeagueMadeAgain,
    ::testing::Values(
        HeldLeague{"renamed_then_a_run", false, "renameat2:delay_exit=1500000", "", RUN_REFUSAL},
        HeldLeague{"renamed_then_a_restore", false, "renameat2:delay_exit=1500000", "--restore", RESTORE_REFUSAL},
        HeldLeague{"written_in_place_then_a_run", true, "fsync:delay_enter=1500000:when=3", "", RUN_REFUSAL},
        HeldLeague{"written_in_place_then_a_restore", true, "fsync:delay_enter=1500000:when=3", "--restore",
                   RESTORE_REFUSAL}),
    name_of<HeldLeague>);

using WithoutHardLinks = KrestixTest;

// Where the file system has neither a rename that never replaces nor hard
// links, --check on a gone league promises what --restore then does.
TEST_F(WithoutHardLinks, CheckPromisesOnlyWhatTheRestoreDoes)
{
    const std::string original = synthetic_league(300 * 1024);
    write_file(path("L.BAK"), original);
    const auto without_links = [&](const std::string& option) {
        std::vector<std::string> command = without_hard_links();
        command.insert(command.end(), {krestix_binary(), option, "L"});
        return run_in(folder_, traced(command));
    };

    const RunResult check = without_links("--check");
    const RunResult restore = without_links("--restore");

    EXPECT_NE(check.err.find("krestix: krestix --restore can make L.LGE again from L.BAK\n"), std::string::npos)
        << check.err;
    EXPECT_EQ(restore.exit_status, 0) << restore.err;
    EXPECT_EQ(restore.out, "krestix: L.LGE was missing; it is made again from L.BAK, which is kept\n");
    EXPECT_EQ(restore.err, "");
    EXPECT_TRUE(read_file(path("L.LGE")) == original) << "the league made again is not the backup";
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.BAK", "L.LGE"}));
    EXPECT_EQ(without_links("--check").exit_status, 4);
}

// Each case puts another file, or a FIFO, at the league's name between the
// last write and the read-back. No advice may then copy anything over that
// file, which krestix never wrote, and nothing may wait on a FIFO.
struct ReplacedLeague {
    const char* name;
    std::vector<std::string> arguments; // after the prefix's place: the run, or --restore
    const char* doing;
    const char* put_there; // the shell command that replaces the league
};

void PrintTo(const ReplacedLeague& replacement, std::ostream* stream)
{
    *stream << replacement.name;
}

class ReplacedAfterWriting : public KrestixTest, public ::testing::WithParamInterface<ReplacedLeague> {};

TEST_P(ReplacedAfterWriting, IsNamedAndNothingIsCopiedOverIt)
{
    const ReplacedLeague replacement = GetParam();
    const std::string original = synthetic_league(16384);
    const bool restoring = replacement.arguments.size() == 1;
    write_file(path("L.LGE"), restoring ? with_logos(original) : original);
    if (restoring) {
        write_file(path("L.BAK"), original);
    }
    write_file(path("other"), "another program's league");
    const std::string prefix = path("L").string();
    std::vector<std::string> arguments = replacement.arguments;
    arguments.push_back(prefix);
    // The league's sync is the run's third and the restore's first.
    const std::string when = restoring ? "1" : "3";

    const RunResult run =
        run_with_meanwhile(folder_, {"-e", "trace=fsync", "-e", "inject=fsync:delay_exit=1500000:when=" + when},
                           arguments, "0.7", replacement.put_there);

    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
    EXPECT_EQ(run.signal, 0) << "the read-back waited";
    EXPECT_EQ(run.out.find("Please restore"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("cp "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("krestix: " + prefix + ".LGE was replaced during " + replacement.doing +
                           ", after krestix wrote to it; the file now at " + prefix +
                           ".LGE was not written by krestix, and " + prefix + ".BAK holds the league as it was\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(read_file(path("L.BAK")), original);
}

INSTANTIATE_TEST_SUITE_P(
    AtTheReadBack, ReplacedAfterWriting,
    ::testing::Values(ReplacedLeague{"run_by_a_file", {}, "the run", "mv other L.LGE"},
                      ReplacedLeague{"run_by_a_fifo", {}, "the run", "rm L.LGE; mkfifo L.LGE"},
                      ReplacedLeague{"restore_by_a_file", {"--restore"}, "the restore", "mv other L.LGE"},
                      ReplacedLeague{"restore_by_a_fifo", {"--restore"}, "the restore", "rm L.LGE; mkfifo L.LGE"}),
    name_of<ReplacedLeague>);

// A restore whose writes are reported done and never made, or whose league is
// cut short before the read-back, must not say it put the league back.
TEST_F(RestoreTimings, ReadBackNamesTheByteThatIsNotTheBackups)
{
    const std::string original = synthetic_league(16384);
    const std::string patched = with_logos(original);
    write_file(path("L.LGE"), patched);
    write_file(path("L.BAK"), original);
    const std::string prefix = path("L").string();

    const RunResult dropped = run_in(folder_, traced({"-P", prefix + ".LGE", "-e", "trace=write", "-e",
                                                      "inject=write:retval=1", krestix_binary(), "--restore", prefix}));

    EXPECT_EQ(dropped.exit_status, 3);
    EXPECT_EQ(dropped.out, "");
    EXPECT_EQ(dropped.err, "krestix: " + prefix +
                               ".LGE was reported written, but its byte at offset 13 reads back as "
                               "1, not " +
                               prefix + ".BAK's " + std::to_string(static_cast<unsigned char>(original[13])) +
                               "; the league may be partly restored, " + prefix +
                               ".BAK is kept: run krestix --restore again\n");

    write_file(path("L.LGE"), patched);
    const RunResult cut =
        run_with_meanwhile(folder_, {"-e", "trace=fsync", "-e", "inject=fsync:delay_exit=1500000:when=1"},
                           {"--restore", prefix}, "0.7", "truncate -s 7000 L.LGE");

    EXPECT_EQ(cut.exit_status, 3) << cut.err;
    EXPECT_NE(cut.err.find("reads back 7000 bytes long, without its byte at offset 7480"), std::string::npos)
        << cut.err;
}

// Each case holds the open of the league for update while the owner saves a
// byte of its own at offset 315, after the restore has looked at the league:
// the bytes are read again through the handle that writes, under the lock,
// so that save is never overwritten from the older look.
struct SaveInTheWindow {
    const char* name;
    const char* option;
    int status;
    std::string out;
    const char* err_start; // a line of the error stream
};

void PrintTo(const SaveInTheWindow& save, std::ostream* stream)
{
    *stream << save.name;
}

class SavesInTheWindow : public KrestixTest, public ::testing::WithParamInterface<SaveInTheWindow> {};

TEST_P(SavesInTheWindow, AreNeverOverwritten)
{
    const SaveInTheWindow save = GetParam();
    const std::string original = synthetic_league(16384);
    write_file(path("L.LGE"), with_logos(original));
    write_file(path("L.BAK"), original);
    std::string saved = with_logos(original);
    saved[315] = 7;

    // The second open of the league is the one for update.
    const RunResult run = run_with_meanwhile(
        folder_, {"-P", "L.LGE", "-e", "trace=openat", "-e", "inject=openat:delay_enter=1500000:when=2"},
        {save.option, "L"}, "0.7", "printf '\\007' | dd of=L.LGE bs=1 seek=315 conv=notrunc 2>/dev/null");

    EXPECT_EQ(run.exit_status, save.status) << run.err;
    EXPECT_EQ(run.out, save.out);
    EXPECT_NE(run.err.find(save.err_start), std::string::npos) << run.err;
    const std::string league = read_file(path("L.LGE"));
    EXPECT_EQ(static_cast<unsigned char>(league[315]), 7u) << "the owner's save was overwritten";
    if (save.status == 1) {
        EXPECT_TRUE(league == saved) << "a refused restore changed the league";
    } else {
        std::string expected = original;
        expected[315] = 7;
        EXPECT_TRUE(league == expected) << "the other logo bytes were not put back";
    }
    EXPECT_EQ(read_file(path("L.BAK")), original);
}

INSTANTIATE_TEST_SUITE_P(
    BetweenTheLookAndTheWrites, SavesInTheWindow,
    ::testing::Values(
        SaveInTheWindow{"restore", "--restore", 1, "",
                        "krestix: cannot restore L.LGE: it was changed or replaced while krestix compared "
                        "it with its backup; nothing was written\n"},
        SaveInTheWindow{"restore_logos", "--restore-logos", 0,
                        "krestix: put back " + std::to_string(ENTRIES - 1) +
                            " logo bytes of L.LGE from L.BAK, which is kept; every other byte is kept as it is\n",
                        "krestix: L.LGE keeps what it holds at offsets krestix writes"}),
    name_of<SaveInTheWindow>);

TEST_F(RestoreTimings, ReMadeLeagueWhoseFolderCannotBeSyncedIsInPlaceAndSaysSo)
{
    const std::string original = synthetic_league(16384);
    write_file(path("L.BAK"), original);

    // The second sync is the folder's, after the new copy took the name.
    const RunResult run = run_in(folder_, traced({"-e", "trace=fsync", "-e", "inject=fsync:error=EIO:when=2",
                                                  krestix_binary(), "--restore", "L"}));

    EXPECT_EQ(run.exit_status, 3) << run.err;
    EXPECT_EQ(read_file(path("L.LGE")), original);
    EXPECT_NE(run.err.find("krestix: L.LGE is in place, but its folder could not be synced: its name may not survive "
                           "a power cut"),
              std::string::npos)
        << run.err;
}

TEST_F(RestoreTimings, InterruptsThatCannotBeCaughtAreReportedAndNothingIsWritten)
{
    if (emulator() != nullptr) {
        GTEST_SKIP() << "left out under an emulator (" << emulator()
                     << "), whose own signal handlers strace would refuse";
    }
    const std::string original = synthetic_league(16384);
    write_file(path("L.LGE"), original);
    // krestix's own handler for SIGINT, not one that a sanitizer's runtime
    // installs before main.
    const RunResult listing = run_in(
        folder_, traced({"-o", path("calls").string(), "-e", "trace=rt_sigaction", krestix_binary(), "--version"}));
    ASSERT_EQ(listing.exit_status, 0) << listing.err;
    int occurrence = 0;
    int first_for_sigint = 0;
    for (const TracedCall& call : calls_in(read_file(path("calls")))) {
        ++occurrence;
        if (first_for_sigint == 0 && call.line.find("rt_sigaction(SIGINT, {sa_handler=0x") != std::string::npos) {
            first_for_sigint = occurrence;
        }
    }
    ASSERT_GT(first_for_sigint, 0) << "no handler for SIGINT in the trace";

    const RunResult run =
        run_in(folder_, traced({"-e", "trace=rt_sigaction", "-e",
                                "inject=rt_sigaction:error=EINVAL:when=" + std::to_string(first_for_sigint),
                                krestix_binary(), "L"}));

    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_NE(run.err.find("krestix: cannot catch interrupts: Invalid argument"), std::string::npos) << run.err;
    EXPECT_EQ(read_file(path("L.LGE")), original);
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.LGE", "calls"}));
}

} // namespace
} // namespace krestix_test
