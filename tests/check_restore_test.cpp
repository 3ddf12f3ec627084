// krestix --check and krestix --restore: what a league holds, told without a
// byte written, and a run undone only where the backup proves to be this
// league before krestix's own writes.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "support.h"

namespace krestix_test {
namespace {

using CheckAndRestore = KrestixTest;

// The line --check prints for entry, holding held (or nothing, -1).
std::string check_line(const ExpectedEntry& entry, int held)
{
    // Right-aligns a number to width, so 315 in width 5 becomes two spaces and "315". The size is
    // compared before the subtraction because both are unsigned: a text longer than width would
    // otherwise ask for a huge run of spaces. Such a text is returned whole.
    const auto padded = [](long value, std::size_t width) {
        std::string text = std::to_string(value);
        return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
    };
    std::string line = std::string(entry.label) + " offset " + padded(entry.offset, 5) + ": ";
    // A negative held stands for an entry past the league's end. It cannot be mistaken for a byte,
    // since bytes come in as 0 to 255.
    if (held < 0) {
        return line + "the league ends before it, krestix writes " + padded(entry.logo, 3) + "\n";
    }
    line += "holds " + padded(held, 3) + ", krestix writes " + padded(entry.logo, 3);
    // The mark depends on equality alone, so an entry counts as in place whoever wrote the byte.
    return line + (held == entry.logo ? " (in place)\n" : "\n");
}

// The lines --check prints for the 29 entries of league.
std::string check_lines(const std::string& league)
{
    std::string lines;
    for (const ExpectedEntry& entry : EXPECTED_TABLE) {
        const auto offset = static_cast<std::size_t>(entry.offset);
        // An offset equal to the size is already past the end, hence the strict comparison. The
        // cast to unsigned char keeps bytes of 128 and above positive where char is signed;
        // without it they would pass for the -1 that means no byte.
        lines += check_line(entry, offset < league.size() ? static_cast<unsigned char>(league[offset]) : -1);
    }
    return lines;
}

// Both strings for the backup's verdict end in a newline because they are compared as the whole
// last line of --check's output, not searched for in it.
const std::string RESTORABLE = "L.BAK holds L.LGE as it was before krestix wrote to it: krestix --restore can put "
                               "it back\n";
// The command that copies L.BAK over L.LGE, as the platform's shell takes it.
std::string copy_command()
{
    return testing_windows() ? "copy /Y \"L.BAK\" \"L.LGE\"" : "cp 'L.BAK' 'L.LGE'";
}

// text with the copy command in place of each COPY_COMMAND in it, and the
// command that puts back the logo bytes of L in place of each
// RESTORE_LOGOS_COMMAND.
std::string with_copy_command(std::string text)
{
    for (const auto& [placeholder, command] : {
             std::pair<std::string, std::string>{"COPY_COMMAND",       copy_command()    },
             std::pair<std::string, std::string>{ "RESTORE_LOGOS_COMMAND", restore_command("L", "--restore-logos")}
    }) {
        for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
            text.replace(at, placeholder.size(), command);
        }
    }
    return text;
}

const std::string NO_BACKUP = "L.BAK is missing: no restore is possible\n";
// The rest of --check's count line for L.LGE, after the count of the logo
// numbers in place.
const std::string OF_ALL = std::to_string(ENTRIES) + " logo numbers are in place in L.LGE\n";

// Each case lays out a league and perhaps its backup; --check must report
// them with this status and change nothing on disk.
struct CheckCase {
    const char* name;
    std::size_t league_size;    // 0: no league at all
    std::size_t logos_in_place; // entries written before the check
    bool with_backup;           // a backup made by a run
    int status;
    std::string count_line;
    // Points at one of the strings above, which live as long as the program. The case without a
    // league never reads it, as its texts go to the error stream and are spelled out in the test.
    const std::string* backup_line;
};

class Checks : public KrestixTest, public ::testing::WithParamInterface<CheckCase> {};

// Lays out one case, runs --check once and compares the complete output, then the league's bytes
// and the folder's names. The names catch a file that the check might create, which comparing the
// league alone would miss.
TEST_P(Checks, TellWhatTheLeagueHoldsAndWriteNothing)
{
    const CheckCase check = GetParam();
    const std::string original = synthetic_league(check.league_size);
    if (check.league_size > 0) {
        write_file(path("L.LGE"), with_logos(original, check.logos_in_place));
    }
    // The backup gets the bytes from before any logo number was written, as a run would have left
    // it, whatever number of entries the league holds.
    if (check.with_backup) {
        write_file(path("L.BAK"), original);
    }
    const std::vector<std::string> names_before = names_in(folder_);

    const RunResult run = krestix({"--check", "L"});

    EXPECT_EQ(run.exit_status, check.status) << run.err;
    // With no league there are no entries to list, so standard output stays empty. The second
    // message fits only a case without a backup; a missing league beside a backup has a test of
    // its own further down.
    if (check.league_size == 0) {
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "krestix: cannot read L.LGE: No such file or directory\n"
                           "krestix: L.BAK is missing: krestix --restore cannot make L.LGE again\n");
    } else {
        // The order is fixed: the 29 entry lines, then the count, then the verdict on the backup.
        // The expected league is built again by the same call that wrote it.
        EXPECT_EQ(run.out,
                  check_lines(with_logos(original, check.logos_in_place)) + check.count_line + *check.backup_line);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(read_file(path("L.LGE")), with_logos(original, check.logos_in_place));
    }
    EXPECT_EQ(names_in(folder_), names_before);
}

INSTANTIATE_TEST_SUITE_P(Leagues, Checks,
                         ::testing::Values(CheckCase{"fresh", 16384, 0, false, 4, "0 of " + OF_ALL, &NO_BACKUP},
                                           CheckCase{"patched", 16384, ENTRIES, true, 0,
                                                     std::to_string(ENTRIES) + " of " + OF_ALL, &RESTORABLE},
                                           CheckCase{"short", 7000, 15, true, 4, "15 of " + OF_ALL, &RESTORABLE},
                                           CheckCase{"partly_patched", 16384, 10, true, 4, "10 of " + OF_ALL,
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
    EXPECT_NE(run.out.find("\nL.BAK does not hold L.LGE as it was: 2 bytes differ outside the " +
                           std::to_string(ENTRIES) +
                           " offsets, the first at offset 5000; krestix --restore cannot put it back, but " +
                           restore_command("L", "--restore-logos") + " puts back the logo bytes and keeps the rest\n"),
              std::string::npos)
        << run.out;
}

// League and backup are one file here, so comparing their bytes would find no difference at all.
// The link itself has to be noticed for the verdict to come out right.
TEST_F(CheckAndRestore, CheckSaysNoRestoreIsPossibleForALeagueThatIsALinkToItsBackup)
{
    write_file(path("L.BAK"), synthetic_league(16384));
    // The link's target is relative and is resolved from the folder that holds the link, so it
    // leads to the backup beside it whatever the test's working directory is.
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
        ASSERT_EQ(patched.exit_status, size > LAST_OFFSET ? 0 : 3);

        const RunResult restored = krestix({"--restore", "L"});

        EXPECT_EQ(restored.exit_status, 0) << restored.err;
        EXPECT_EQ(restored.out, "krestix: put back " + std::to_string(size > LAST_OFFSET ? ENTRIES : 15) +
                                    " bytes of L.LGE from L.BAK, which is kept\n");
        EXPECT_EQ(restored.err, "");
        EXPECT_EQ(read_file(path("L.LGE")), original);
        EXPECT_EQ(read_file(path("L.BAK")), original);
        EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.BAK", "L.LGE"}));
        EXPECT_EQ(krestix({"--check", "L"}).exit_status, 4);
    }
}

// With the league gone there are no bytes to compare or put back, so the whole file must come from
// the backup. The list of names at the end shows that no temporary copy stays behind.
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
    std::string why;
};

class Refusals : public KrestixTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, ChangeNothingAndSayWhy)
{
    write_file(path("L.LGE"), synthetic_league(16384));
    ASSERT_EQ(krestix({"L"}).exit_status, 0);
    GetParam().spoil(folder_);
    // The state to keep is recorded after spoil and not before it, since the refusal must leave
    // the spoiled layout as it is. The backup is read only if it exists, because one case removes
    // it.
    const std::string league = read_file(path("L.LGE"));
    const bool has_backup = std::filesystem::exists(path("L.BAK"));
    const std::string backup = has_backup ? read_file(path("L.BAK")) : "";
    const std::vector<std::string> names = names_in(folder_);

    const RunResult refused = krestix({"--restore", "L"});

    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "krestix: cannot restore L.LGE: " + with_copy_command(GetParam().why) + "\n");
    EXPECT_EQ(read_file(path("L.LGE")), league);
    if (has_backup) {
        EXPECT_EQ(read_file(path("L.BAK")), backup);
    }
    EXPECT_EQ(names_in(folder_), names);
}

INSTANTIATE_TEST_SUITE_P(
    Spoiled, Refusals,
    ::testing::Values(
        Refusal{
            "changed_since",
            [](const std::filesystem::path& folder) {
                std::string league = read_file(folder / "L.LGE");
                league[20] = static_cast<char>(league[20] ^ 1);
                league[16000] = static_cast<char>(league[16000] ^ 1);
                write_file(folder / "L.LGE", league);
            },
            "it and L.BAK differ outside the " + std::to_string(ENTRIES) +
                " offsets krestix writes (2 bytes differ, the first at offset 20): "
                "either may have changed since the backup was made; RESTORE_LOGOS_COMMAND puts back the logo bytes and "
                "keeps the rest; "
                "copy the backup over it by hand (COPY_COMMAND) only if L.BAK is "
                "the league as it was and the league's changes should be thrown away"},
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

// offset as krestix names it in hexadecimal beside the decimal: "0x013B".
std::string hexadecimal(long offset)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "0x%04lX", offset);
    return digits;
}

// The byte that the synthetic league holds at offset.
int byte_at(const std::string& league, long offset)
{
    return static_cast<unsigned char>(league[static_cast<std::size_t>(offset)]);
}

// Each case lays out a league and its backup as krestix's runs and the
// league's owner may have left them; --check and --restore must judge the
// backup alike, by one rule: at each of the 29 offsets the league holds the
// backup's byte or the logo number, and the backup is not itself a backup of
// a patched league.
struct Judged {
    const char* name;
    std::size_t logos_in_league; // entries written into the league
    bool backup_patched;         // the backup holds the logo numbers too
    // The refusal texts in the test take their offset from EXPECTED_TABLE[1], so a case with an
    // offset here has to use that entry's, which is 315. Another offset would need its own entry
    // looked up.
    int owners_offset;           // an offset the owner changed since the run, or -1
    int restore_status;
    // Compared only when restore_status is 0; the refused cases leave it at 0. It counts the bytes
    // that differ from the backup, so a run stopped after 10 entries gives 10 and not 29.
    std::size_t put_back; // bytes the restore puts back, when it does
};

class Judgements : public KrestixTest, public ::testing::WithParamInterface<Judged> {};

TEST_P(Judgements, AreTheSameForCheckAndRestore)
{
    const Judged judged = GetParam();
    const std::string original = synthetic_league(16384);
    std::string league = with_logos(original, judged.logos_in_league);
    if (judged.owners_offset >= 0) {
        league[static_cast<std::size_t>(judged.owners_offset)] = 7;
    }
    const std::string backup = judged.backup_patched ? with_logos(original) : original;
    write_file(path("L.LGE"), league);
    write_file(path("L.BAK"), backup);

    const RunResult check = krestix({"--check", "L"});
    const RunResult restore = krestix({"--restore", "L"});

    const std::string verdict = check.out.substr(check.out.rfind("L.LGE\n") + 6);
    EXPECT_EQ(restore.exit_status, judged.restore_status) << restore.err;
    if (judged.restore_status == 0) {
        EXPECT_EQ(verdict, RESTORABLE);
        EXPECT_EQ(restore.out, "krestix: put back " + std::to_string(judged.put_back) +
                                   (judged.put_back == 1 ? " byte" : " bytes") +
                                   " of L.LGE from L.BAK, which is kept\n");
        EXPECT_EQ(read_file(path("L.LGE")), original);
        return;
    }
    EXPECT_TRUE(verdict.find("no restore is possible") != std::string::npos ||
                verdict.find("krestix --restore cannot put it back") != std::string::npos)
        << verdict;
    EXPECT_EQ(restore.out, "");
    EXPECT_EQ(read_file(path("L.LGE")), league);
    EXPECT_EQ(read_file(path("L.BAK")), backup);
    if (judged.backup_patched) {
        EXPECT_EQ(verdict, "L.BAK holds the logo numbers at all " + std::to_string(ENTRIES) +
                               " offsets: it is a backup of a league that krestix "
                               "had already patched, not of L.LGE as it was; no restore is possible\n");
        EXPECT_EQ(
            restore.err,
            "krestix: cannot restore L.LGE: L.BAK holds the logo numbers at all " + std::to_string(ENTRIES) +
                " offsets krestix writes: it is a backup of a league that krestix had already patched, not of the "
                "league as it was, so it cannot put back what the league held before\n");
    } else {
        const ExpectedEntry& entry = EXPECTED_TABLE[1];
        const std::string values = "at offset " + std::to_string(entry.offset) + " (" + hexadecimal(entry.offset) +
                                   ") it holds 7, where L.BAK holds " +
                                   std::to_string(byte_at(original, entry.offset)) + " and krestix writes " +
                                   std::to_string(entry.logo);
        const std::string restore_logos =
            restore_command("L", "--restore-logos") + " puts back the logo bytes and keeps the rest";
        EXPECT_EQ(verdict, "L.LGE was changed since L.BAK was made, at offsets krestix writes, to values that are "
                           "neither the backup's nor the logo numbers (" +
                               values + "); krestix --restore cannot put it back, but " + restore_logos + "\n");
        EXPECT_EQ(restore.err,
                  "krestix: cannot restore L.LGE: it and L.BAK differ at offsets krestix writes, to values "
                  "that are neither the backup's nor the logo numbers (" +
                      values + "): either may have changed since the backup was made; " + restore_logos +
                      "; copy the backup over it by hand (" + copy_command() +
                      ") only if L.BAK is the league as it was and the league's changes should be thrown "
                      "away\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Judgements,
                         ::testing::Values(Judged{"whole_run", ENTRIES, false, -1, 0, ENTRIES},
                                           Judged{"stopped_part_way", 10, false, -1, 0, 10},
                                           Judged{"one_byte_written", 1, false, -1, 0, 1},
                                           Judged{"backup_of_a_patched_league", ENTRIES, true, -1, 1, 0},
                                           Judged{"owners_change_at_an_offset", ENTRIES, false, 315, 1, 0},
                                           Judged{"owners_change_where_krestix_never_wrote", 0, false, 315, 1, 0}),
                         name_of<Judged>);

// One league under two names, each name run once: the second name's backup
// is of the patched league, and only the first name's can put it back.
TEST_F(CheckAndRestore, OneLeagueUnderTwoNamesIsPutBackByTheFirstBackupAlone)
{
    const std::string original = synthetic_league(16384);
    write_file(path("A.LGE"), original);
    std::filesystem::create_hard_link(path("A.LGE"), path("B.LGE"));
    ASSERT_EQ(krestix({"A"}).exit_status, 0);
    ASSERT_EQ(krestix({"B"}).exit_status, 0);

    const RunResult by_second = krestix({"--restore", "B"});
    const RunResult by_first = krestix({"--restore", "A"});

    EXPECT_EQ(by_second.exit_status, 1);
    EXPECT_NE(by_second.err.find("B.BAK holds the logo numbers at all " + std::to_string(ENTRIES) + " offsets"),
              std::string::npos)
        << by_second.err;
    EXPECT_EQ(by_first.exit_status, 0) << by_first.err;
    EXPECT_EQ(read_file(path("B.LGE")), original);
}

// Each case leaves something at the league's name, or a backup that is not
// one of its own, where the league is gone; --restore must make nothing,
// change nothing and name the cause.
struct NotMadeAgain {
    const char* name;
    void (*lay_out)(const std::filesystem::path& folder);
    std::string why;
};

class NotMadeAgains : public KrestixTest, public ::testing::WithParamInterface<NotMadeAgain> {};

TEST_P(NotMadeAgains, ChangeNothingAndNameTheCause)
{
    write_file(path("OTHER.LGE"), synthetic_league(16384));
    GetParam().lay_out(folder_);
    const std::vector<std::string> names = names_in(folder_);

    const RunResult refused = krestix({"--restore", "L"});

    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "krestix: cannot restore L.LGE: " + with_copy_command(GetParam().why) + "\n");
    EXPECT_EQ(names_in(folder_), names);
    // Where L.BAK is a link to this league, a write through it would show here and not in the list
    // of names.
    EXPECT_EQ(read_file(path("OTHER.LGE")), synthetic_league(16384));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, NotMadeAgains,
    ::testing::Values(
        NotMadeAgain{
            "backup_a_symbolic_link_to_another_league",
            [](const std::filesystem::path& folder) { std::filesystem::create_symlink("OTHER.LGE", folder / "L.BAK"); },
            "it is missing, and L.BAK is not a backup of its own (a link, a second name of a file, a folder "
            "or a device)"},
        NotMadeAgain{"backup_a_hard_link_to_another_league",
                     [](const std::filesystem::path& folder) {
                         std::filesystem::create_hard_link(folder / "OTHER.LGE", folder / "L.BAK");
                     },
                     "it is missing, and L.BAK is not a backup of its own (a link, a second name of a file, a folder "
                     "or a device)"},
        NotMadeAgain{"backup_of_a_patched_league",
                     [](const std::filesystem::path& folder) {
                         write_file(folder / "L.BAK", with_logos(synthetic_league(16384)));
                     },
                     "L.BAK holds the logo numbers at all " + std::to_string(ENTRIES) +
                         " offsets krestix writes: it is a backup of a league that "
                         "krestix had already patched, not of the league as it was, so it cannot put back what the "
                         "league held before"},
        NotMadeAgain{"league_a_folder",
                     [](const std::filesystem::path& folder) {
                         std::filesystem::create_directory(folder / "L.LGE");
                         write_file(folder / "L.BAK", synthetic_league(16384));
                     },
                     "it is a folder, not a league file; krestix changes nothing there"},
        NotMadeAgain{"no_backup_either", [](const std::filesystem::path&) {}, "it is missing, and so is L.BAK"}),
    name_of<NotMadeAgain>);

// Three checks share one folder, with no backup, a good one and a patched one in turn. That works
// because --check writes nothing, so no step disturbs the next. The complaint about the missing
// league comes first each time, and only the second line depends on the backup.
TEST_F(CheckAndRestore, CheckOnAMissingLeagueSaysWhetherRestoreCanMakeItAgain)
{
    const std::string original = synthetic_league(16384);
    const RunResult without = krestix({"--check", "L"});
    write_file(path("L.BAK"), original);
    const RunResult with_backup = krestix({"--check", "L"});
    write_file(path("L.BAK"), with_logos(original));
    const RunResult with_patched = krestix({"--check", "L"});

    const std::string missing = "krestix: cannot read L.LGE: No such file or directory\n";
    EXPECT_EQ(without.exit_status, 1);
    EXPECT_EQ(without.err, missing + "krestix: L.BAK is missing: krestix --restore cannot make L.LGE again\n");
    EXPECT_EQ(with_backup.exit_status, 1);
    EXPECT_EQ(with_backup.err, missing + "krestix: krestix --restore can make L.LGE again from L.BAK\n");
    EXPECT_EQ(with_patched.err, missing + "krestix: L.BAK is a backup of a league that krestix had already patched: "
                                          "krestix --restore cannot make L.LGE again from it\n");
}

// Each case leaves the start of the backup at the league's name, as a restore
// that made a gone league again at its own name (on a file system without
// hard links) leaves it when it is cut off, beside the whole new copy that
// could not take the name, which that restore keeps as the mark of its making.
// --check must say that --restore can finish it, a run must refuse it and
// change nothing, since the backup is then the one whole copy, and --restore
// must finish it and remove the mark.
struct Unfinished {
    const char* name;
    std::size_t size; // of the league's start that stands at its name
};

void PrintTo(const Unfinished& unfinished, std::ostream* stream)
{
    *stream << unfinished.name;
}

class UnfinishedLeagues : public KrestixTest, public ::testing::WithParamInterface<Unfinished> {};

TEST_P(UnfinishedLeagues, AreFinishedByARestoreAlone)
{
    const std::string original = synthetic_league(16384);
    const std::string start = original.substr(0, GetParam().size);
    write_file(path("L.BAK"), original);
    write_file(path("L.LGE"), start);
    write_file(path("L.LGE.new"), original);

    const RunResult check = krestix({"--check", "L"});
    const RunResult run = krestix({"L"});
    const std::vector<std::string> after_run = names_in(folder_);
    const std::string league_after_run = read_file(path("L.LGE"));
    const std::string backup_after_run = read_file(path("L.BAK"));
    const RunResult restore = krestix({"--restore", "L"});

    EXPECT_EQ(check.exit_status, 4);
    EXPECT_EQ(check.out.substr(check.out.rfind("L.LGE\n") + 6),
              "L.LGE is shorter than L.BAK and holds its start: a league that krestix --restore began to make again "
              "and did not finish; krestix --restore can finish it\n");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.out.find("Copy failed"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "krestix: L.LGE is a league that krestix --restore began to make again from L.BAK and did not "
                       "finish; L.BAK is kept, and krestix --restore finishes it\n");
    EXPECT_EQ(after_run, (std::vector<std::string>{"L.BAK", "L.LGE", "L.LGE.new"}));
    EXPECT_TRUE(league_after_run == start) << "the run changed the league";
    EXPECT_TRUE(backup_after_run == original) << "the run changed the backup";
    EXPECT_EQ(restore.exit_status, 0) << restore.err;
    EXPECT_EQ(restore.out, "krestix: L.LGE was left unfinished by a restore that was cut off; it is finished from "
                           "L.BAK, which is kept\n");
    EXPECT_EQ(restore.err, "");
    EXPECT_TRUE(read_file(path("L.LGE")) == original) << "the league was not finished";
    EXPECT_TRUE(read_file(path("L.BAK")) == original) << "the backup changed";
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.BAK", "L.LGE"}));
}

INSTANTIATE_TEST_SUITE_P(CutOff, UnfinishedLeagues,
                         ::testing::Values(Unfinished{"just_created", 0}, Unfinished{"one_byte", 1},
                                           Unfinished{"before_the_first_offset", 13}, Unfinished{"part_way", 7000},
                                           Unfinished{"all_but_the_last_byte", 16383}),
                         name_of<Unfinished>);

// A league that holds the start of an older, longer backup, with no mark of a
// restore beside it, is a league of its own as far as a run can tell: it is
// backed up and patched as any other. --restore, asked to put the backup
// back, finishes it all the same.
TEST_F(CheckAndRestore, StartOfALongerBackupWithoutAMarkIsBackedUpByARun)
{
    const std::string original = synthetic_league(20000);
    const std::string older = synthetic_league(30000);
    write_file(path("L.LGE"), original);
    write_file(path("L.BAK"), older);

    const RunResult restore = krestix({"--restore", "L"});
    write_file(path("L.LGE"), original);
    write_file(path("L.BAK"), older);
    const RunResult run = krestix({"L"});

    EXPECT_EQ(restore.exit_status, 0) << restore.err;
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_TRUE(read_file(path("L.BAK")) == original) << "the league was not backed up";
    EXPECT_TRUE(read_file(path("L.LGE")) == with_logos(original)) << "the league was not patched";
}

// A short league that does not hold the backup's start is no unfinished
// copy: --restore refuses it as before, and finishes nothing.
TEST_F(CheckAndRestore, ShortLeagueThatIsNotTheBackupsStartIsNotFinished)
{
    const std::string original = synthetic_league(16384);
    std::string start = original.substr(0, 7000);
    start[5000] = static_cast<char>(start[5000] ^ 1);
    write_file(path("L.BAK"), original);
    write_file(path("L.LGE"), start);

    const RunResult check = krestix({"--check", "L"});
    const RunResult restore = krestix({"--restore", "L"});

    EXPECT_EQ(check.out.substr(check.out.rfind("L.LGE\n") + 6),
              "L.BAK does not hold L.LGE as it was: it is of another length; no restore is possible\n");
    EXPECT_EQ(restore.exit_status, 1);
    EXPECT_EQ(restore.err, "krestix: cannot restore L.LGE: L.BAK is 16384 bytes long and the league 7000, so it is "
                           "not this league's backup\n");
    EXPECT_TRUE(read_file(path("L.LGE")) == start) << "the league changed";
}

// A copy that a --restore cut off while it made the league again, left under
// the league's new-file name, is removed by the next restore or run when it
// holds the start of the backup; anything else there is named and kept.
TEST_F(CheckAndRestore, LeftoversOfARestoreAreRemovedOrNamed)
{
    const std::string original = synthetic_league(16384);
    write_file(path("L.BAK"), original);
    write_file(path("L.LGE.new"), original.substr(0, 5000));
    write_file(path("L.LGE.new1"), "not a copy");

    const RunResult restored = krestix({"--restore", "L"});

    EXPECT_EQ(restored.exit_status, 0) << restored.err;
    EXPECT_EQ(read_file(path("L.LGE")), original);
    EXPECT_NE(restored.err.find(kept_leftovers_note("L.LGE", "L.BAK", {"L.LGE.new1"})), std::string::npos)
        << restored.err;
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.BAK", "L.LGE", "L.LGE.new1"}));

    write_file(path("L.LGE.new"), original.substr(0, 100));
    const RunResult run = krestix({"L"});

    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.BAK", "L.LGE", "L.LGE.new1"}));
}

// Where names differ in case, GLIX.lge's leftovers and links are its own.
TEST_F(CheckAndRestore, LeagueThatIsALinkToANewFileNameIsNeverRemovedAsALeftover)
{
    if (testing_windows()) {
        GTEST_SKIP() << "a link made as POSIX makes one: the POSIX build's case";
    }
    const std::string original = synthetic_league(16384);
    // The owner's league lies under the very name krestix gives an unfinished backup copy.
    // Removing it as a leftover would destroy the league that L.LGE leads to, so the run must
    // patch it through the link and still make L.BAK.
    write_file(path("L.BAK.new"), original);
    std::filesystem::create_symlink("L.BAK.new", path("L.LGE"));

    const RunResult run = krestix({"L"});

    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(read_file(path("L.BAK.new")), with_logos(original));
    EXPECT_EQ(read_file(path("L.BAK")), original);
    EXPECT_NE(run.err.find("L.BAK.new is not an unfinished copy: it is the file that L.LGE or its backup leads to; "
                           "it is kept"),
              std::string::npos)
        << run.err;
}

// A look at a league never holds up a run, nor fails on one that holds it.
TEST_F(CheckAndRestore, CheckTakesNoLockAndReportsWhatItRead)
{
    if (testing_windows()) {
        GTEST_SKIP() << "flock(1) holds the league: the POSIX build's case";
    }
    write_file(path("L.LGE"), synthetic_league(16384));
    // flock(1) holds the league as a run of krestix does, while --check runs.
    const RunResult held = run_in(folder_, {"flock", "-x", "L.LGE", krestix_binary(), "--check", "L"});

    EXPECT_EQ(held.exit_status, 4) << held.err;
    EXPECT_NE(held.out.find("0 of " + std::to_string(ENTRIES) + " logo numbers are in place in L.LGE\n"),
              std::string::npos)
        << held.out;
}

// Runs krestix with the words first and, at the same time, with the words
// second, from one shell in folder, with their outputs kept in outputs: two
// processes of their own, as two users start them, and no thread in the test.
std::pair<RunResult, RunResult> run_together(const std::filesystem::path& folder, const std::filesystem::path& outputs,
                                             const std::string& first, const std::string& second)
{
    const std::string out = outputs.string() + "/";
    // The binary is "$0", the first argument after the script. The first command runs in the
    // background and the second in the foreground, whose status is saved before wait $! collects
    // the first one's. The words are spliced in unquoted, so "--check L" becomes two arguments;
    // the output paths stand in single quotes and may hold spaces, but no single quote.
    const std::string script = "\"$0\" " + first + " > '" + out + "1.out' 2> '" + out + "1.err' & \"$0\" " + second +
                               " > '" + out + "2.out' 2> '" + out + "2.err'; echo $? > '" + out +
                               "2.rc'; wait $!; echo $? > '" + out + "1.rc'";
    // The script's own status is that of its last echo and says nothing about krestix. Both runs
    // have ended by the time this returns, so the files read below are complete.
    static_cast<void>(run_in(folder, {"sh", "-c", script, krestix_binary()}));
    const auto result = [&](const std::string& which) {
        RunResult taken;
        // The echo leaves a newline after the number, at which std::stoi stops.
        taken.exit_status = std::stoi(read_file(out + which + ".rc"));
        taken.out = read_file(out + which + ".out");
        taken.err = read_file(out + which + ".err");
        return taken;
    };
    return {result("1"), result("2")};
}

// Rounds of a run beside a --check, and of two restores that make a gone
// league again at once: no run fails for the look, every look reports what it
// read, and the league comes out as one of them left it, nothing beside it.
TEST_F(CheckAndRestore, ConcurrentRoundsNeverFailForEachOther)
{
    if (testing_windows()) {
        GTEST_SKIP() << "two runs at once from one shell: the POSIX build's case";
    }
    const std::string original = synthetic_league(16384);
    // Under an emulator each process starts an emulator of its own, a hundred
    // times slower.
    const int rounds = emulator() != nullptr ? 4 : 40;
    // The outputs of the two processes go to folder_, one level up, so that the list of names
    // taken here shows only what krestix left.
    const std::filesystem::path folder = path("league");
    std::filesystem::create_directory(folder);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::filesystem::remove(folder / "L.BAK");
        write_file(folder / "L.LGE", original);
        const auto [run, check] = run_together(folder, folder_, "L", "--check L");
        EXPECT_EQ(run.exit_status, 0) << run.err;
        // The check may read the league before, during or after the run's writes, so 4 and 0 are
        // both right. A 1 would mean that the run kept it from reading.
        EXPECT_TRUE(check.exit_status == 0 || check.exit_status == 4) << check.err;

        // The backup made by the run just before stays, and both restores work from it.
        std::filesystem::remove(folder / "L.LGE");
        const auto [first, second] = run_together(folder, folder_, "--restore L", "--restore L");
        EXPECT_TRUE(first.exit_status == 0 || second.exit_status == 0) << first.err << second.err;
        for (const RunResult& restore : {first, second}) {
            // A restore may lose the race for two reasons only: the other one is still at work, or
            // the league's name was taken in the meantime. The check before this loop makes sure
            // that they do not both lose.
            EXPECT_TRUE(restore.exit_status == 0 ||
                        (restore.exit_status == 1 && (restore.err.find("in use by another run") != std::string::npos ||
                                                      restore.err.find("a file took its name") != std::string::npos)))
                << restore.err;
        }
        EXPECT_EQ(read_file(folder / "L.LGE"), original);
        EXPECT_EQ(names_in(folder), (std::vector<std::string>{"L.BAK", "L.LGE"}));
        // The expectations do not end the test by themselves; stopping here keeps one failure from
        // being repeated for up to 40 rounds.
        if (HasFailure()) {
            break;
        }
    }
}

TEST_F(CheckAndRestore, RestoreNamesWhatStandsAtTheLeaguesNameInstead)
{
    if (testing_windows()) {
        GTEST_SKIP() << "a link and a FIFO at the league's name: the POSIX build's case";
    }
    write_file(path("L.BAK"), synthetic_league(16384));
    // GONE.LGE does not exist, so anything that follows the link finds no file, as if the league
    // were gone. The restore must notice the link itself and not make a league through it or in
    // its place.
    std::filesystem::create_symlink("GONE.LGE", path("L.LGE"));
    const RunResult dangling = krestix({"--restore", "L"});
    // This removes the link and not its target, which frees the name for the FIFO.
    std::filesystem::remove(path("L.LGE"));
    ASSERT_EQ(mkfifo(path("L.LGE").c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. Both
    // commands must therefore recognise it without such an open, or the test would hang.
    const RunResult fifo = krestix({"--restore", "L"});
    const RunResult fifo_check = krestix({"--check", "L"});

    EXPECT_EQ(dangling.exit_status, 1);
    EXPECT_EQ(dangling.err, "krestix: cannot restore L.LGE: it is a symbolic link that leads nowhere, not a league "
                            "file; krestix changes nothing there\n");
    EXPECT_EQ(fifo.exit_status, 1);
    EXPECT_EQ(fifo.err, "krestix: cannot restore L.LGE: it is a FIFO, not a league file; krestix changes nothing "
                        "there\n");
    EXPECT_EQ(fifo_check.exit_status, 1);
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.BAK", "L.LGE"}));
}

// Each case lays out a patched league that its owner may have saved since,
// and a backup; krestix --restore-logos must put back the backup's byte at
// each offset where the league holds the logo number, keep every other byte
// of the league as it is, and name each logo byte the owner changed. A
// backup that cannot give those bytes is refused with nothing changed.
struct LogoRestore {
    const char* name;
    // Changes the league after the run, and the backup, or removes it.
    void (*change)(std::string& league, std::string& backup, bool& backup_stays);
    std::vector<std::string> arguments; // after --restore-logos; {} for "L"
    int status;
    std::size_t put_back; // logo bytes put back, with status 0
    std::string refusal;  // the error stream's reason, with status 1
};

void PrintTo(const LogoRestore& restore, std::ostream* stream)
{
    *stream << restore.name;
}

class LogoRestores : public KrestixTest, public ::testing::WithParamInterface<LogoRestore> {};

TEST_P(LogoRestores, PutBackTheLogoBytesAloneAndKeepTheOwnersSaves)
{
    const LogoRestore restore = GetParam();
    const std::string original = synthetic_league(16384);
    std::string league = with_logos(original);
    std::string backup = original;
    bool backup_stays = true;
    restore.change(league, backup, backup_stays);
    write_file(path("-L.LGE"), league);
    if (backup_stays) {
        write_file(path("-L.BAK"), backup);
    }
    std::vector<std::string> command{"--restore-logos"};
    const std::vector<std::string> arguments =
        restore.arguments.empty() ? std::vector<std::string>{"--", "-L"} : restore.arguments;
    command.insert(command.end(), arguments.begin(), arguments.end());
    const std::vector<std::string> names = names_in(folder_);

    const RunResult run = krestix(command);

    EXPECT_EQ(run.exit_status, restore.status) << run.err;
    EXPECT_EQ(names_in(folder_), names);
    if (backup_stays) {
        EXPECT_TRUE(read_file(path("-L.BAK")) == backup) << "the backup changed";
    }
    if (restore.status != 0) {
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "krestix: cannot restore the logo bytes of -L.LGE: " + restore.refusal + "\n");
        EXPECT_TRUE(read_file(path("-L.LGE")) == league) << "a refused restore changed the league";
        return;
    }
    // What the league must hold: the backup's byte wherever it held the logo
    // number, every other byte as it was saved.
    std::string expected = league;
    std::string changed_offsets;
    for (const ExpectedEntry& entry : EXPECTED_TABLE) {
        const auto offset = static_cast<std::size_t>(entry.offset);
        if (static_cast<unsigned char>(league[offset]) == entry.logo) {
            expected[offset] = backup[offset];
        } else if (league[offset] != backup[offset]) {
            changed_offsets += std::string(changed_offsets.empty() ? "at offset " : "; at offset ") +
                               std::to_string(entry.offset) + " (" + hexadecimal(entry.offset) + ") it holds " +
                               std::to_string(byte_at(league, entry.offset)) + ", where -L.BAK holds " +
                               std::to_string(byte_at(backup, entry.offset)) + " and krestix writes " +
                               std::to_string(entry.logo);
        }
    }
    EXPECT_TRUE(read_file(path("-L.LGE")) == expected) << "the league is not its saves with the logo bytes put back";
    EXPECT_EQ(run.out, "krestix: put back " + std::to_string(restore.put_back) +
                           (restore.put_back == 1 ? " logo byte" : " logo bytes") +
                           " of -L.LGE from -L.BAK, which is kept; every other byte is kept as it is\n");
    EXPECT_EQ(run.err,
              changed_offsets.empty()
                  ? ""
                  : "krestix: -L.LGE keeps what it holds at offsets krestix writes, to values that are neither "
                    "the backup's nor the logo numbers (" +
                        changed_offsets + "): its owner changed those bytes since krestix wrote to it\n");

    const RunResult again = krestix(command);

    EXPECT_EQ(again.exit_status, 0) << again.err;
    EXPECT_EQ(again.out, "krestix: put back 0 logo bytes of -L.LGE from -L.BAK, which is kept; every other byte is "
                         "kept as it is\n");
    EXPECT_TRUE(read_file(path("-L.LGE")) == expected) << "a second restore changed the league";
}

INSTANTIATE_TEST_SUITE_P(
    SavedSince, LogoRestores,
    ::testing::Values(
        LogoRestore{
            "saved_outside_the_table",
            [](std::string& league, std::string&, bool&) {
                league[5000] = static_cast<char>(league[5000] ^ 1);
                league[16000] = static_cast<char>(league[16000] ^ 1);
                                                          },
            { },
            0,
            ENTRIES,
            ""
},
        LogoRestore{"saved_with_a_logo_byte_of_the_owners",
                    [](std::string& league, std::string&, bool&) {
                        league[5000] = static_cast<char>(league[5000] ^ 1);
                        league[315] = 7;
                        league[LAST_OFFSET] = 9;
                    },
                    {},
                    0,
                    ENTRIES - 2,
                    ""},
        LogoRestore{"saved_longer",
                    [](std::string& league, std::string&, bool&) { league += "the owner's more"; },
                    {},
                    0,
                    ENTRIES,
                    ""},
        LogoRestore{"run_stopped_part_way",
                    [](std::string& league, std::string& backup, bool&) {
                        league = with_logos(backup, 10);
                        league[9000] = static_cast<char>(league[9000] ^ 1);
                    },
                    {},
                    0,
                    10,
                    ""},
        LogoRestore{"nothing_to_put_back",
                    [](std::string& league, std::string& backup, bool&) { league = backup; },
                    {},
                    0,
                    0,
                    ""},
        LogoRestore{
            "named_by_its_file_name", [](std::string&, std::string&, bool&) {}, {"--", "-L.LGE"}, 0, ENTRIES, ""},
        LogoRestore{"backup_missing",
                    [](std::string&, std::string&, bool& backup_stays) { backup_stays = false; },
                    {},
                    1,
                    0,
                    "-L.BAK is missing"},
        LogoRestore{"backup_shorter_than_the_last_offset",
                    [](std::string&, std::string& backup, bool&) { backup.resize(LAST_OFFSET); },
                    {},
                    1,
                    0,
                    "-L.BAK is too short to hold the logo bytes"},
        LogoRestore{
            "backup_of_the_patched_league",
            [](std::string& league, std::string& backup, bool&) { backup = league; },
            {},
            1,
            0,
            "-L.BAK holds the logo numbers at all " + std::to_string(ENTRIES) +
                " offsets krestix writes: it is a backup of a league that "
                "krestix had already patched, not of the league as it was, so it cannot put back what the league "
                "held before"}),
    name_of<LogoRestore>);

// A backup that is not a file of its own is refused as --restore refuses it.
TEST_F(CheckAndRestore, RestoreLogosRefusesABackupThatIsNotAFileOfItsOwn)
{
    const std::string original = synthetic_league(16384);
    write_file(path("L.LGE"), with_logos(original));
    write_file(path("other"), original);
    std::filesystem::create_hard_link(path("other"), path("L.BAK"));

    const RunResult run = krestix({"--restore-logos", "L"});

    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "krestix: cannot restore the logo bytes of L.LGE: L.BAK is not a backup of its own (a link, a "
                       "second name of a file, a folder or a device)\n");
    EXPECT_EQ(read_file(path("L.LGE")), with_logos(original));
}

} // namespace
} // namespace krestix_test
