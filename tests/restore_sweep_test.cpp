// --restore and --restore-logos under faults: every system call that they
// make on the league, the backup, the new file a gone league is made again in,
// and their folder, is failed in turn, made to report a write it never made,
// or met by SIGKILL, SIGINT or SIGTERM, for a restore in place, for one that
// makes the league again, and for the logo bytes alone put back into a league
// saved since. Whatever happens, the backup stays as it was, the league is never
// lost nor overwritten by anything but the backup's bytes, status 0 is given
// only where the league holds exactly the backup, and a second, untroubled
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
    in_place,   // the league patched beside its backup
    re_create,  // the league gone, its backup alone
    logos_only, // the league patched and saved since by its owner, --restore-logos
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
    const std::string original = synthetic_league(restore_case.layout == Layout::re_create ? 300 * 1024 : 16384);
    const bool logos_only = restore_case.layout == Layout::logos_only;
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
        lay_out(sweep, restore_case.layout != Layout::re_create ? &patched : nullptr, original);
    };
    // The league as a restore may leave it: the backup's bytes, or, for a
    // restore in place, the patched league with any of the 29 bytes put back
    // (and the owner's save kept, for --restore-logos).
    const auto league_is_whole = [&](const std::string& bytes) {
        if (restore_case.layout == Layout::re_create || bytes.size() != restored.size()) {
            return bytes == restored;
        }
        std::string mixed = bytes;
        for (const ExpectedEntry& entry : EXPECTED_TABLE) {
            mixed[static_cast<std::size_t>(entry.offset)] = restored[static_cast<std::size_t>(entry.offset)];
        }
        return mixed == restored;
    };

    lay_out_the_folder();
    const RunResult listing =
        run_in(folder, traced({"-y", "-o", path("calls").string(), krestix_binary(), option, prefix}));
    ASSERT_EQ(listing.exit_status, 0) << listing.err;
    std::vector<std::pair<TracedCall, int>> swept;
    std::map<std::string, int> occurrences;
    for (const TracedCall& call : calls_in(read_file(path("calls")))) {
        const int occurrence = ++occurrences[call.name];
        if (touches_the_folder(call, folder.string())) {
            swept.emplace_back(call, occurrence);
        }
    }
    ASSERT_GE(swept.size(), restore_case.layout != Layout::re_create ? 20u : 10u) << "too few calls to be a sweep";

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
            const std::vector<std::string> strace =
                traced({"-e", "trace=" + call.name, "-e", injection, krestix_binary(), option, prefix});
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
            if (restore_case.layout != Layout::re_create) {
                EXPECT_TRUE(league_stands) << "the league was lost";
            }
            if (league_stands) {
                EXPECT_TRUE(league_is_whole(read_file(league))) << "the league holds more than the backup's bytes";
            }
            if (run.exit_status == 0) {
                EXPECT_TRUE(league_stands && read_file(league) == restored)
                    << "success, yet the league is not the backup: " << run.out << run.err;
            }
            if (run.exit_status == 0) {
                EXPECT_EQ(run.out.find("krestix: "), 0u) << run.out << run.err;
            }

            const RunResult again = run_in(folder, {krestix_binary(), option, prefix});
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
    const char* out;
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
                        "krestix: put back 28 logo bytes of L.LGE from L.BAK, which is kept; every other "
                        "byte is kept as it is\n",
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
