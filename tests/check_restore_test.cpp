// krestix --check and krestix --restore: what a league holds, told without a
// byte written, and a run undone only where the backup proves to be this
// league before krestix's own writes.
#include <string>
#include <vector>

#include "support.h"

namespace krestix_test {
namespace {

using CheckAndRestore = KrestixTest;

// The line --check prints for entry, holding held (or nothing, -1).
std::string check_line(const ExpectedEntry& entry, int held)
{
    const auto padded = [](long value, std::size_t width) {
        std::string text = std::to_string(value);
        return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
    };
    std::string line = std::string(entry.label) + " offset " + padded(entry.offset, 5) + ": ";
    if (held < 0) {
        return line + "the league ends before it, krestix writes " + padded(entry.logo, 3) + "\n";
    }
    line += "holds " + padded(held, 3) + ", krestix writes " + padded(entry.logo, 3);
    return line + (held == entry.logo ? " (in place)\n" : "\n");
}

// The lines --check prints for the 29 entries of league.
std::string check_lines(const std::string& league)
{
    std::string lines;
    for (const ExpectedEntry& entry : EXPECTED_TABLE) {
        const auto offset = static_cast<std::size_t>(entry.offset);
        lines += check_line(entry, offset < league.size() ? static_cast<unsigned char>(league[offset]) : -1);
    }
    return lines;
}

const std::string RESTORABLE = "L.BAK holds L.LGE as it was before krestix wrote to it: krestix --restore can put "
                               "it back\n";
#ifdef KRESTIX_WINDOWS_EXE
#define COPY_COMMAND "copy /Y \"L.BAK\" \"L.LGE\""
#else
#define COPY_COMMAND "cp 'L.BAK' 'L.LGE'"
#endif

const std::string NO_BACKUP = "L.BAK is missing: no restore is possible\n";

// Each case lays out a league and perhaps its backup; --check must report
// them with this status and change nothing on disk.
struct CheckCase {
    const char* name;
    std::size_t league_size;    // 0: no league at all
    std::size_t logos_in_place; // entries written before the check
    bool with_backup;           // a backup made by a run
    int status;
    const char* count_line;
    const std::string* backup_line;
};

class Checks : public KrestixTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(Checks, TellWhatTheLeagueHoldsAndWriteNothing)
{
    const CheckCase check = GetParam();
    const std::string original = synthetic_league(check.league_size);
    if (check.league_size > 0) {
        write_file(path("L.LGE"), with_logos(original, check.logos_in_place));
    }
    if (check.with_backup) {
        write_file(path("L.BAK"), original);
    }
    const std::vector<std::string> names_before = names_in(folder_);

    const RunResult run = krestix({"--check", "L"});

    EXPECT_EQ(run.exit_status, check.status) << run.err;
    if (check.league_size == 0) {
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "krestix: cannot read L.LGE: No such file or directory\n");
    } else {
        EXPECT_EQ(run.out, check_lines(with_logos(original, check.logos_in_place)) + check.count_line +
                               *check.backup_line);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(read_file(path("L.LGE")), with_logos(original, check.logos_in_place));
    }
    EXPECT_EQ(names_in(folder_), names_before);
}

INSTANTIATE_TEST_SUITE_P(
    Leagues, Checks,
    ::testing::Values(CheckCase{"fresh", 16384, 0, false, 4, "0 of 29 logo numbers are in place in L.LGE\n", &NO_BACKUP},
                      CheckCase{"patched", 16384, 29, true, 0, "29 of 29 logo numbers are in place in L.LGE\n",
                                &RESTORABLE},
                      CheckCase{"short", 7000, 15, true, 4, "15 of 29 logo numbers are in place in L.LGE\n",
                                &RESTORABLE},
                      CheckCase{"partly_patched", 16384, 10, true, 4, "10 of 29 logo numbers are in place in L.LGE\n",
                                &RESTORABLE},
                      CheckCase{"missing", 0, 0, false, 1, "", &NO_BACKUP}),
    name_of<CheckCase>);

TEST_F(CheckAndRestore, CheckSaysWhenTheBackupIsNotTheLeagueAsItWas)
{
    const std::string original = synthetic_league(16384);
    std::string changed = with_logos(original);
    changed[5000] = static_cast<char>(changed[5000] ^ 1);
    changed[9000] = static_cast<char>(changed[9000] ^ 1);
    write_file(path("L.LGE"), changed);
    write_file(path("L.BAK"), original);

    const RunResult run = krestix({"--check", "L"});

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_NE(run.out.find("\nL.BAK does not hold L.LGE as it was: 2 bytes differ outside the 29 offsets, the first "
                           "at offset 5000; no restore is possible\n"),
              std::string::npos)
        << run.out;
}

TEST_F(CheckAndRestore, CheckSaysNoRestoreIsPossibleForALeagueThatIsALinkToItsBackup)
{
    write_file(path("L.BAK"), synthetic_league(16384));
    std::filesystem::create_symlink("L.BAK", path("L.LGE"));

    const RunResult run = krestix({"--check", "L"});

    EXPECT_EQ(run.exit_status, 4);
    EXPECT_NE(run.out.find("\nL.LGE is a link to its own backup L.BAK: no restore is possible\n"), std::string::npos)
        << run.out;
}

TEST_F(CheckAndRestore, RestoreUndoesAWholeRunAndAStoppedOne)
{
    for (const std::size_t size : {std::size_t{16384}, std::size_t{7000}}) {
        SCOPED_TRACE(size);
        const std::string original = synthetic_league(size);
        write_file(path("L.LGE"), original);
        std::filesystem::remove(path("L.BAK"));
        const RunResult patched = krestix({"L"});
        ASSERT_EQ(patched.exit_status, size > 14063 ? 0 : 3);

        const RunResult restored = krestix({"--restore", "L"});

        EXPECT_EQ(restored.exit_status, 0) << restored.err;
        EXPECT_EQ(restored.out, "krestix: put back " + std::to_string(size > 14063 ? 29 : 15) +
                                    " bytes of L.LGE from L.BAK, which is kept\n");
        EXPECT_EQ(restored.err, "");
        EXPECT_EQ(read_file(path("L.LGE")), original);
        EXPECT_EQ(read_file(path("L.BAK")), original);
        EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.BAK", "L.LGE"}));
        EXPECT_EQ(krestix({"--check", "L"}).exit_status, 4);
    }
}

TEST_F(CheckAndRestore, RestoreMakesAGoneLeagueAgainFromItsBackup)
{
    const std::string original = synthetic_league(16384);
    write_file(path("L.LGE"), original);
    ASSERT_EQ(krestix({"L"}).exit_status, 0);
    std::filesystem::remove(path("L.LGE"));

    const RunResult restored = krestix({"--restore", "L"});

    EXPECT_EQ(restored.exit_status, 0) << restored.err;
    EXPECT_EQ(restored.out, "krestix: L.LGE was missing; it is made again from L.BAK, which is kept\n");
    EXPECT_EQ(read_file(path("L.LGE")), original);
    EXPECT_EQ(read_file(path("L.BAK")), original);
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.BAK", "L.LGE"}));
}

// Each case spoils the layout after a run; the restore must refuse with why,
// and change nothing.
struct Refusal {
    const char* name;
    void (*spoil)(const std::filesystem::path& folder);
    const char* why;
};

class Refusals : public KrestixTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, ChangeNothingAndSayWhy)
{
    write_file(path("L.LGE"), synthetic_league(16384));
    ASSERT_EQ(krestix({"L"}).exit_status, 0);
    GetParam().spoil(folder_);
    const std::string league = read_file(path("L.LGE"));
    const bool has_backup = std::filesystem::exists(path("L.BAK"));
    const std::string backup = has_backup ? read_file(path("L.BAK")) : "";
    const std::vector<std::string> names = names_in(folder_);

    const RunResult refused = krestix({"--restore", "L"});

    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, std::string("krestix: cannot restore L.LGE: ") + GetParam().why + "\n");
    EXPECT_EQ(read_file(path("L.LGE")), league);
    if (has_backup) {
        EXPECT_EQ(read_file(path("L.BAK")), backup);
    }
    EXPECT_EQ(names_in(folder_), names);
}

INSTANTIATE_TEST_SUITE_P(
    Spoiled, Refusals,
    ::testing::Values(
        Refusal{"changed_since",
                [](const std::filesystem::path& folder) {
                    std::string league = read_file(folder / "L.LGE");
                    league[20] = static_cast<char>(league[20] ^ 1);
                    league[16000] = static_cast<char>(league[16000] ^ 1);
                    write_file(folder / "L.LGE", league);
                },
                "2 bytes differ from L.BAK outside the 29 offsets krestix writes, the first at offset 20: the league "
                "was changed since the backup was made; copy the backup over it by hand (" COPY_COMMAND
                ") only if that change should be thrown away"},
        Refusal{"no_backup", [](const std::filesystem::path& folder) { std::filesystem::remove(folder / "L.BAK"); },
                "L.BAK is missing"},
        Refusal{"another_length",
                [](const std::filesystem::path& folder) {
                    write_file(folder / "L.BAK", read_file(folder / "L.BAK") + "x");
                },
                "L.BAK is 16385 bytes long and the league 16384, so it is not this league's backup"},
        Refusal{"same_file_under_two_names",
                [](const std::filesystem::path& folder) {
                    std::filesystem::remove(folder / "L.BAK");
                    std::filesystem::create_hard_link(folder / "L.LGE", folder / "L.BAK");
                },
                "L.BAK is not a backup of its own (a link, a second name of a file, a folder or a device)"},
        Refusal{"league_a_link_to_its_backup",
                [](const std::filesystem::path& folder) {
                    std::filesystem::remove(folder / "L.LGE");
                    std::filesystem::create_symlink("L.BAK", folder / "L.LGE");
                },
                "it is a link to its own backup L.BAK"}),
    name_of<Refusal>);


} // namespace
} // namespace krestix_test
