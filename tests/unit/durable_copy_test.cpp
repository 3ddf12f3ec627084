// The durable copy in the process: the backup written into a new file beside
// its name, synced, given the league's time and put in place, with every step
// failed in turn, and the notes that say which step failed on which file.
#include <ostream>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "patch/backup.h"
#include "unit.h"

namespace krestix_unit {
namespace {

// Has to differ from league(): the bytes of G.BAK after a case then tell an old backup that was
// kept from one that was replaced.
const std::string OLD_BACKUP = krestix_test::synthetic_league(LEAGUE_SIZE - 100);

void league_alone()
{
    memory_platform::put_file("G.LGE", league());
}

void league_and_old_backup()
{
    league_alone();
    memory_platform::put_file("G.BAK", OLD_BACKUP);
}

// Nothing is armed here: the table is built before any test runs, so the call is wrapped and the
// test arms it at its own moment. Occurrences count from 1, and name limits the fault to one file:
// close 1 of G.BAK.new and close 1 of G.LGE are separate cases. The capture copies the pointer and
// not the text, so name must be a string literal or live as long.
std::function<void()> fail_on(Call call, int occurrence, int error, const char* name)
{
    return [=] { memory_platform::fail(call, occurrence, error, name); };
}

// The test calls faults() in every case, and an empty std::function would throw there, so a case
// without a fault needs a callable that does nothing.
const auto NO_FAULT = [] {};

// The rows of COPY_CASES fill these fields by position, so a field added or moved here means
// changing every row.
struct CopyCase {
    const char* name;
    std::function<void()> lay_out;
    // With replacing, a G.BAK that stands gives way to the copy. With only_free it keeps its
    // bytes, and the outcome is name_taken without a note.
    Placing placing;
    // Run after the source is open, so that faults meet only the calls of the copy itself.
    std::function<void()> faults;
    DurableCopy outcome;
    // The whole text expected, compared exactly; "" demands that no note was made.
    std::string notes;
    // Compared in order as well as content, so the names stand sorted.
    std::vector<std::string> names_after;
    // Also "" where no G.BAK is left; names_after tells that from an empty file.
    std::string backup_after; // what G.BAK holds after, where it is a file
};

// Like OLD_BACKUP, this must stand above COPY_CASES: such constants are built in the order they
// are defined, and the rows copy them.
const std::vector<std::string> BOTH = {"G.BAK", "G.LGE"};

// The occurrences place a fault within the copy: with a byte to a read, read 5000 fails after 4999
// bytes have been read, when a part is already copied. A full device gets a longer note than other
// write errors, and the advice to move the old G.BAK comes only where one stands. EEXIST from the
// rename under only_free is no failure but name_taken.
const CopyCase COPY_CASES[] = {
    {"into_a_free_name", league_alone, Placing::replacing, NO_FAULT, DurableCopy::made, "", BOTH, league()},
    {"over_an_old_backup", league_and_old_backup, Placing::replacing, NO_FAULT, DurableCopy::made, "", BOTH,
     league()},
    {"over_a_link_as_a_name",
     [] {
         league_alone();
         memory_platform::put_file("OTHER", OLD_BACKUP);
         // Renaming onto a link replaces the link itself, not the file it points to, so OTHER is
         // still listed afterwards.
         memory_platform::put_link("G.BAK", "OTHER");
     },
     Placing::replacing, NO_FAULT, DurableCopy::made, "", {"G.BAK", "G.LGE", "OTHER"}, league()},
    {"past_a_leftover_new_file",
     [] {
         league_alone();
         // The copy must pass to another new name and leave this file, which it did not make,
         // standing.
         memory_platform::put_file("G.BAK.new", "left");
     },
     Placing::replacing, NO_FAULT, DurableCopy::made, "", {"G.BAK", "G.BAK.new", "G.LGE"}, league()},
    {"all_ten_new_names_taken",
     [] {
         league_alone();
         memory_platform::put_file("G.BAK.new", "left");
         // Gives G.BAK.new1 to G.BAK.new9, ten names with the one above. With one fewer, the copy
         // would find a free name and be made.
         for (int attempt = 1; attempt <= 9; ++attempt) {
             memory_platform::put_file("G.BAK.new" + std::to_string(attempt), "left");
         }
     },
     Placing::replacing, NO_FAULT, DurableCopy::failed,
     "krestix: cannot create G.BAK.new: it and the nine names after it (up to G.BAK.new9) are all taken, by files "
     "that krestix did not make; move or remove them\n",
     {"G.BAK.new", "G.BAK.new1", "G.BAK.new2", "G.BAK.new3", "G.BAK.new4", "G.BAK.new5", "G.BAK.new6", "G.BAK.new7",
      "G.BAK.new8", "G.BAK.new9", "G.LGE"},
     ""},
    {"create_refused", league_alone, Placing::replacing, fail_on(Call::create, 1, EACCES, "G.BAK.new"),
     DurableCopy::failed, "krestix: cannot create G.BAK.new: Permission denied\n", {"G.LGE"}, ""},
    {"no_room_beside_an_old_backup", league_and_old_backup, Placing::replacing,
     fail_on(Call::write, 2, ENOSPC, "G.BAK.new"), DurableCopy::failed,
     "krestix: cannot write G.BAK: No space left on device; the copy needs 16384 bytes free beside it; deleting or "
     "moving the old G.BAK makes room\n",
     BOTH, OLD_BACKUP},
    {"no_room_and_no_old_backup", league_alone, Placing::replacing, fail_on(Call::write, 1, ENOSPC, "G.BAK.new"),
     DurableCopy::failed,
     "krestix: cannot write G.BAK: No space left on device; the copy needs 16384 bytes free beside it\n", {"G.LGE"},
     ""},
    {"write_fails", league_and_old_backup, Placing::replacing, fail_on(Call::write, 4, EIO, "G.BAK.new"),
     DurableCopy::failed, "krestix: cannot write G.BAK.new: Input/output error\n", BOTH, OLD_BACKUP},
    {"read_fails", league_and_old_backup, Placing::replacing, fail_on(Call::read, 5000, EIO, "G.LGE"),
     DurableCopy::failed, "krestix: cannot read G.LGE: Input/output error\n", BOTH, OLD_BACKUP},
    {"time_not_taken", league_and_old_backup, Placing::replacing, fail_on(Call::set_time, 1, EPERM, "G.BAK.new"),
     DurableCopy::failed, "krestix: cannot set the modification time of G.BAK.new: Operation not permitted\n", BOTH,
     OLD_BACKUP},
    {"sync_fails", league_and_old_backup, Placing::replacing, fail_on(Call::sync, 1, EIO, "G.BAK.new"),
     DurableCopy::failed, "krestix: cannot sync G.BAK.new: Input/output error\n", BOTH, OLD_BACKUP},
    {"close_of_the_copy_fails", league_and_old_backup, Placing::replacing, fail_on(Call::close, 1, EIO, "G.BAK.new"),
     DurableCopy::failed, "krestix: cannot write G.BAK.new: Input/output error\n", BOTH, OLD_BACKUP},
    {"close_of_the_source_fails", league_and_old_backup, Placing::replacing, fail_on(Call::close, 1, EIO, "G.LGE"),
     DurableCopy::failed, "krestix: cannot read G.LGE: Input/output error\n", BOTH, OLD_BACKUP},
    {"rename_fails", league_and_old_backup, Placing::replacing, fail_on(Call::rename, 1, EIO, "G.BAK"),
     DurableCopy::failed, "krestix: cannot rename G.BAK.new to G.BAK: Input/output error\n", BOTH, OLD_BACKUP},
    {"new_file_not_removed",
     league_and_old_backup,
     Placing::replacing,
     [] {
         memory_platform::fail(Call::rename, 1, EIO, "G.BAK");
         // Reached only because the rename failed and the new file has to be cleared away. The
         // different error number keeps the two notes distinct, and G.BAK.new stays among the
         // names.
         memory_platform::fail(Call::remove, 1, EBUSY, "G.BAK.new");
     },
     DurableCopy::failed,
     "krestix: cannot rename G.BAK.new to G.BAK: Input/output error\n"
     "krestix: cannot remove G.BAK.new: Device or resource busy\n",
     {"G.BAK", "G.BAK.new", "G.LGE"},
     OLD_BACKUP},
    {"folder_not_synced", league_and_old_backup, Placing::replacing, fail_on(Call::sync_folder, 1, EIO, "G.BAK"),
     DurableCopy::folder_unsynced, "krestix: cannot sync the folder of G.BAK: Input/output error\n", BOTH, league()},
    {"only_free_into_a_free_name", league_alone, Placing::only_free, NO_FAULT, DurableCopy::made, "", BOTH, league()},
    {"only_free_and_the_name_taken_meanwhile", league_alone, Placing::only_free,
     fail_on(Call::rename, 1, EEXIST, "G.BAK"), DurableCopy::name_taken, "", {"G.LGE"}, ""},
    {"only_free_and_the_name_standing", league_and_old_backup, Placing::only_free, NO_FAULT, DurableCopy::name_taken,
     "", BOTH, OLD_BACKUP},
    {"only_free_rename_fails", league_alone, Placing::only_free, fail_on(Call::rename, 1, EIO, "G.BAK"),
     DurableCopy::failed, "krestix: cannot rename the new copy to G.BAK: Input/output error\n", {"G.LGE"}, ""},
};

class DurableCopyOf : public InMemory, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(DurableCopyOf, PutsTheWholeCopyInPlaceOrNothing)
{
    const CopyCase& copy = GetParam();
    copy.lay_out();
    // Not closed in this test: copy_file_durably closes the stream, which is how the case of a
    // failing close of G.LGE gets its note.
    std::FILE* source = open_for_reading("G.LGE");
    ASSERT_NE(source, nullptr);
    copy.faults();
    FileIdentity made{};
    EXPECT_EQ(copy_file_durably(source, "G.LGE", "G.BAK", copy.placing, made), copy.outcome);
    EXPECT_EQ(take_notes(), copy.notes);
    EXPECT_EQ(memory_platform::names(), copy.names_after);
    EXPECT_EQ(memory_platform::bytes_of("G.BAK"), copy.backup_after);
    EXPECT_EQ(memory_platform::bytes_of("G.LGE"), league()) << "the source is only read";
    // With folder_unsynced the rename has already happened and only the folder's sync failed, so
    // G.BAK must meet the same demands as after made.
    if (copy.outcome == DurableCopy::made || copy.outcome == DurableCopy::folder_unsynced) {
        EXPECT_EQ(made.index, memory_platform::identity_of("G.BAK")) << "made names the file now at G.BAK";
        EXPECT_EQ(memory_platform::modification_time_of("G.BAK"), memory_platform::modification_time_of("G.LGE"));
        // The sync of the new file alone; the folder's is counted apart, as Call::sync_folder.
        EXPECT_EQ(memory_platform::calls(Call::sync), 1);
        // Synced, then put at the name, then the name made durable.
        EXPECT_LT(memory_platform::first_call(Call::sync), memory_platform::first_call(Call::rename, "G.BAK"));
        EXPECT_LT(memory_platform::first_call(Call::rename, "G.BAK"),
                  memory_platform::first_call(Call::sync_folder, "G.BAK"));
    }
}

// A case is shown by its name, not by its bytes.
void PrintTo(const CopyCase& shown, std::ostream* stream)
{
    *stream << shown.name;
}

// The names become parts of test names, so googletest needs them unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Steps, DurableCopyOf, ::testing::ValuesIn(COPY_CASES), krestix_test::name_of<CopyCase>);

} // namespace
} // namespace krestix_unit
