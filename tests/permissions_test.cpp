// A league that its user may read but not write, run as an unprivileged user
// (through setpriv when the tests run as root, who would ignore file modes).
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support.h"

namespace krestix_test {
namespace {

using Files = KrestixTest;

TEST_F(Files, ReadOnlyLeagueIsBackedUpAndStopsAtTheOpenForUpdate)
{
    if (under_fakeroot()) {
        GTEST_SKIP() << "under fakeroot a league of mode 0444 stays writable for its user";
    }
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
    if (testing_windows()) {
        // Windows has no permission bits to pass on: the backup of a read-only
        // league is never read-only itself, so that the next run can replace it.
        struct stat backup {};
        ASSERT_EQ(stat(path("L.BAK").c_str(), &backup), 0);
        EXPECT_NE(backup.st_mode & S_IWUSR, 0u);
    }
}

// A read-only league that already has its logo numbers needs nothing: the run
// succeeds beside its backup, which is kept, and nothing is written.
TEST_F(Files, ReadOnlyLeagueThatNeedsNothingIsLeftAsItIs)
{
    const std::string original = synthetic_league(16384);
    write_file(path("L.LGE"), with_logos(original));
    write_file(path("L.BAK"), original);
    ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
    ASSERT_EQ(chmod(path("L.LGE").c_str(), 0444), 0);

    const RunResult run = run_in(folder_, unprivileged_krestix(folder_, "L"));

    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, success_texts());
    EXPECT_EQ(run.err,
              "\nkrestix: L.LGE already has its logo numbers; nothing is written to it, and L.BAK is kept as it "
              "was\n");
    EXPECT_EQ(read_file(path("L.LGE")), with_logos(original));
    EXPECT_EQ(read_file(path("L.BAK")), original);
}

// A gone league in a folder its user may not write: --check must not promise
// what --restore then cannot do, and the restore makes nothing.
TEST_F(Files, CheckPromisesNoLeagueMadeAgainInAFolderThatTakesNoNewFile)
{
    if (testing_windows()) {
        GTEST_SKIP() << "Windows tells a folder's rights only when a file is made there";
    }
    const std::string original = synthetic_league(16384);
    std::filesystem::create_directory(path("bin"));
    std::filesystem::create_directory(path("league"));
    const std::filesystem::path copy = path("bin") / "krestix";
    std::filesystem::copy_file(krestix_binary(), copy);
    write_file(path("league") / "L.BAK", original);
    ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
    ASSERT_EQ(chmod(path("bin").c_str(), 0755), 0);
    ASSERT_EQ(chmod(path("league").c_str(), 0555), 0);

    const RunResult check = run_in(path("league"), unprivileged({copy.string(), "--check", "L"}));
    const RunResult restore = run_in(path("league"), unprivileged({copy.string(), "--restore", "L"}));

    EXPECT_EQ(check.exit_status, 1);
    EXPECT_EQ(check.err, "krestix: cannot read L.LGE: No such file or directory\nkrestix: krestix --restore cannot "
                         "make L.LGE again from L.BAK: its folder takes no new file (Permission denied)\n");
    EXPECT_EQ(restore.exit_status, 1);
    EXPECT_NE(restore.err.find("krestix: cannot restore L.LGE: its new copy could not be made"), std::string::npos)
        << restore.err;
    EXPECT_EQ(names_in(path("league")), (std::vector<std::string>{"L.BAK"}));
    ASSERT_EQ(chmod(path("league").c_str(), 0755), 0);
}

} // namespace
} // namespace krestix_test
