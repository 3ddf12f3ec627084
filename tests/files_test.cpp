// Runs of the real binary on leagues in a fresh folder: the bytes that end up
// in the league and its backup, the texts on both streams and the exit status.
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "patch/version.h"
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
    EXPECT_EQ(run.err, restore_note("L"));
    EXPECT_EQ(read_file(path("L.LGE")), with_logos(original, league.entries_written));
    EXPECT_EQ(read_file(path("L.BAK")), original);
}

INSTANTIATE_TEST_SUITE_P(AroundTheOffsets, ShortLeagues,
                         ::testing::Values(ShortLeague{0, 0}, ShortLeague{1, 0}, ShortLeague{13, 0}, ShortLeague{14, 1},
                                           ShortLeague{315, 1}, ShortLeague{316, 2}, ShortLeague{7000, 15},
                                           ShortLeague{LAST_OFFSET, ENTRIES - 1}),
                         [](const ::testing::TestParamInfo<ShortLeague>& case_info) {
                             return std::to_string(case_info.param.size) + "_bytes";
                         });

TEST_F(Files, LeagueOneBytePastTheLastOffsetIsPatchedWhole)
{
    const std::string original = synthetic_league(SHORTEST_WHOLE_LEAGUE);
    write_file(path("L.LGE"), original);

    const RunResult run = krestix({"L"});

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, success_texts());
    EXPECT_EQ(read_file(path("L.LGE")), with_logos(original));
}

// A league dated after January 2038, past what a 32-bit time_t holds, is
// backed up and patched, and its backup keeps that date. The date is set and
// read by touch and stat, whose time_t is this machine's, so that a test
// program with a 32-bit time_t of its own still sets 2040.
TEST_F(Files, LeagueDatedAfter2038IsPatchedAndItsBackupKeepsTheDate)
{
    const std::string new_year_2040 = "2208988800";
    const std::string original = synthetic_league(16384);
    write_file(path("L.LGE"), original);
    ASSERT_EQ(run_in(folder_, {"touch", "-d", "@" + new_year_2040, "L.LGE"}).exit_status, 0);

    const RunResult run = krestix({"L"});

    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, success_texts());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(path("L.LGE")), with_logos(original));
    EXPECT_EQ(read_file(path("L.BAK")), original);
    EXPECT_EQ(run_in(folder_, {"stat", "-c", "%Y", "L.BAK"}).out, new_year_2040 + "\n");
}

TEST_F(Files, MissingLeagueFailsTheCopyAndCreatesNothing)
{
    const RunResult run = krestix({"L"});

    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, COPY_FAILED_TEXTS);
    EXPECT_EQ(run.err, "krestix: cannot read L.LGE: No such file or directory\n");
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
    EXPECT_EQ(run.err.rfind("krestix: cannot rename L.BAK.new to L.BAK: ", 0), 0u) << run.err;
    EXPECT_EQ(read_file(path("L.LGE")), original);
    EXPECT_TRUE(std::filesystem::is_directory(path("L.BAK")));
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.BAK", "L.LGE"}));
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

// A league name as given on the command line, named for the test's name.
struct LeagueName {
    const char* name;
    std::string prefix;
    std::string prefix_on_windows; // empty where Windows takes no such name
};

void PrintTo(const LeagueName& league, std::ostream* stream)
{
    *stream << league.name;
}

// 37 two-byte letters and one more byte: the limit counts the bytes of the
// name's UTF-8 form.
const std::string CYRILLIC_75_BYTES = [] {
    std::string prefix;
    for (int letter = 0; letter < 37; ++letter) {
        prefix += "\u041b";
    }
    return prefix + "n";
}();

// On Windows a backslash separates folders, so the odd name keeps its format
// signs and leaves the backslashes out there. Elsewhere a name is bytes, and
// bytes that are not UTF-8 pass through as they stand; a Windows name is
// UTF-16, which has no such bytes.
const auto NAMES = ::testing::Values(LeagueName{"ending_in_LGE", "L.LGE", "L.LGE"},
                                     LeagueName{"with_a_blank", "lower case", "lower case"},
                                     LeagueName{"of_75_characters", std::string(75, 'n'), std::string(75, 'n')},
                                     LeagueName{"of_75_bytes_in_UTF_8", CYRILLIC_75_BYTES, CYRILLIC_75_BYTES},
                                     LeagueName{"with_format_signs", "odd %s %d %n \\x\\ name", "odd %s %d %n name"},
                                     LeagueName{"not_UTF_8", "bytes \xff\xfe\x80 name", ""});

class Names : public KrestixTest, public ::testing::WithParamInterface<LeagueName> {};

TEST_P(Names, ArgumentIsTakenAsItStandsWithBothExtensionsAppended)
{
    const std::string prefix = testing_windows() ? GetParam().prefix_on_windows : GetParam().prefix;
    if (prefix.empty()) {
        GTEST_SKIP() << "a name that Windows cannot hold";
    }
    const std::string original = synthetic_league(400);
    write_file(path(prefix + ".LGE"), original);

    const RunResult run = krestix({prefix});

    EXPECT_EQ(run.out, backup_texts() + labels(2) + END_OF_FILE_TEXT + restore_texts(prefix));
    EXPECT_EQ(run.exit_status, 3);
    EXPECT_EQ(read_file(path(prefix + ".BAK")), original);
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{prefix + ".BAK", prefix + ".LGE"}));
}

INSTANTIATE_TEST_SUITE_P(AsGiven, Names, NAMES, name_of<LeagueName>);

// Folders and prefixes in several scripts, one with a letter outside the Basic
// Multilingual Plane, which UTF-16 writes as two units.
struct Script {
    const char* name;
    const char* text;
};

void PrintTo(const Script& script, std::ostream* stream)
{
    *stream << script.name;
}

class Scripts : public KrestixTest, public ::testing::WithParamInterface<Script> {};

TEST_P(Scripts, NameFoldersAndLeaguesThatArePatchedExactly)
{
    const std::string text = GetParam().text;
    const std::string original = synthetic_league(16384);
    const std::string short_league = synthetic_league(400);
    std::filesystem::create_directory(path(text));
    std::filesystem::create_directory(path("empty " + text));
    write_file(path(text + "/GLIX.LGE"), original);
    write_file(path(text + ".LGE"), short_league);

    const RunResult in_folder = krestix({text + "/GLIX"});
    const RunResult as_prefix = krestix({text});
    const RunResult missing = krestix({"empty " + text + "/GLIX"});

    EXPECT_EQ(in_folder.exit_status, 0) << in_folder.err;
    EXPECT_EQ(in_folder.out, success_texts());
    EXPECT_EQ(read_file(path(text + "/GLIX.LGE")), with_logos(original));
    EXPECT_EQ(read_file(path(text + "/GLIX.BAK")), original);
    EXPECT_EQ(as_prefix.exit_status, 3);
    EXPECT_EQ(as_prefix.out, backup_texts() + labels(2) + END_OF_FILE_TEXT + restore_texts(text));
    EXPECT_EQ(read_file(path(text + ".BAK")), short_league);
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_EQ(missing.out, COPY_FAILED_TEXTS);
    EXPECT_TRUE(names_in(path("empty " + text)).empty());
}

INSTANTIATE_TEST_SUITE_P(
    InAnyScript, Scripts,
    ::testing::Values(Script{"latin", "Ligu\u00e9"}, Script{"cyrillic", "\u041b\u0438\u0433\u0430"},
                      Script{"greek", "\u03a0\u03c1\u03c9\u03c4\u03ac\u03b8\u03bb\u03b7\u03bc\u03b1"},
                      Script{"chinese", "\u8054\u8d5b"}, Script{"outside_the_basic_plane", "Liga \U0001f3c8"}),
    name_of<Script>);

TEST_F(Files, ArgumentLongerThan75BytesTouchesNoFile)
{
    const std::string prefix(76, 'n');
    write_file(path(prefix + ".LGE"), synthetic_league(16384));

    for (const std::string& argument : {prefix, std::string(1000, 'n'), CYRILLIC_75_BYTES + "n"}) {
        const RunResult run = krestix({argument});

        EXPECT_EQ(run.exit_status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "krestix: the league name is longer than 75 bytes; run krestix from the league's "
                           "folder and give the league's name alone (cd FOLDER, then krestix NAME)\n");
    }
    EXPECT_EQ(read_file(path(prefix + ".LGE")), synthetic_league(16384));
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{prefix + ".LGE"});
}

// A league's file name over the limit, given in the league's own folder: the
// name without ".LGE" fits, and the refusal says so, for a run, --check and
// --restore alike; a name that is too long without it too gets the advice to
// run from the league's folder.
TEST_F(Files, LeagueFileNameOverTheLimitIsToldThatItFitsWithoutItsExtension)
{
    const std::string fits_without =
        "krestix: the league name is longer than 75 bytes with its .LGE; give it without .LGE, which fits\n";
    const std::string too_long = "krestix: the league name is longer than 75 bytes; run krestix from the league's "
                                 "folder and give the league's name alone (cd FOLDER, then krestix NAME)\n";
    const struct {
        std::size_t stem;
        const std::string& refusal;
    } names[] = {
        {72, fits_without},
        {75, fits_without},
        {76, too_long    }
    };
    for (const auto& name : names) {
        const std::string league = std::string(name.stem, 'n') + ".LGE";
        write_file(path(league), synthetic_league(16384));
        for (const std::vector<std::string>& call : {
                 std::vector<std::string>{league },
                 { "--check", league},
                 { "--restore", league}
        }) {
            const RunResult run = krestix(call);

            EXPECT_EQ(run.exit_status, 2) << name.stem << " " << call.front();
            EXPECT_EQ(run.out, "") << name.stem << " " << call.front();
            EXPECT_EQ(run.err, name.refusal) << name.stem << " " << call.front();
        }
        EXPECT_EQ(read_file(path(league)), synthetic_league(16384));
        EXPECT_EQ(names_in(folder_), std::vector<std::string>{league});
        std::filesystem::remove(path(league));
    }
}

// Requests for help and for the version are answered on standard output with
// status 0, and touch no file. A league of such a name is reached by a path.
TEST_F(Files, HelpAndVersionAreAnsweredAndTouchNoFile)
{
    write_file(path("L.LGE"), synthetic_league(16384));
    write_file(path("--help.LGE"), synthetic_league(16384));
    std::vector<std::pair<std::string, std::string>> calls{
        {"--help",    help_texts()                   },
        {"-h",        help_texts()                   },
        {"--version", "krestix " KRESTIX_VERSION "\n"},
    };
    if (testing_windows()) {
        calls.emplace_back("/?", help_texts());
    }
    for (const auto& [argument, texts] : calls) {
        const RunResult run = krestix({argument});

        EXPECT_EQ(run.exit_status, 0) << argument;
        EXPECT_EQ(run.out, texts) << argument;
        EXPECT_EQ(run.err, "") << argument;
    }
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"--help.LGE", "L.LGE"}));

    const RunResult league = krestix({"./--help"});

    EXPECT_EQ(league.exit_status, 0);
    EXPECT_EQ(read_file(path("--help.LGE")), with_logos(synthetic_league(16384)));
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

namespace krestix_test {
namespace {

// The league's own file name, as tab completion or a file dropped onto
// krestix gives it, is the league when no league has it as its prefix; its
// backup takes ".BAK" in place of the extension.
TEST_F(Files, LeaguesOwnFileNameIsTheLeagueWhenNoLeagueHasItAsItsPrefix)
{
    const std::string original = synthetic_league(16384);
    write_file(path("GLIX.LGE"), original);

    const RunResult upper = krestix({"GLIX.LGE"});

    EXPECT_EQ(upper.exit_status, 0) << upper.err;
    EXPECT_EQ(upper.out, success_texts());
    EXPECT_EQ(read_file(path("GLIX.LGE")), with_logos(original));
    EXPECT_EQ(read_file(path("GLIX.BAK")), original);
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"GLIX.BAK", "GLIX.LGE"}));
    if (!testing_windows()) {
        // Names differ by case here, so the extension is taken in any case and the
        // backup takes the case of the league's own: glix.lge beside GLIX.LGE has
        // a backup of its own, and GLIX.BAK, the only copy of GLIX.LGE as it was,
        // stays as it is.
        const std::string other = synthetic_league(20000);
        write_file(path("glix.lge"), other);
        write_file(path("Mixed.LgE"), other);

        const RunResult lower = krestix({"glix.lge"});
        const RunResult mixed = krestix({"Mixed.LgE"});

        EXPECT_EQ(lower.exit_status, 0) << lower.err;
        EXPECT_EQ(read_file(path("glix.lge")), with_logos(other));
        EXPECT_EQ(read_file(path("glix.bak")), other);
        EXPECT_EQ(read_file(path("GLIX.BAK")), original);
        EXPECT_EQ(mixed.exit_status, 0) << mixed.err;
        EXPECT_EQ(read_file(path("Mixed.BaK")), other);
        EXPECT_NE(krestix({"--check", "glix.lge"}).out.find("\nglix.bak holds glix.lge as it was"), std::string::npos)
            << "--check takes the league's file name as the run does";
        std::filesystem::remove(path("glix.lge"));
        const RunResult restored = krestix({"--restore", "glix.lge"});
        EXPECT_EQ(restored.exit_status, 0) << restored.err;
        EXPECT_EQ(restored.out, "krestix: glix.lge was missing; it is made again from glix.bak, which is kept\n");
        EXPECT_EQ(read_file(path("glix.lge")), other);
        std::filesystem::remove(path("glix.lge"));
        std::filesystem::remove(path("Mixed.LgE"));
        std::filesystem::remove(path("Mixed.BaK"));
    }

    // Where the argument followed by ".LGE" names a league, that league it is.
    write_file(path("GLIX.LGE.LGE"), original);

    const RunResult prefix = krestix({"GLIX.LGE"});

    EXPECT_EQ(prefix.exit_status, 0);
    EXPECT_EQ(read_file(path("GLIX.LGE.LGE")), with_logos(original));
    EXPECT_EQ(read_file(path("GLIX.LGE.BAK")), original);
}

// "--" ends the options: what follows it is a league, whatever its name.
TEST_F(Files, DoubleDashEndsTheOptions)
{
    const std::string original = synthetic_league(16384);
    write_file(path("--help.LGE"), original);

    const RunResult league = krestix({"--", "--help"});
    const RunResult alone = krestix({"--"});
    const RunResult with_two = krestix({"--", "--help", "--help"});

    EXPECT_EQ(league.exit_status, 0) << league.err;
    EXPECT_EQ(league.out, success_texts());
    EXPECT_EQ(read_file(path("--help.LGE")), with_logos(original));
    EXPECT_EQ(read_file(path("--help.BAK")), original);
    for (const RunResult& usage : {alone, with_two}) {
        EXPECT_EQ(usage.exit_status, 2);
        EXPECT_EQ(usage.out, usage_texts());
    }
}

// An answer that could not be written is no answer: status 1, as the
// standard tools give, with the reason on the error stream; --check's too,
// whether the league has its logo numbers (status 0 otherwise) or not (4).
TEST_F(Files, AnswersThatCannotBeWrittenEndWithStatusOne)
{
    if (testing_windows()) {
        GTEST_SKIP() << "standard output on /dev/full: the POSIX build's case";
    }
    const std::string original = synthetic_league(16384);
    write_file(path("L.LGE"), original);
    write_file(path("P.LGE"), with_logos(original));
    const std::vector<std::vector<std::string>> calls{
        {"--help"},
        {         "--version"       },
        { "--check",        "L"},
        {        "--check",        "P"}
    };
    for (const std::vector<std::string>& call : calls) {
        const int full = open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0);
        std::vector<std::string> command{krestix_binary()};
        command.insert(command.end(), call.begin(), call.end());

        const RunResult run = run_in(folder_, command, full);
        close(full);

        EXPECT_EQ(run.exit_status, 1) << call.front();
        EXPECT_EQ(run.err, "krestix: standard output: No space left on device\n") << call.front();
    }
    EXPECT_EQ(read_file(path("L.LGE")), original);
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.LGE", "P.LGE"}));
}

// The restore command quotes the names for the shell, so that it can be
// pasted as it stands whatever the name holds.
TEST_F(Files, RestoreCommandQuotesTheNamesForTheShell)
{
    if (testing_windows()) {
        GTEST_SKIP() << "the restore command quoted for a POSIX shell: the POSIX build's case";
    }
    const std::string prefix = "it's -x";
    const std::string original = synthetic_league(400);
    write_file(path(prefix + ".LGE"), original);
    write_file(path("-dash.LGE"), original);

    const RunResult quoted = krestix({prefix});
    const RunResult dashed = krestix({"-dash"});

    EXPECT_EQ(quoted.exit_status, 3);
    EXPECT_EQ(quoted.err,
              "\nkrestix: to put back the bytes this run changed, run: krestix --restore 'it'\\''s -x'"
              "\nkrestix: to restore the league from its backup, run: cp 'it'\\''s -x.BAK' 'it'\\''s -x.LGE'\n");
    EXPECT_EQ(dashed.err, "\nkrestix: to put back the bytes this run changed, run: krestix --restore './-dash'"
                          "\nkrestix: to restore the league from its backup, run: cp './-dash.BAK' './-dash.LGE'\n");
    write_file(path(prefix + ".LGE"), with_logos(original, 2));
    const RunResult restore = run_in(folder_, {"sh", "-c", quoted.err.substr(quoted.err.find(": cp ") + 2)});
    EXPECT_EQ(restore.exit_status, 0) << restore.err;
    EXPECT_EQ(read_file(path(prefix + ".LGE")), original);

    // The longest commands: names that are quotes alone, up to the limit, of
    // which each byte takes four in the command.
    const std::string quotes(75, '\'');
    write_file(path(quotes + ".LGE"), original);
    const RunResult longest = krestix({quotes});
    ASSERT_EQ(longest.exit_status, 3);
    const std::size_t copy = longest.err.find(": cp ");
    ASSERT_NE(copy, std::string::npos) << longest.err;
    const std::string command = longest.err.substr(copy + 2);
    EXPECT_EQ(command.substr(command.size() - 6), ".LGE'\n") << "the command is not whole: " << command;
    const RunResult restore_longest = run_in(folder_, {"sh", "-c", command});
    EXPECT_EQ(restore_longest.exit_status, 0) << restore_longest.err;
    EXPECT_EQ(read_file(path(quotes + ".LGE")), original);
}

} // namespace
} // namespace krestix_test
