// The verdicts of --check and --restore in the process: tables of league and
// backup layouts in the in-memory folder, each with the verdict, the exit
// status, the texts and what the folder holds after.
#include <ostream>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "patch/check.h"
#include "patch/backup_verdict.h"
#include "patch/keep_rule.h"
#include "patch/process.h"
#include "patch/restore.h"
#include "unit.h"

namespace krestix_unit {
namespace {

// The league's bytes with table entry index changed to value.
std::string with_entry(std::string bytes, std::size_t index, unsigned char value)
{
    // The index counts table entries, not bytes: offset_of turns it into a place in the file, so
    // with_entry(league, 1, 7) sets the byte at offset 315. The string comes in by value, so the
    // caller's own copy stays as it was.
    return with_byte(std::move(bytes), offset_of(index), value);
}

// A league that was changed at offset 315 since its backup: neither the
// backup's byte nor the logo number.
std::string changed_at_bills()
{
    // Entry 1 lies at offset 315, where krestix writes 236. The 7 has to differ from that and from
    // the backup's byte there: were it equal to either, the pair would count as restorable and the
    // cases built on it would fail.
    return with_entry(patched_league(), 1, 7);
}

// The first of LEAGUE_SIZE - 1 bytes: a backup of another length.
std::string shorter()
{
    // This gives 16383 bytes against the league's 16384. The bytes it does have are those of
    // league(), so beside patched_league() only the length can decide the verdict.
    return league().substr(0, LEAGUE_SIZE - 1);
}

// A league of 4800 bytes, which reaches the first ten table offsets.
constexpr std::size_t SHORT_SIZE = 4800;
// The tables patch it with with_logos(..., 10) and expect texts with "10 offsets" and "10 bytes".
// A change of SHORT_SIZE that takes in or drops an offset must be followed in all of those.
std::string short_league()
{
    return krestix_test::synthetic_league(SHORT_SIZE);
}

// The rows of the table are filled by position, so a new member in the middle shifts the values of
// each row.
struct VerdictCase {
    // It names the test in GoogleTest's output too, so it must be unique in its table and hold
    // only letters, digits and underscores.
    const char* name;
    std::string league;
    std::string backup;
    // Its members are the call that fails, which call of that kind it is, the errno it gives and
    // the file it is for: {Call::read, 2, EIO, "G.LGE"} lets the first read of the league pass and
    // fails the second.
    Injected fault;
    BackupVerdict verdict;
};

// A league byte at a table offset may be the backup's or the logo number, in any mixture, and the
// pair is still restorable; a third value there, or a difference anywhere else, is not. A backup
// counts as one of a patched league only when it has the logo number at each offset it reaches:
// with 28 of the 29 it is still restorable, while the short one with its 10 of 10 is not.
const VerdictCase VERDICT_CASES[] = {
    {"patched_league_and_backup_as_it_was", patched_league(), league(), NO_FAULT, BackupVerdict::restorable},
    {"untouched_league_and_its_copy", league(), league(), NO_FAULT, BackupVerdict::restorable},
    {"league_patched_in_part", krestix_test::with_logos(league(), 3), league(), NO_FAULT, BackupVerdict::restorable},
    {"short_league_patched", krestix_test::with_logos(short_league(), 10), short_league(), NO_FAULT,
     BackupVerdict::restorable},
    {"byte_changed_outside_the_offsets", with_byte(patched_league(), 4097, 0), league(), NO_FAULT,
     BackupVerdict::changed_outside},
    {"offset_changed_since_the_backup", changed_at_bills(), league(), NO_FAULT, BackupVerdict::changed_at_offsets},
    {"backup_of_the_patched_league", patched_league(), patched_league(), NO_FAULT, BackupVerdict::of_patched_league},
    {"short_backup_of_a_patched_league", krestix_test::with_logos(short_league(), 10),
     krestix_test::with_logos(short_league(), 10), NO_FAULT, BackupVerdict::of_patched_league},
    {"backup_patched_in_part", patched_league(), krestix_test::with_logos(league(), 28), NO_FAULT,
     BackupVerdict::restorable},
    {"backup_one_byte_shorter", patched_league(), shorter(), NO_FAULT, BackupVerdict::other_length},
    {"league_unreadable", patched_league(), league(), {Call::read, 2, EIO, "G.LGE"},
     BackupVerdict::league_unreadable},
    {"backup_unreadable", patched_league(), league(), {Call::read, 2, EIO, "G.BAK"},
     BackupVerdict::backup_unreadable},
    {"backup_length_unknown", patched_league(), league(),
     {Call::length, 1, EIO, "G.BAK"}, BackupVerdict::backup_unreadable},
};

// WithParamInterface is mixed in, and not TestWithParam, since InMemory already brings the
// ::testing::Test base and a second one would make the fixture ambiguous.
class Verdict : public InMemory, public ::testing::WithParamInterface<VerdictCase> {};

// The comparison and the judgement are called directly here, without the exit of a whole run, so
// the verdict itself can be compared and no text has to be read.
TEST_P(Verdict, JudgesTheWholeComparison)
{
    const VerdictCase& layout = GetParam();
    memory_platform::put_file("G.LGE", layout.league);
    memory_platform::put_file("G.BAK", layout.backup);
    std::FILE* league_file = open_for_reading("G.LGE");
    std::FILE* backup_file = open_for_reading("G.BAK");
    ASSERT_NE(league_file, nullptr);
    ASSERT_NE(backup_file, nullptr);
    // The fault is set only now, so that laying out the files and opening them cannot run into it.
    inject(layout.fault);
    // The league's length is handed in, while the backup's is found out during the comparison: the
    // row that fails Call::length on G.BAK expects backup_unreadable.
    const BackupComparison comparison = compare_league_with_backup(
        league_file, static_cast<std::int64_t>(layout.league.size()), backup_file, false);
    EXPECT_EQ(judge_backup_of_league(comparison), layout.verdict);
    // The streams stay the test's own: the comparison must leave both open, even after a failed
    // read, or these closes would go wrong.
    EXPECT_EQ(std::fclose(league_file), 0);
    EXPECT_EQ(std::fclose(backup_file), 0);
}

// A case is shown by its name, not by its bytes.
void PrintTo(const VerdictCase& shown, std::ostream* stream)
{
    *stream << shown.name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, Verdict, ::testing::ValuesIn(VERDICT_CASES), krestix_test::name_of<VerdictCase>);

// A backup alone, as the source a gone league is made again from.
struct AloneCase {
    const char* name;
    std::string backup;
    bool read_fails;
    BackupVerdict verdict;
    // How many of the 29 offsets lie within the backup's length. The row with the failing read
    // gives 0, but the test does not look at it there.
    std::size_t offsets_reached;
};

// With no league to compare with, only the backup's own bytes can tell. One entry that is not its
// logo number, here the last, index 28, is enough for restorable. The 13 bytes reach no offset at
// all: "each offset reached holds its logo number" would then be true of nothing, yet the verdict
// must be restorable and not of_patched_league.
const AloneCase ALONE_CASES[] = {
    {"league_as_it_was", league(), false, BackupVerdict::restorable, 29},
    {"patched_league", patched_league(), false, BackupVerdict::of_patched_league, 29},
    {"patched_but_one_offset", with_entry(patched_league(), 28, 0), false, BackupVerdict::restorable, 29},
    {"short_patched_league", krestix_test::with_logos(short_league(), 10), false, BackupVerdict::of_patched_league,
     10},
    {"ends_before_the_first_offset", league().substr(0, 13), false, BackupVerdict::restorable, 0},
    {"unreadable", league(), true, BackupVerdict::backup_unreadable, 0},
};

class BackupAlone : public InMemory, public ::testing::WithParamInterface<AloneCase> {};

TEST_P(BackupAlone, JudgesTheBackupAsASource)
{
    const AloneCase& layout = GetParam();
    memory_platform::put_file("G.BAK", layout.backup);
    std::FILE* backup_file = open_for_reading("G.BAK");
    ASSERT_NE(backup_file, nullptr);
    if (layout.read_fails) {
        memory_platform::fail(Call::read, 1, EIO, "G.BAK");
    }
    // It starts with no entry present, so each present entry found below was set by the judgement.
    LogoBytes bytes{};
    // Library calls do not set errno back to 0 when they succeed, so an older value could pass for
    // the error of the failed read.
    errno = 0;
    EXPECT_EQ(judge_backup_alone(backup_file, bytes), layout.verdict);
    if (layout.read_fails) {
        // The read's error must still stand in errno when the judgement returns: nothing done
        // there after the failure may overwrite it.
        EXPECT_EQ(errno, EIO);
    } else {
        std::size_t reached = 0;
        for (std::size_t index = 0; index < 29; ++index) {
            reached += bytes.present[index] ? 1U : 0U;
            // Only entries marked present are compared. In a short backup the others lie past its
            // end, where byte_at would have no byte to give.
            if (bytes.present[index]) {
                EXPECT_EQ(bytes.value[index], byte_at(layout.backup, offset_of(index))) << index;
            }
        }
        EXPECT_EQ(reached, layout.offsets_reached);
        // Reading the offsets moves the stream, so the judgement has to go back to byte 0 for
        // whoever reads the same stream next.
        EXPECT_EQ(ftello(backup_file), 0) << "the backup is put back at its start";
    }
    EXPECT_EQ(std::fclose(backup_file), 0);
}

// A case is shown by its name, not by its bytes.
void PrintTo(const AloneCase& shown, std::ostream* stream)
{
    *stream << shown.name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, BackupAlone, ::testing::ValuesIn(ALONE_CASES), krestix_test::name_of<AloneCase>);

// --check: the texts on the screen (or the error stream) and the status.
struct CheckCase {
    const char* name;
    Standing league;
    Standing backup;
    int status;
    // Each text may be just a part of the output, as "G.BAK cannot be read: " is, so a row gives
    // as much of a message as it wants to fix.
    std::vector<std::string> texts;
    Injected fault = NO_FAULT;
};

// These strings must stay above CHECK_CASES: objects of one source file are initialised in the
// order they are defined, and the table copies them while it is built.
const std::string ALL_IN_PLACE = "29 of 29 logo numbers are in place in G.LGE\n";
const std::string NONE_IN_PLACE = "0 of 29 logo numbers are in place in G.LGE\n";
const std::string CAN_PUT_BACK =
    "G.BAK holds G.LGE as it was before krestix wrote to it: krestix --restore can put it back\n";

// The status mostly follows the league alone: 29 numbers in place give EXIT_IN_PLACE even where no
// restore is possible, and 0, 5 or the short league's 10 give EXIT_NOT_IN_PLACE. A league that is
// missing, a folder or unreadable gives EXIT_UNTOUCHED, and so does a backup name that reaches
// another league's file, although the count is still printed. In changed_outside, bytes 100 and
// 9000 are changed, hence "2 bytes differ" and "the first at offset 100".
const CheckCase CHECK_CASES[] = {
    {"patched_with_its_backup", file(patched_league()), file(league()), EXIT_IN_PLACE, {ALL_IN_PLACE, CAN_PUT_BACK}},
    {"untouched_with_its_copy", file(league()), file(league()), EXIT_NOT_IN_PLACE, {NONE_IN_PLACE, CAN_PUT_BACK}},
    {"patched_in_part", file(krestix_test::with_logos(league(), 5)), file(league()), EXIT_NOT_IN_PLACE,
     {"5 of 29 logo numbers are in place in G.LGE\n", CAN_PUT_BACK}},
    {"changed_outside",
     file(with_byte(with_byte(patched_league(), 100, 0), 9000, 0)),
     file(league()),
     EXIT_IN_PLACE,
     {"G.BAK does not hold G.LGE as it was: 2 bytes differ outside the 29 offsets, the first at offset 100; krestix "
      "--restore cannot put it back, but krestix --restore-logos 'G' puts back the logo bytes and keeps the rest\n"}},
    {"changed_at_an_offset",
     file(changed_at_bills()),
     file(league()),
     EXIT_NOT_IN_PLACE,
     {"G.LGE was changed since G.BAK was made, at offsets krestix writes, to values that are neither the backup's nor "
      "the logo numbers (at offset 315 (0x013B) it holds 7, where G.BAK holds " +
      std::to_string(byte_at(league(), 315)) +
      " and krestix writes 236); krestix --restore cannot put it back, but krestix --restore-logos 'G' puts back the "
      "logo bytes and keeps the rest\n"}},
    {"backup_of_the_patched_league",
     file(patched_league()),
     file(patched_league()),
     EXIT_IN_PLACE,
     {"G.BAK holds the logo numbers at all 29 offsets: it is a backup of a league that krestix had already patched, "
      "not of G.LGE as it was; no restore is possible\n"}},
    {"short_backup_of_a_patched_league",
     file(krestix_test::with_logos(short_league(), 10)),
     file(krestix_test::with_logos(short_league(), 10)),
     EXIT_NOT_IN_PLACE,
     {"G.BAK holds the logo numbers at all 10 offsets that it reaches of the 29: it is a backup of a league that "
      "krestix had already patched"}},
    {"backup_of_another_length", file(patched_league()), file(shorter()), EXIT_IN_PLACE,
     {"G.BAK does not hold G.LGE as it was: it is of another length; no restore is possible\n"}},
    {"backup_missing", file(patched_league()), NOTHING, EXIT_IN_PLACE,
     {ALL_IN_PLACE, "G.BAK is missing: no restore is possible\n"}},
    {"backup_a_second_name_of_the_league", file(patched_league()), SECOND_NAME_OF_LEAGUE, EXIT_IN_PLACE,
     {"G.BAK is not a backup of its own (a link, a second name of a file, a folder or a device): no restore is "
      "possible\n"}},
    {"league_a_link_to_its_backup", LINK_TO_BACKUP, file(league()), EXIT_NOT_IN_PLACE,
     {"G.LGE is a link to its own backup G.BAK: no restore is possible\n"}},
    {"backup_unreadable", file(patched_league()), file(league()), EXIT_IN_PLACE,
     {"G.BAK cannot be read: Input/output error\n"},
     {Call::read, 1, EIO, "G.BAK"}},
    {"backup_of_another_league", file(patched_league()), file(league()), EXIT_UNTOUCHED,
     {ALL_IN_PLACE, "G.BAK cannot be read: "},
     {Call::open, 1, OTHER_LEAGUES_FILE, "G.BAK"}},
    {"league_missing_backup_as_it_was", NOTHING, file(league()), EXIT_UNTOUCHED,
     {"krestix: cannot read G.LGE: No such file or directory\n",
      "krestix: krestix --restore can make G.LGE again from G.BAK\n"}},
    {"league_missing_backup_of_a_patched_league", NOTHING, file(patched_league()), EXIT_UNTOUCHED,
     {"krestix: G.BAK is a backup of a league that krestix had already patched: krestix --restore cannot make G.LGE "
      "again from it\n"}},
    {"league_and_backup_missing", NOTHING, NOTHING, EXIT_UNTOUCHED,
     {"krestix: G.BAK is missing: krestix --restore cannot make G.LGE again\n"}},
    {"league_a_folder", FOLDER, file(league()), EXIT_UNTOUCHED, {"krestix: G.LGE is not a regular file\n"}},
    {"league_unreadable", file(patched_league()), file(league()), EXIT_UNTOUCHED,
     {"krestix: cannot read G.LGE: Input/output error\n"},
     {Call::read, 1, EIO, "G.LGE"}},
};

class Check : public InMemory, public ::testing::WithParamInterface<CheckCase> {};

// check_league ends the process, so it runs in a child of the test. What the child does to the
// in-memory folder is lost to the parent, which is why the files are checked through lines in the
// child's output and not by reading them afterwards.
TEST_P(Check, SaysWhatTheLeagueAndItsBackupHold)
{
    const CheckCase& layout = GetParam();
    lay_out(layout.league, layout.backup);
    inject(layout.fault);
    // check_league takes no arguments: the file names and the league argument are shared state
    // that must be set before it. The argument is what the texts quote in commands such as krestix
    // --restore-logos 'G'.
    name_files("G");
    league_argument = "G";
    std::vector<std::string> texts = layout.texts;
    // Nothing is written: the folder holds after what it held before.
    const std::pair<const char*, const Standing*> both[] = {{"G.BAK", &layout.backup}, {"G.LGE", &layout.league}};
    // Only names laid out as files with bytes get a line; links, folders and missing names add
    // none.
    for (const auto& [name, standing] : both) {
        if (standing->what == Standing::What::file) {
            texts.push_back(memory_platform::file_line(name, standing->bytes));
        }
    }
    // EXPECT_EXIT matches against the child's error stream alone, so the screen texts and the file
    // lines must all arrive there to be found.
    EXPECT_EXIT(check_league(), ::testing::ExitedWithCode(layout.status), holds(texts));
}

// A case is shown by its name, not by its bytes.
void PrintTo(const CheckCase& shown, std::ostream* stream)
{
    *stream << shown.name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, Check, ::testing::ValuesIn(CHECK_CASES), krestix_test::name_of<CheckCase>);

// --restore: the status, the texts, and what G.LGE holds after.
struct RestoreCase {
    const char* name;
    Standing league;
    Standing backup;
    int status;
    std::vector<std::string> texts;
    // Where a refusal is expected, this repeats the bytes laid out at the start, which proves that
    // nothing was written.
    std::string league_after; // "" where G.LGE is no file after
    Injected fault = NO_FAULT;
    // It sets up what an Injected cannot say. It comes last, so a row that uses it has to write
    // out NO_FAULT before it.
    std::function<void()> also = [] {}; // a lock another run holds, a write dropped
};

std::string refusal(const std::string& why)
{
    return "krestix: cannot restore G.LGE: " + why;
}

// Only the two refusals over a changed league end with this advice. For a backup of another length
// or of a patched league, the texts offer no copy by hand.
const std::string HAND_COPY = "krestix --restore-logos 'G' puts back the logo bytes and keeps the rest; copy the "
                              "backup over it by hand (cp 'G.BAK' 'G.LGE') only if G.BAK is the league as it was and "
                              "the league's changes should be thrown away\n";
// It follows a failure met once the league is open for writing, and starts with a semicolon
// because it goes on from the reason given before it.
const std::string PARTLY = "; the league may be partly restored, G.BAK is kept: run krestix --restore again\n";

// EXIT_UNTOUCHED stands for refusals and for failures before G.LGE is changed, EXIT_RESTORE_NEEDED
// for failures after that. When the sync or the read-back fails, all bytes are already written, so
// league_after is league(). In write_dropped the third write to G.LGE, the one at offset 815, is
// reported as done but lost: the logo number 84 stays there, the other bytes are put back, and
// only the read-back finds it. Putting back 0 bytes is a success.
const RestoreCase RESTORE_CASES[] = {
    {"patched_league", file(patched_league()), file(league()), EXIT_RESTORED,
     {"krestix: put back 29 bytes of G.LGE from G.BAK, which is kept\n"}, league()},
    {"league_patched_in_part", file(krestix_test::with_logos(league(), 1)), file(league()), EXIT_RESTORED,
     {"krestix: put back 1 byte of G.LGE from G.BAK, which is kept\n"}, league()},
    {"league_as_its_backup", file(league()), file(league()), EXIT_RESTORED,
     {"krestix: put back 0 bytes of G.LGE from G.BAK, which is kept\n"}, league()},
    {"short_league", file(krestix_test::with_logos(short_league(), 10)), file(short_league()), EXIT_RESTORED,
     {"krestix: put back 10 bytes"}, short_league()},
    {"changed_outside",
     file(with_byte(patched_league(), 100, 0)),
     file(league()),
     EXIT_UNTOUCHED,
     {refusal("it and G.BAK differ outside the 29 offsets krestix writes (1 byte differs, the first at offset 100): "
              "either may have changed since the backup was made; ") +
      HAND_COPY},
     with_byte(patched_league(), 100, 0)},
    {"changed_at_an_offset",
     file(changed_at_bills()),
     file(league()),
     EXIT_UNTOUCHED,
     {refusal("it and G.BAK differ at offsets krestix writes, to values that are neither the backup's nor the logo "
              "numbers (at offset 315 (0x013B) it holds 7"),
      "): either may have changed since the backup was made; " + HAND_COPY},
     changed_at_bills()},
    {"backup_of_the_patched_league",
     file(patched_league()),
     file(patched_league()),
     EXIT_UNTOUCHED,
     {refusal("G.BAK holds the logo numbers at all 29 offsets krestix writes: it is a backup of a league that krestix "
              "had already patched, not of the league as it was, so it cannot put back what the league held "
              "before\n")},
     patched_league()},
    {"backup_of_another_length", file(patched_league()), file(shorter()), EXIT_UNTOUCHED,
     {refusal("G.BAK is 16383 bytes long and the league 16384, so it is not this league's backup\n")},
     patched_league()},
    {"backup_missing", file(patched_league()), NOTHING, EXIT_UNTOUCHED, {refusal("G.BAK is missing\n")},
     patched_league()},
    {"backup_a_second_name_of_the_league", file(patched_league()), SECOND_NAME_OF_LEAGUE, EXIT_UNTOUCHED,
     {refusal("G.BAK is not a backup of its own")}, patched_league()},
    {"league_a_link_to_its_backup", LINK_TO_BACKUP, file(league()), EXIT_UNTOUCHED,
     {refusal("it is a link to its own backup G.BAK\n"), "memory: G.LGE leads to G.BAK\n"}, ""},
    {"league_a_folder", FOLDER, file(league()), EXIT_UNTOUCHED,
     {refusal("it is a folder, not a league file; krestix changes nothing there\n")}, ""},
    {"league_in_use", file(patched_league()), file(league()), EXIT_UNTOUCHED,
     {refusal("it is in use by another run\n")}, patched_league(), NO_FAULT, [] { memory_platform::hold_lock("G.LGE"); }},
    {"league_missing", NOTHING, file(league()), EXIT_RESTORED,
     {"krestix: G.LGE was missing; it is made again from G.BAK, which is kept\n"}, league()},
    {"league_missing_backup_of_a_patched_league", NOTHING, file(patched_league()), EXIT_UNTOUCHED,
     {refusal("G.BAK holds the logo numbers at all 29 offsets krestix writes: it is a backup of a league that "
              "krestix had already patched")},
     ""},
    {"league_and_backup_missing", NOTHING, NOTHING, EXIT_UNTOUCHED, {refusal("it is missing, and so is G.BAK\n")}, ""},
    {"league_missing_backup_in_use", NOTHING, file(league()), EXIT_UNTOUCHED,
     {refusal("it is missing, and G.BAK is in use by another run\n")}, "",
     NO_FAULT, [] { memory_platform::hold_lock("G.BAK"); }},
    {"league_missing_folder_unsynced", NOTHING, file(league()), EXIT_RESTORE_NEEDED,
     {"krestix: G.LGE is in place, but its folder could not be synced: its name may not survive a power cut; run "
      "krestix --check on it after a restart\n"},
     league(), {Call::sync_folder, 1, EIO, ""}},
    {"league_missing_copy_unwritable", NOTHING, file(league()), EXIT_UNTOUCHED,
     {refusal("its new copy could not be made\n")}, "", {Call::write, 1, ENOSPC, ""}},
    {"league_missing_name_taken_meanwhile", NOTHING, file(league()), EXIT_UNTOUCHED,
     {refusal("it was missing, but a file took its name while krestix made it again from G.BAK")}, "",
     {Call::rename, 1, EEXIST, "G.LGE"}},
    {"write_fails", file(patched_league()), file(league()), EXIT_RESTORE_NEEDED,
     {"krestix: cannot write G.LGE: Input/output error" + PARTLY}, "",
     {Call::write, 2, EIO, "G.LGE"}},
    {"sync_fails", file(patched_league()), file(league()), EXIT_RESTORE_NEEDED,
     {"krestix: cannot sync G.LGE: Input/output error" + PARTLY}, league(),
     {Call::sync, 1, EIO, "G.LGE"}},
    {"write_dropped",
     file(patched_league()),
     file(league()),
     EXIT_RESTORE_NEEDED,
     {"krestix: G.LGE was reported written, but its byte at offset 815 reads back as 84, not G.BAK's " +
      std::to_string(byte_at(league(), 815)) + PARTLY},
     with_byte(league(), 815, 84),
     NO_FAULT, [] { memory_platform::inject(Call::write, 3, Fault::drop, 0, "G.LGE"); }},
    {"read_back_unopened", file(patched_league()), file(league()), EXIT_RESTORE_NEEDED,
     {"krestix: cannot read back G.LGE: Input/output error" + PARTLY}, league(),
     // The opens of G.LGE: for reading, for update, for the read-back.
     {Call::open, 3, EIO, "G.LGE"}},
};

class Restore : public InMemory, public ::testing::WithParamInterface<RestoreCase> {};

// As with --check, the restore runs and exits in a child process, so its effect on the folder is
// seen only through the file lines added to the texts.
TEST_P(Restore, PutsBackOnlyWhatTheBackupProves)
{
    const RestoreCase& layout = GetParam();
    lay_out(layout.league, layout.backup);
    inject(layout.fault);
    // This must come before the restore starts: a lock taken here is already held when the child
    // process begins with a copy of this state.
    layout.also();
    name_files("G");
    league_argument = "G";
    std::vector<std::string> texts = layout.texts;
    // An empty league_after leaves the league's bytes unchecked. That is so where no file stands
    // there, and in write_fails, where the league is left between its two states.
    if (!layout.league_after.empty()) {
        texts.push_back(memory_platform::file_line("G.LGE", layout.league_after));
    }
    // The backup must come out byte for byte as it went in, whether the restore succeeds, refuses
    // or fails midway.
    if (layout.backup.what == Standing::What::file) {
        texts.push_back(memory_platform::file_line("G.BAK", layout.backup.bytes));
    }
    EXPECT_EXIT(restore_league(), ::testing::ExitedWithCode(layout.status), holds(texts));
}

// A case is shown by its name, not by its bytes.
void PrintTo(const RestoreCase& shown, std::ostream* stream)
{
    *stream << shown.name;
}

// Tables share row names, such as changed_outside, without a clash, because the fixture is part of
// the full test name: Layouts/Check and Layouts/Restore stay apart.
INSTANTIATE_TEST_SUITE_P(Layouts, Restore, ::testing::ValuesIn(RESTORE_CASES), krestix_test::name_of<RestoreCase>);

} // namespace
} // namespace krestix_unit
