// Second runs, later or at the same time as the first: a backup that already
// holds the league as it was before krestix changed it is the one copy of
// that league and is kept; every other backup is replaced by the league as it
// stands; and two runs on one league never copy it at the same time.
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "support.h"

namespace krestix_test {
namespace {

using SecondRuns = KrestixTest;

std::string kept_note(const std::string& prefix)
{
    std::string note = "krestix: ";
    note.append(prefix).append(".BAK already holds ").append(prefix);
    note.append(".LGE as it was before its logo numbers were written; it is kept\n");
    return note;
}

// The error stream when notes follow a last text that left its line open.
std::string after_open_line(const std::string& notes)
{
    std::string text = "\n";
    text.append(notes);
    return text;
}

// The note of a second run on a league that already has its logo numbers.
std::string needs_nothing_note(const std::string& prefix)
{
    return "krestix: " + prefix + ".LGE already has its logo numbers; nothing is written to it, and " + prefix +
           ".BAK is kept as it was\n";
}

TEST_F(SecondRuns, AfterSuccessWriteNothingAndKeepTheBackupOfTheLeagueAsItWas)
{
    const std::string original = synthetic_league(16384);
    write_file(path("L.LGE"), original);
    ASSERT_EQ(krestix({"L"}).exit_status, 0);
    const auto written_then = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    std::filesystem::last_write_time(path("L.LGE"), written_then);

    const RunResult second = krestix({"L"});

    EXPECT_EQ(second.exit_status, 0);
    EXPECT_EQ(second.out, success_texts());
    EXPECT_EQ(second.err, after_open_line(needs_nothing_note("L")));
    EXPECT_EQ(read_file(path("L.LGE")), with_logos(original));
    EXPECT_EQ(read_file(path("L.BAK")), original);
    EXPECT_TRUE(std::filesystem::last_write_time(path("L.LGE")) == written_then) << "the league was written";
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.BAK", "L.LGE"}));
}

TEST_F(SecondRuns, AfterAShortLeagueStoppedKeepTheBackupAndStopAgain)
{
    const std::string original = synthetic_league(7000);
    write_file(path("L.LGE"), original);
    ASSERT_EQ(krestix({"L"}).exit_status, 3);

    const RunResult second = krestix({"L"});

    EXPECT_EQ(second.exit_status, 3);
    EXPECT_EQ(second.out,
              backup_texts() + labels(15) + "\nEnd Of File Reached before completion of writing." + restore_texts("L"));
    EXPECT_EQ(second.err, after_open_line(kept_note("L").append(restore_note("L").substr(1))));
    EXPECT_EQ(read_file(path("L.LGE")), with_logos(original, 15));
    EXPECT_EQ(read_file(path("L.BAK")), original);
}

// Each case changes the league or the old backup after a first run, as the
// league's owner saves it or a user changes a file by hand. A league that
// still has every logo number needs nothing: nothing is written to it, and
// whatever stands at NAME.BAK is kept (with no NAME.BAK, one is made as for
// any league). A league that lacks one is backed up first: a NAME.BAK that is
// not the league as it was is replaced by the league as it is now, and the
// error stream says so.
struct ChangeBetweenRuns {
    const char* name;
    void (*change)(std::string& league, std::string& backup, bool& backup_stays);
    bool backup_kept;
};

void PrintTo(const ChangeBetweenRuns& change, std::ostream* stream)
{
    *stream << change.name;
}

class ChangesBetweenRuns : public KrestixTest, public ::testing::WithParamInterface<ChangeBetweenRuns> {};

TEST_P(ChangesBetweenRuns, KeepTheBackupOfALeagueThatNeedsNothingAndReplaceAStaleOne)
{
    const ChangeBetweenRuns change = GetParam();
    const std::string original = synthetic_league(16384);
    write_file(path("L.LGE"), original);
    ASSERT_EQ(krestix({"L"}).exit_status, 0);
    std::string league = read_file(path("L.LGE"));
    std::string backup = read_file(path("L.BAK"));
    bool backup_stays = true;
    change.change(league, backup, backup_stays);
    write_file(path("L.LGE"), league);
    write_file(path("L.BAK"), backup);
    if (!backup_stays) {
        std::filesystem::remove(path("L.BAK"));
    }

    const RunResult second = krestix({"L"});

    EXPECT_EQ(second.exit_status, 0) << second.err;
    EXPECT_EQ(second.out, success_texts());
    if (change.backup_kept) {
        EXPECT_EQ(second.err, after_open_line(needs_nothing_note("L")));
        EXPECT_TRUE(read_file(path("L.BAK")) == backup) << "the backup was not kept as it was";
        EXPECT_TRUE(read_file(path("L.LGE")) == league) << "the league changed";
    } else {
        EXPECT_EQ(second.err, backup_stays ? after_open_line(replaced_backup_note("L")) : "");
        EXPECT_TRUE(read_file(path("L.BAK")) == league) << "the backup is not the league as it was now";
        EXPECT_TRUE(read_file(path("L.LGE")) == with_logos(league)) << "the league is not patched";
    }
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.BAK", "L.LGE"}));
}

INSTANTIATE_TEST_SUITE_P(
    ByTheOwnerOrByHand, ChangesBetweenRuns,
    ::testing::Values(ChangeBetweenRuns{"league_saved_since",
                                        [](std::string& league, std::string&, bool&) {
                                            league[5000] = static_cast<char>(league[5000] ^ 1);
                                        },
                                        true},
                      ChangeBetweenRuns{"league_saved_since_without_a_backup",
                                        [](std::string& league, std::string&, bool& backup_stays) {
                                            league[5000] = static_cast<char>(league[5000] ^ 1);
                                            backup_stays = false;
                                        },
                                        false},
                      ChangeBetweenRuns{"league_saved_since_beside_a_backup_of_other_bytes",
                                        [](std::string& league, std::string& backup, bool&) {
                                            league[5000] = static_cast<char>(league[5000] ^ 1);
                                            backup = std::string(20000, 'x');
                                        },
                                        true},
                      ChangeBetweenRuns{"league_saved_since_grown",
                                        [](std::string& league, std::string&, bool&) { league += "more"; }, true},
                      ChangeBetweenRuns{"backup_of_another_length",
                                        [](std::string&, std::string& backup, bool&) { backup += "x"; }, true},
                      ChangeBetweenRuns{"backup_changed_outside_the_table",
                                        [](std::string&, std::string& backup, bool&) {
                                            backup.back() = static_cast<char>(backup.back() ^ 1);
                                        },
                                        true},
                      ChangeBetweenRuns{"league_given_another_logo_at_a_table_offset",
                                        [](std::string& league, std::string&, bool&) { league[315] = 7; }, false},
                      ChangeBetweenRuns{"league_given_another_logo_beside_a_backup_of_other_bytes",
                                        [](std::string& league, std::string& backup, bool&) {
                                            league[315] = 7;
                                            backup = std::string(20000, 'x');
                                        },
                                        false}),
    name_of<ChangeBetweenRuns>);

// A backup that is a link is replaced as a name, even when what it leads to
// holds the league as it was: a file with a second name is not the backup's
// alone, and the next change to it would change the backup too.
TEST_F(SecondRuns, BackupThatIsALinkIsReplacedEvenWhenItHoldsTheLeagueAsItWas)
{
    if (testing_windows()) {
        GTEST_SKIP() << "Wine shows a Linux link as the file it leads to: windows_files_test.cpp holds the Windows "
                        "build's links";
    }
    // One logo number short, so that the run has a byte to write.
    const std::string original = synthetic_league(16384);
    const std::string league = with_logos(original, ENTRIES - 1);
    write_file(path("L.LGE"), league);
    write_file(path("elsewhere"), original);
    write_file(path("hard"), original);
    std::filesystem::create_symlink("elsewhere", path("L.BAK"));

    const RunResult through_symbolic_link = krestix({"L"});

    EXPECT_EQ(through_symbolic_link.exit_status, 0);
    EXPECT_FALSE(std::filesystem::is_symlink(path("L.BAK")));
    EXPECT_EQ(read_file(path("L.BAK")), league);
    EXPECT_EQ(read_file(path("elsewhere")), original);

    std::filesystem::remove(path("L.BAK"));
    write_file(path("L.LGE"), league);
    std::filesystem::create_hard_link(path("hard"), path("L.BAK"));

    const RunResult through_hard_link = krestix({"L"});

    EXPECT_EQ(through_hard_link.exit_status, 0);
    EXPECT_EQ(read_file(path("L.BAK")), league);
    EXPECT_EQ(read_file(path("hard")), original);
}

// Each case lays the league and its backup out as links; the run must refuse
// a league whose name leads to its own backup, touching nothing, and patch
// every other layout with a backup of its own that holds the league as it was.
struct LinkLayout {
    const char* name;
    void (*lay_out)(const std::filesystem::path& folder, const std::string& original);
    bool refused;
    const char* patched; // the file that the league's name leads to
};

void PrintTo(const LinkLayout& layout, std::ostream* stream)
{
    *stream << layout.name;
}

class LinkLayouts : public KrestixTest, public ::testing::WithParamInterface<LinkLayout> {};

TEST_P(LinkLayouts, NeverLeaveTheLeagueWithoutABackupApart)
{
    const LinkLayout layout = GetParam();
    // Wine shows a Linux symbolic link as the file it leads to, and cannot
    // replace such a name without acting on that file, so the Windows build
    // refuses these at the rename: windows_files_test.cpp holds that table.
    if (testing_windows() && (std::string(layout.name) == "both_symbolic_links_to_a_third_file" ||
                              std::string(layout.name) == "backup_a_symbolic_link_to_the_league")) {
        GTEST_SKIP() << "a Linux symbolic link at the backup's name, which Wine cannot replace";
    }
    const std::string original = synthetic_league(16384);
    layout.lay_out(folder_, original);
    const std::vector<std::string> names = names_in(folder_);
    const std::string laid_out = read_file(path(layout.patched));

    const RunResult run = krestix({"L"});

    if (layout.refused) {
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.out, "\nMaking backup of .LGE file......Copy failed\n");
        EXPECT_EQ(run.err, "krestix: L.LGE is a link to its own backup L.BAK; no backup could be kept apart from it\n");
        EXPECT_TRUE(read_file(path(layout.patched)) == laid_out) << "the backup changed";
        EXPECT_TRUE(std::filesystem::is_symlink(path("L.LGE")));
        EXPECT_EQ(names_in(folder_), names);
        return;
    }
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, success_texts());
    EXPECT_TRUE(read_file(path(layout.patched)) == with_logos(original)) << "the league is not patched";
    EXPECT_TRUE(read_file(path("L.BAK")) == original) << "the backup is not the league as it was";
    EXPECT_FALSE(std::filesystem::is_symlink(path("L.BAK")));
    EXPECT_FALSE(std::filesystem::equivalent(path("L.BAK"), path("L.LGE")));
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkLayouts,
    ::testing::Values(LinkLayout{"league_a_symbolic_link_to_its_backup",
                                 [](const std::filesystem::path& folder, const std::string& original) {
                                     write_file(folder / "L.BAK", original);
                                     std::filesystem::create_symlink("L.BAK", folder / "L.LGE");
                                 },
                                 true, "L.BAK"},
                      LinkLayout{"league_a_symbolic_link_to_a_backup_kept_from_a_first_run",
                                 [](const std::filesystem::path& folder, const std::string& original) {
                                     write_file(folder / "L.BAK", with_logos(original));
                                     std::filesystem::create_symlink("L.BAK", folder / "L.LGE");
                                 },
                                 true, "L.BAK"},
                      LinkLayout{"league_a_hard_link_of_its_backup",
                                 [](const std::filesystem::path& folder, const std::string& original) {
                                     write_file(folder / "L.LGE", original);
                                     std::filesystem::create_hard_link(folder / "L.LGE", folder / "L.BAK");
                                 },
                                 false, "L.LGE"},
                      LinkLayout{"both_symbolic_links_to_a_third_file",
                                 [](const std::filesystem::path& folder, const std::string& original) {
                                     write_file(folder / "third", original);
                                     std::filesystem::create_symlink("third", folder / "L.LGE");
                                     std::filesystem::create_symlink("third", folder / "L.BAK");
                                 },
                                 false, "third"},
                      LinkLayout{"backup_a_symbolic_link_to_the_league",
                                 [](const std::filesystem::path& folder, const std::string& original) {
                                     write_file(folder / "L.LGE", original);
                                     std::filesystem::create_symlink("L.LGE", folder / "L.BAK");
                                 },
                                 false, "L.LGE"}),
    name_of<LinkLayout>);

// What a run cut off by a power cut left beside the league: a new file that
// holds the start of the league is that run's unfinished copy and is removed;
// anything else at those names is named on the error stream and kept.
TEST_F(SecondRuns, LeftoversOfACutRunAreRemovedOnlyWhenProvenUnfinishedCopies)
{
    const std::string original = synthetic_league(16384);
    write_file(path("L.LGE"), original);
    write_file(path("L.BAK.new"), original.substr(0, 5000));
    write_file(path("L.BAK.new1"), "not a copy of the league");

    const RunResult run = krestix({"L"});

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, success_texts());
    EXPECT_EQ(run.err, after_open_line(kept_leftovers_note("L.LGE", "L.BAK", {"L.BAK.new1"})));
    EXPECT_TRUE(read_file(path("L.BAK")) == original);
    EXPECT_EQ(read_file(path("L.BAK.new1")), "not a copy of the league");
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.BAK", "L.BAK.new1", "L.LGE"}));
}

// The ten names that krestix gives the new file beside file.
std::vector<std::string> new_file_names(const std::string& file)
{
    std::vector<std::string> names{file + ".new"};
    for (int attempt = 1; attempt < 10; ++attempt) {
        names.push_back(file + ".new" + std::to_string(attempt));
    }
    return names;
}

// The note of kept leftovers at the start of err, for the league prefix with
// names beside it: the first of them in full, in order, and a count of the
// rest; empty when err starts with no such note.
std::string kept_in_one_note(const std::string& err, const std::string& prefix, const std::vector<std::string>& names)
{
    for (std::size_t named = names.size(); named > 0; --named) {
        const std::string note = kept_leftovers_note(
            prefix + ".LGE", prefix + ".BAK",
            std::vector<std::string>(names.begin(), names.begin() + static_cast<long>(named)), names.size() - named);
        if (err.compare(0, note.size(), note) == 0) {
            return note;
        }
    }
    return "";
}

// A long name with every leftover name beside it taken by the user's own
// files: the leftovers are named in one note, as many as it holds in full,
// and the notes after it are whole; a run stopped part-way ends with both
// restore commands however many notes come before them, and one that cannot
// make its new file says that the names are taken by files krestix did not
// make.
TEST_F(SecondRuns, LeftoversOfTheUserNeverCrowdOutTheNotesAfterThem)
{
    const std::string prefix(70, 'N');
    const std::string short_league = synthetic_league(5000);
    write_file(path(prefix + ".LGE"), short_league);
    const std::vector<std::string> league_names = new_file_names(prefix + ".LGE");
    for (const std::string& name : league_names) {
        write_file(path(name), "the user's own");
    }

    const RunResult stopped = krestix({prefix});

    EXPECT_EQ(stopped.exit_status, 3);
    EXPECT_EQ(stopped.err, after_open_line(kept_in_one_note(stopped.err.substr(1), prefix, league_names)) +
                               restore_note(prefix).substr(1));
    EXPECT_EQ(read_file(path(prefix + ".BAK")), short_league);

    std::filesystem::remove(path(prefix + ".BAK"));
    const std::vector<std::string> backup_names = new_file_names(prefix + ".BAK");
    for (const std::string& name : backup_names) {
        write_file(path(name), "the user's own");
    }
    const std::vector<std::string> names_before = names_in(folder_);

    const RunResult refused = krestix({prefix});

    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.out, "\nMaking backup of .LGE file......Copy failed\n");
    std::vector<std::string> all_names = backup_names;
    all_names.insert(all_names.end(), league_names.begin(), league_names.end());
    EXPECT_EQ(refused.err, kept_in_one_note(refused.err, prefix, all_names) + "krestix: cannot create " +
                               backup_names.front() + ": it and the nine names after it (up to " + backup_names.back() +
                               ") are all taken, by files that krestix did not make; move or remove them\n");
    EXPECT_EQ(names_in(folder_), names_before);
    for (const std::string& name : backup_names) {
        EXPECT_EQ(read_file(path(name)), "the user's own");
    }
}

// Runs started together, as by a double click or a script started twice: one
// waits for nothing and the other either finds the league in use and touches
// nothing, or comes after the first and keeps its backup. The backup is
// always the league as it was, and the league always exactly patched.
TEST_F(SecondRuns, RunsStartedTogetherNeverLoseTheLeagueAsItWas)
{
    // Under Wine each run starts a Windows process, far slower.
    const int pairs = testing_windows() ? 8 : 150;
    const std::string original = synthetic_league(16384);
    const std::string in_use = "krestix: L.LGE is in use by another run\n";
    int refused = 0;
    for (int pair = 0; pair < pairs; ++pair) {
        SCOPED_TRACE("pair " + std::to_string(pair));
        std::filesystem::remove(path("L.BAK"));
        write_file(path("L.LGE"), original);

        const RunResult both = run_in(folder_, {"sh", "-c",
                                                "\"$0\" L >out1 2>err1 & first=$!; \"$0\" L >out2 2>err2; "
                                                "second=$?; wait $first; echo $? $second",
                                                krestix_binary()});

        ASSERT_EQ(both.exit_status, 0);
        EXPECT_EQ(read_file(path("L.LGE")), with_logos(original));
        EXPECT_EQ(read_file(path("L.BAK")), original);
        EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.BAK", "L.LGE", "err1", "err2", "out1", "out2"}));
        for (const char* run : {"1", "2"}) {
            const std::string err = read_file(path(std::string("err") + run));
            const std::string out = read_file(path(std::string("out") + run));
            if (err == in_use) {
                ++refused;
                EXPECT_EQ(out, "\nMaking backup of .LGE file......Copy failed\n");
            } else {
                EXPECT_TRUE(err.empty() || err == after_open_line(needs_nothing_note("L"))) << err;
                EXPECT_EQ(out, success_texts());
            }
        }
        EXPECT_TRUE(both.out == "0 0\n" || both.out == "0 1\n" || both.out == "1 0\n") << both.out;
    }
    std::cout << pairs << " pairs of runs started together, " << refused << " runs refused\n";
}

} // namespace
} // namespace krestix_test
