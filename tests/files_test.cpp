// Runs of the real binary on leagues in a fresh folder: the bytes that end up
// in the league and its backup, the texts on both streams and the exit status.
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support.h"

namespace krestix_test {
namespace {

using Files = KrestixTest;

const std::string END_OF_FILE_TEXT = "\nEnd Of File Reached before completion of writing.";
const std::string COPY_FAILED_TEXTS = "\nMaking backup of .LGE file......Copy failed\n";

TEST_F(Files, LongLeagueGetsExactlyTheLogosAndAnIdenticalBackup)
{
    const std::string original = synthetic_league(16384);
    write_file(path("L.LGE"), original);

    const RunResult run = krestix({"L"});

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, success_texts());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(path("L.LGE")), with_logos(original));
    EXPECT_EQ(read_file(path("L.BAK")), original);
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.BAK", "L.LGE"}));
}

struct ShortLeague {
    std::size_t size;
    std::size_t entries_written;
};

void PrintTo(const ShortLeague& league, std::ostream* stream)
{
    *stream << league.size << " bytes";
}

class ShortLeagues : public KrestixTest, public ::testing::WithParamInterface<ShortLeague> {};

TEST_P(ShortLeagues, StopAtTheFirstEntryPastTheEndAndAskForTheRestore)
{
    const ShortLeague league = GetParam();
    const std::string original = synthetic_league(league.size);
    write_file(path("L.LGE"), original);

    const RunResult run = krestix({"L"});

    EXPECT_EQ(run.out, backup_texts() + labels(league.entries_written) + END_OF_FILE_TEXT + restore_texts("L"));
    EXPECT_EQ(run.exit_status, 3);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(path("L.LGE")), with_logos(original, league.entries_written));
    EXPECT_EQ(read_file(path("L.BAK")), original);
}

INSTANTIATE_TEST_SUITE_P(AroundTheOffsets, ShortLeagues,
                         ::testing::Values(ShortLeague{0, 0}, ShortLeague{1, 0}, ShortLeague{13, 0}, ShortLeague{14, 1},
                                           ShortLeague{315, 1}, ShortLeague{316, 2}, ShortLeague{7000, 15},
                                           ShortLeague{14063, 28}),
                         [](const ::testing::TestParamInfo<ShortLeague>& case_info) {
                             return std::to_string(case_info.param.size) + "_bytes";
                         });

TEST_F(Files, LeagueOneBytePastTheLastOffsetIsPatchedWhole)
{
    const std::string original = synthetic_league(14064);
    write_file(path("L.LGE"), original);

    const RunResult run = krestix({"L"});

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, success_texts());
    EXPECT_EQ(read_file(path("L.LGE")), with_logos(original));
}

TEST_F(Files, MissingLeagueFailsTheCopyAndCreatesNothing)
{
    const RunResult run = krestix({"L"});

    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, COPY_FAILED_TEXTS);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(names_in(folder_).empty());
}

// A folder under the backup's name cannot be replaced by a file, so the copy
// fails after the new file was written: it must be removed again.
TEST_F(Files, BackupThatCannotReplaceItsNameLeavesTheLeagueUntouchedAndNoNewFile)
{
    const std::string original = synthetic_league(16384);
    write_file(path("L.LGE"), original);
    std::filesystem::create_directory(path("L.BAK"));

    const RunResult run = krestix({"L"});

    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, COPY_FAILED_TEXTS);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(path("L.LGE")), original);
    EXPECT_TRUE(std::filesystem::is_directory(path("L.BAK")));
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.BAK", "L.LGE"}));
}

TEST_F(Files, ReadOnlyLeagueIsBackedUpAndStopsAtTheOpenForUpdate)
{
    // The unprivileged user needs to write the folder.
    const std::string original = synthetic_league(16384);
    write_file(path("L.LGE"), original);
    ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
    ASSERT_EQ(chmod(path("L.LGE").c_str(), 0444), 0);

    const RunResult run = run_in(folder_, unprivileged_krestix(folder_, "L"));

    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, backup_texts() + "\nLeague file After Open -> L.LGE\n");
    EXPECT_EQ(run.err, "Error Opening LEAGUE File for Input: Permission denied\n");
    EXPECT_EQ(read_file(path("L.LGE")), original);
    EXPECT_EQ(read_file(path("L.BAK")), original);
}

TEST_F(Files, ExistingBackupIsReplacedByTheLeague)
{
    const std::string original = synthetic_league(16384);
    write_file(path("L.LGE"), original);
    write_file(path("L.BAK"), std::string(20000, 'x'));

    const RunResult run = krestix({"L"});

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(read_file(path("L.BAK")), original);
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.BAK", "L.LGE"}));
}

TEST_F(Files, SecondRunLeavesThePatchedLeagueAsItIsAndBacksItUp)
{
    const std::string patched = with_logos(synthetic_league(16384));
    write_file(path("L.LGE"), patched);

    const RunResult run = krestix({"L"});

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, success_texts());
    EXPECT_EQ(read_file(path("L.LGE")), patched);
    EXPECT_EQ(read_file(path("L.BAK")), patched);
}

// Names the argument cases, whose texts are not valid test names.
std::string name_kind(const ::testing::TestParamInfo<std::string>& info)
{
    const std::array<const char*, 4> kinds{"ending_in_LGE", "with_a_blank", "of_75_characters", "with_format_signs"};
    return kinds.at(info.index);
}

// On Windows a backslash separates folders, so the odd name keeps its format
// signs and leaves the backslashes out there.
#ifdef KRESTIX_WINDOWS_EXE
const char* const ODD_NAME = "odd %s %d %n name";
#else
const char* const ODD_NAME = "odd %s %d %n \\x\\ name";
#endif

class Names : public KrestixTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(Names, ArgumentIsTakenAsItStandsWithBothExtensionsAppended)
{
    const std::string prefix = GetParam();
    const std::string original = synthetic_league(400);
    write_file(path(prefix + ".LGE"), original);

    const RunResult run = krestix({prefix});

    EXPECT_EQ(run.out, backup_texts() + labels(2) + END_OF_FILE_TEXT + restore_texts(prefix));
    EXPECT_EQ(run.exit_status, 3);
    EXPECT_EQ(read_file(path(prefix + ".BAK")), original);
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{prefix + ".BAK", prefix + ".LGE"}));
}

INSTANTIATE_TEST_SUITE_P(AsGiven, Names, ::testing::Values("L.LGE", "lower case", std::string(75, 'n'), ODD_NAME),
                         name_kind);

TEST_F(Files, ArgumentLongerThan75CharactersTouchesNoFile)
{
    const std::string prefix(76, 'n');
    write_file(path(prefix + ".LGE"), synthetic_league(16384));

    for (const std::string& argument : {prefix, std::string(1000, 'n')}) {
        const RunResult run = krestix({argument});

        EXPECT_EQ(run.exit_status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "krestix: the league name is longer than 75 characters\n");
    }
    EXPECT_EQ(read_file(path(prefix + ".LGE")), synthetic_league(16384));
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{prefix + ".LGE"});
}

TEST_F(Files, WrongArgumentCountShowsTheUsageAndTouchesNoFile)
{
    write_file(path("L.LGE"), synthetic_league(16384));

    for (const std::vector<std::string>& arguments : {
             std::vector<std::string>{   },
             std::vector<std::string>{ "L", "L"}
    }) {
        const RunResult run = krestix(arguments);

        EXPECT_EQ(run.exit_status, 2);
        EXPECT_EQ(run.out, usage_texts());
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(read_file(path("L.LGE")), synthetic_league(16384));
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{"L.LGE"});
}

} // namespace
} // namespace krestix_test
