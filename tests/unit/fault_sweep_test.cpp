// Whole runs in the process, with one call of the platform failed, or met
// by an interrupt, at each of its occurrences in turn: every outcome must
// be the league patched with status 0, the league untouched with status 1, or
// a complete backup beside a changed league with status 3, and no new file
// is ever left. The strace sweep does the same on real system calls; this one
// reaches the calls the core makes of its platform, each in a few
// milliseconds, and the writes that a device reports made but drops.
#include <ostream>
#include <cerrno>
#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "patch/process.h"
#include "patch/restore.h"
#include "patch/run.h"
#include "unit.h"

namespace krestix_unit {
namespace {

struct SweepLayout {
    const char* name;
    std::string league; // G.LGE before the run
    std::string backup; // G.BAK before the run, "" for none
};

const SweepLayout SWEEP_LAYOUTS[] = {
    {"first_run", league(),                                          ""},
    {                 "old_backup_replaced",   league(), krestix_test::synthetic_league(LEAGUE_SIZE - 100)  },
    { "old_backup_kept",        krestix_test::with_logos(league(),                                                 10),   league()},
};

// The league as it was before any run: the bytes that a complete backup holds.
const std::string& as_it_was()
{
    static const std::string bytes = league();
    return bytes;
}

void lay_out(const SweepLayout& layout)
{
    memory_platform::reset();
    memory_platform::put_file("G.LGE", layout.league);
    if (!layout.backup.empty()) {
        memory_platform::put_file("G.BAK", layout.backup);
    }
}

ChildRun run_on_league()
{
    return run_in_child([] {
        char program[] = "krestix";
        char argument[] = "G";
        char* arguments[] = {program, argument, nullptr};
        run_krestix(2, arguments);
    });
}

// Checks that run ended in one of the three outcomes, and left nothing new.
void expect_sound_outcome(const SweepLayout& layout, const ChildRun& run, bool interrupted)
{
    const std::string league_after = listed(run, "G.LGE");
    const std::string backup_after = listed(run, "G.BAK");
    const std::string complete_backup = memory_platform::file_line("G.BAK", as_it_was());
    const std::string old_backup = layout.backup.empty() ? "" : memory_platform::file_line("G.BAK", layout.backup);
    const bool patched = league_after == memory_platform::file_line("G.LGE", krestix_test::with_logos(as_it_was()));
    const bool untouched = league_after == memory_platform::file_line("G.LGE", layout.league);
    const int status = interrupted ? (run.signal == SIGINT ? 0 : -2) : run.status;
    if (interrupted) {
        // An interrupt ends the run by itself: before the update open with the
        // league untouched, after it only once the run has finished.
        EXPECT_EQ(run.signal, SIGINT) << run.errors;
        EXPECT_TRUE((untouched && (backup_after == old_backup || backup_after == complete_backup)) ||
                    (patched && backup_after == complete_backup))
            << run.errors;
    } else if (status == EXIT_PATCHED) {
        EXPECT_TRUE(patched) << run.errors;
        EXPECT_EQ(backup_after, complete_backup) << run.errors;
    } else if (status == EXIT_UNTOUCHED) {
        EXPECT_TRUE(untouched) << run.errors;
        EXPECT_TRUE(backup_after == old_backup || backup_after == complete_backup) << run.errors;
    } else if (status == EXIT_RESTORE_NEEDED) {
        EXPECT_EQ(backup_after, complete_backup) << run.errors;
        EXPECT_NE(run.errors.find("Please restore the corrupted league"), std::string::npos) << run.errors;
    } else {
        ADD_FAILURE() << "status " << run.status << ", signal " << run.signal << "\n" << run.errors;
    }
    for (const std::string& name : listed_names(run)) {
        EXPECT_TRUE(name == "G.LGE" || name == "G.BAK") << name << " is left\n" << run.errors;
    }
}

// The occurrences of a call to sweep: all of them, but of the reads, which a
// stream without a buffer makes a byte at a time, those at the blocks' edges
// and a few between.
std::vector<int> occurrences(Call call, int count)
{
    std::set<int> chosen;
    if (call != Call::read) {
        for (int occurrence = 1; occurrence <= count; ++occurrence) {
            chosen.insert(occurrence);
        }
    } else {
        for (int occurrence = 1; occurrence <= count; occurrence += 4096) {
            for (const int near : {occurrence, occurrence + 1, occurrence + 4095}) {
                if (near <= count) {
                    chosen.insert(near);
                }
            }
        }
        chosen.insert(count);
    }
    return {chosen.begin(), chosen.end()};
}

class FaultSweep : public InMemory, public ::testing::WithParamInterface<SweepLayout> {};

TEST_P(FaultSweep, EveryFailedCallEndsInASoundOutcome)
{
    const SweepLayout& layout = GetParam();
    lay_out(layout);
    const ChildRun clean = run_on_league();
    ASSERT_EQ(clean.status, EXIT_PATCHED) << clean.errors;
    expect_sound_outcome(layout, clean, false);
    int runs = 0;
    for (const Call call : memory_platform::ALL_CALLS) {
        const int count = listed_calls(clean, call);
        for (const int occurrence : occurrences(call, count)) {
            for (const int error : {EIO, ENOSPC}) {
                if (error == ENOSPC && call != Call::write && call != Call::create) {
                    continue;
                }
                SCOPED_TRACE(std::string(memory_platform::word_for(call)) + " " + std::to_string(occurrence) + " of " +
                             std::to_string(count) + " fails with " + std::to_string(error));
                lay_out(layout);
                memory_platform::fail(call, occurrence, error);
                expect_sound_outcome(layout, run_on_league(), false);
                ++runs;
            }
            SCOPED_TRACE(std::string("an interrupt at ") + memory_platform::word_for(call) + " " +
                         std::to_string(occurrence));
            lay_out(layout);
            memory_platform::inject(call, occurrence, Fault::interrupt);
            expect_sound_outcome(layout, run_on_league(), true);
            ++runs;
        }
    }
    std::printf("%d runs, each with one call failed or interrupted\n", runs);
}

// A write of the league that the device drops while it reports it made is
// found by the read-back: the run never claims success for it. The backup's
// writes are not swept so: its copy is synced but not read back, and a write
// of it that the device drops leaves, unseen, a backup that differs from the
// league as it was beside a patched league and status 0.
TEST_P(FaultSweep, EveryDroppedWriteOfTheLeagueIsFound)
{
    const SweepLayout& layout = GetParam();
    lay_out(layout);
    const int writes = listed_calls(run_on_league(), Call::write);
    ASSERT_GE(writes, 29);
    for (std::size_t entry = 0; entry < 29; ++entry) {
        SCOPED_TRACE("the league's write " + std::to_string(entry + 1) + " dropped");
        lay_out(layout);
        memory_platform::inject(Call::write, static_cast<int>(entry) + 1, Fault::drop, 0, "G.LGE");
        const ChildRun run = run_on_league();
        // Where the league held the logo number already, nothing was lost.
        const bool held = byte_at(layout.league, offset_of(entry)) == logo_of(entry);
        EXPECT_EQ(run.status, held ? EXIT_PATCHED : EXIT_RESTORE_NEEDED) << run.errors;
        expect_sound_outcome(layout, run, false);
    }
}

// A case is shown by its name, not by its bytes.
void PrintTo(const SweepLayout& shown, std::ostream* stream)
{
    *stream << shown.name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, FaultSweep, ::testing::ValuesIn(SWEEP_LAYOUTS), krestix_test::name_of<SweepLayout>);

// --restore, in place and with the league gone, with each call failed or met
// by an interrupt: the backup is always left as it was, the league's name
// never holds a part of a copy, and status 0 comes only with the league
// holding exactly the backup.
struct RestoreSweepLayout {
    const char* name;
    std::string league; // "" for a league that is gone
};

const RestoreSweepLayout RESTORE_SWEEP_LAYOUTS[] = {
    {"in_place", krestix_test::with_logos(league())},
    {"in_place_patched_in_part", krestix_test::with_logos(league(), 7)},
    {"made_again", ""},
};

void lay_out_restore(const RestoreSweepLayout& layout)
{
    memory_platform::reset();
    if (!layout.league.empty()) {
        memory_platform::put_file("G.LGE", layout.league);
    }
    memory_platform::put_file("G.BAK", as_it_was());
}

ChildRun restore_in_child()
{
    return run_in_child([] {
        InMemory::name_files("G");
        league_argument = "G";
        restore_league();
    });
}

void expect_sound_restore(const RestoreSweepLayout& layout, const ChildRun& run, bool interrupted)
{
    const std::string league_after = listed(run, "G.LGE");
    const bool restored = league_after == memory_platform::file_line("G.LGE", as_it_was());
    const bool as_laid = layout.league.empty() ? league_after.empty()
                                               : league_after == memory_platform::file_line("G.LGE", layout.league);
    EXPECT_EQ(listed(run, "G.BAK"), memory_platform::file_line("G.BAK", as_it_was())) << run.errors;
    if (interrupted) {
        EXPECT_EQ(run.signal, SIGINT) << run.errors;
        EXPECT_TRUE(restored || as_laid) << run.errors;
    } else if (run.status == EXIT_RESTORED) {
        EXPECT_TRUE(restored) << run.errors;
    } else if (run.status == EXIT_UNTOUCHED) {
        EXPECT_TRUE(as_laid) << run.errors;
    } else if (run.status == EXIT_RESTORE_NEEDED) {
        // In place, some bytes may be back; made again, the name holds the
        // whole copy or nothing, but for a copy whose read-back found it
        // differing (a write the device dropped), which the run says to remove.
        const bool said_to_remove = run.errors.find("remove G.LGE and run krestix --restore again") != std::string::npos;
        if (layout.league.empty() && !said_to_remove) {
            EXPECT_TRUE(restored || as_laid) << run.errors;
        }
    } else {
        ADD_FAILURE() << "status " << run.status << ", signal " << run.signal << "\n" << run.errors;
    }
    for (const std::string& name : listed_names(run)) {
        EXPECT_TRUE(name == "G.LGE" || name == "G.BAK") << name << " is left\n" << run.errors;
    }
}

class RestoreSweep : public InMemory, public ::testing::WithParamInterface<RestoreSweepLayout> {};

TEST_P(RestoreSweep, EveryFailedCallLeavesTheBackupAndAWholeLeague)
{
    const RestoreSweepLayout& layout = GetParam();
    lay_out_restore(layout);
    const ChildRun clean = restore_in_child();
    ASSERT_EQ(clean.status, EXIT_RESTORED) << clean.errors;
    expect_sound_restore(layout, clean, false);
    int runs = 0;
    for (const Call call : memory_platform::ALL_CALLS) {
        const int count = listed_calls(clean, call);
        for (const int occurrence : occurrences(call, count)) {
            SCOPED_TRACE(std::string(memory_platform::word_for(call)) + " " + std::to_string(occurrence) + " of " +
                         std::to_string(count));
            lay_out_restore(layout);
            memory_platform::fail(call, occurrence, call == Call::write ? ENOSPC : EIO);
            expect_sound_restore(layout, restore_in_child(), false);
            lay_out_restore(layout);
            memory_platform::inject(call, occurrence, Fault::interrupt);
            expect_sound_restore(layout, restore_in_child(), true);
            runs += 2;
        }
        if (call == Call::write) {
            for (int occurrence = 1; occurrence <= count; ++occurrence) {
                SCOPED_TRACE("write " + std::to_string(occurrence) + " dropped");
                lay_out_restore(layout);
                memory_platform::inject(call, occurrence, Fault::drop);
                const ChildRun run = restore_in_child();
                EXPECT_NE(run.status, EXIT_RESTORED) << run.errors;
                expect_sound_restore(layout, run, false);
                ++runs;
            }
        }
    }
    std::printf("%d restores, each with one call failed, interrupted or dropped\n", runs);
}

// A case is shown by its name, not by its bytes.
void PrintTo(const RestoreSweepLayout& shown, std::ostream* stream)
{
    *stream << shown.name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, RestoreSweep, ::testing::ValuesIn(RESTORE_SWEEP_LAYOUTS),
                         krestix_test::name_of<RestoreSweepLayout>);

} // namespace
} // namespace krestix_unit
