// The keep rule in the process: which old backup a run keeps and which it
// replaces, over layouts and failures of the in-memory folder.
#include <ostream>
#include <cerrno>
#include <cstdio>
#include <string>

#include "patch/keep_rule.h"
#include "patch/process.h"
#include "patch/run.h"
#include "unit.h"

namespace krestix_unit {
namespace {

// One layout of a league and what stands at its backup's name, with the keep
// rule's decision on it.
struct KeepCase {
    const char* name;
    std::string league;
    Standing backup;
    Injected fault;
    OldBackup decision;
    int error; // the errno of an unreadable decision
};

// The backup is kept where each byte outside the table offsets is equal and each table offset of
// the league holds either the backup's byte or its logo number; so with 14 of the 29 logo numbers
// written, the league still matches. A length apart by one, such as 16383 against 16384, a link, a
// second name or a folder gives replace without an error. A failed step on either file gives an
// unreadable decision, neither kept nor replace, that says which of the two failed.
const KeepCase KEEP_CASES[] = {
    {"no_backup", league(), NOTHING, NO_FAULT, OldBackup::replace, 0},
    {"backup_identical", league(), file(league()), NO_FAULT, OldBackup::kept, 0},
    {"league_patched_backup_as_it_was", patched_league(), file(league()), NO_FAULT, OldBackup::kept, 0},
    {"league_patched_in_part", krestix_test::with_logos(league(), 14), file(league()), NO_FAULT, OldBackup::kept, 0},
    {"byte_differs_in_the_first_block", patched_league(), file(with_byte(league(), 100, 0x55)), NO_FAULT,
     OldBackup::replace, 0},
    {"byte_differs_in_the_last_block", patched_league(), file(with_byte(league(), LEAGUE_SIZE - 1, 0x55)), NO_FAULT,
     OldBackup::replace, 0},
    {"byte_differs_next_to_an_offset", league(), file(with_byte(league(), offset_of(28) + 1, 0x55)), NO_FAULT,
     OldBackup::replace, 0},
    {"offset_holds_neither_byte_nor_logo_number", with_byte(league(), offset_of(1), 7), file(league()), NO_FAULT,
     OldBackup::replace, 0},
    {"backup_one_byte_shorter", patched_league(), file(league().substr(0, LEAGUE_SIZE - 1)), NO_FAULT,
     OldBackup::replace, 0},
    {"backup_one_byte_longer", patched_league(), file(league() + "x"), NO_FAULT, OldBackup::replace, 0},
    {"backup_is_a_symbolic_link", patched_league(), {Standing::What::link_to_other, league()}, NO_FAULT,
     OldBackup::replace, 0},
    {"backup_has_a_second_name", patched_league(), {Standing::What::file_with_other_name, league()}, NO_FAULT,
     OldBackup::replace, 0},
    {"backup_is_a_folder", league(), FOLDER, NO_FAULT, OldBackup::replace, 0},
    {"backup_cannot_be_opened", patched_league(), file(league()), {Call::open, 1, EACCES, "G.BAK"},
     OldBackup::backup_unreadable, EACCES},
    {"backup_length_unknown", patched_league(), file(league()), {Call::length, 1, EIO, "G.BAK"},
     OldBackup::backup_unreadable, EIO},
    {"backup_read_fails", patched_league(), file(league()), {Call::read, 2, EIO, "G.BAK"},
     OldBackup::backup_unreadable, EIO},
    {"backup_read_fails_in_the_last_block", patched_league(), file(league()), {Call::read, 16000, EIO, "G.BAK"},
     OldBackup::backup_unreadable, EIO},
    {"backup_close_fails", patched_league(), file(league()), {Call::close, 1, EIO, "G.BAK"},
     OldBackup::backup_unreadable, EIO},
    {"league_read_fails", patched_league(), file(league()), {Call::read, 3, EIO, "G.LGE"},
     OldBackup::league_unreadable, EIO},
};

class KeepRule : public InMemory, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(KeepRule, DecidesOnTheOldBackup)
{
    const KeepCase& layout = GetParam();
    lay_out(file(layout.league), layout.backup);
    inject(layout.fault);
    // Both snapshots follow lay_out, so the entry OTHER that the link and second-name rows add
    // counts as there before.
    const std::string backup_before = memory_platform::bytes_of("G.BAK");
    const auto names_before = memory_platform::names();
    std::FILE* league = open_for_reading("G.LGE");
    ASSERT_NE(league, nullptr);
    const std::int64_t length = static_cast<std::int64_t>(memory_platform::bytes_of("G.LGE").size());

    // Cleared so that a value seen afterwards was set during the call, and copied straight after
    // it because the checks below may change errno.
    errno = 0;
    const OldBackup decision = judge_old_backup(league, length, "G.LGE", "G.BAK");
    const int error = errno;

    EXPECT_EQ(decision, layout.decision);
    // errno has a meaning here only with an unreadable decision; rows with 0 leave it unjudged,
    // since a call that succeeds may still set it.
    if (layout.error != 0) {
        EXPECT_EQ(error, layout.error);
    }
    if (decision == OldBackup::replace) {
        EXPECT_EQ(ftello(league), 0) << "the league is put back at its start for the copy";
    }
    // For a decision other than kept the expected text is empty, so a stray note fails the row as
    // much as a missing one.
    EXPECT_EQ(take_notes(), decision == OldBackup::kept
                                ? "krestix: G.BAK already holds G.LGE as it was before its logo numbers were "
                                  "written; it is kept\n"
                                : "");
    EXPECT_EQ(memory_platform::names(), names_before) << "the keep rule writes nothing";
    EXPECT_EQ(memory_platform::bytes_of("G.BAK"), backup_before);
    EXPECT_EQ(std::fclose(league), 0);
    EXPECT_EQ(memory_platform::calls(Call::write), 0);
}

// A case is shown by its name, not by its bytes.
void PrintTo(const KeepCase& shown, std::ostream* stream)
{
    *stream << shown.name;
}

// The name in each row becomes part of the test's name, so it must be unique in the table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, KeepRule, ::testing::ValuesIn(KEEP_CASES), krestix_test::name_of<KeepCase>);

// A comparison that stops at the first difference counts one, wherever the
// differences stand; a whole one counts them all and names the first.
TEST_F(InMemory, ComparisonCountsTheDifferencesOutsideTheOffsets)
{
    std::string backup = league();
    for (const std::size_t offset : {std::size_t{100}, std::size_t{4096}, LEAGUE_SIZE - 1}) {
        // Adding one is sure to change the byte, and the cast wraps 255 to 0. Three bytes now
        // differ, at 100, 4096 and 16383, apart from the logo numbers of the patched league, which
        // differing_outside leaves out.
        backup = with_byte(backup, offset, static_cast<unsigned char>(byte_at(backup, offset) + 1));
    }
    memory_platform::put_file("G.LGE", patched_league());
    memory_platform::put_file("G.BAK", backup);
    for (const bool stop_at_first : {true, false}) {
        // Opened anew for each pass, as a comparison moves both streams and the second pass has to
        // start at offset 0 again.
        std::FILE* league = open_for_reading("G.LGE");
        std::FILE* old_backup = open_for_reading("G.BAK");
        ASSERT_NE(league, nullptr);
        ASSERT_NE(old_backup, nullptr);
        const BackupComparison comparison =
            compare_league_with_backup(league, static_cast<std::int64_t>(LEAGUE_SIZE), old_backup, stop_at_first);
        EXPECT_EQ(comparison.outcome, BackupComparison::Outcome::compared);
        EXPECT_EQ(comparison.differing_outside, stop_at_first ? 1 : 3);
        EXPECT_EQ(comparison.first_outside, 100);
        // True in spite of the three differences, so this field speaks of the table offsets alone
        // and has to be read together with differing_outside.
        EXPECT_TRUE(comparison.logo_numbers_only);
        EXPECT_EQ(std::fclose(league), 0);
        EXPECT_EQ(std::fclose(old_backup), 0);
    }
}

// The whole run, in the process: the first run makes the backup of the league
// as it was, and a second one keeps it rather than copy the patched league.
TEST_F(InMemory, SecondRunKeepsTheBackupOfTheLeagueAsItWas)
{
    memory_platform::put_file("G.LGE", league());
    char program[] = "krestix";
    char argument[] = "G";
    char* arguments[] = {program, argument, nullptr};
    // The listing at the end of the run puts G.BAK before G.LGE, and holds looks for this as one
    // text, so the two lines must stand next to each other. Both runs have to leave the same pair.
    const std::string first_run_left =
        memory_platform::file_line("G.BAK", league()) + memory_platform::file_line("G.LGE", patched_league());
    EXPECT_EXIT(run_krestix(2, arguments), ::testing::ExitedWithCode(EXIT_PATCHED),
                holds({"Logo operation Complete!", first_run_left}));

    // EXPECT_EXIT runs its statement in a child process, so the folder in this one still holds the
    // unpatched league. What the first run left is put down by hand here.
    memory_platform::put_file("G.LGE", patched_league());
    memory_platform::put_file("G.BAK", league());
    EXPECT_EXIT(run_krestix(2, arguments), ::testing::ExitedWithCode(EXIT_PATCHED),
                holds({"krestix: G.LGE already has its logo numbers; nothing is written to it, and G.BAK is kept as it "
                       "was\n",
                       first_run_left}));
}

} // namespace
} // namespace krestix_unit
