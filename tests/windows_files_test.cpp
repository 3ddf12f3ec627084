// krestix.exe under Wine on the layouts and the timing that only Wine shows:
// the host's links, which Wine follows without showing them; a league renamed
// over while a run holds its lock, and a name taken while a restore makes the
// league again, each held in Wine's server by strace; files that another
// Windows program holds; and the restore lines of a stopped run, pasted as
// they stand into Wine's own command prompt.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace krestix_test {
namespace {

using WindowsFiles = KrestixTest;

constexpr const char* OWN_BACKUP_NOTE =
    "krestix: L.LGE is a link to its own backup L.BAK; no backup could be kept apart from it\n";
constexpr const char* REFUSED_RENAME = "krestix: cannot rename L.BAK.new to L.BAK: Permission denied\n";

// A layout of links between L.LGE, L.BAK and a third file X, all holding the
// league as it was, and what a run on it must leave.
struct LinkLayout {
    const char* name;
    void (*make)(const std::filesystem::path& folder);
    int exit_status;
    const char* err; // the error stream, or nullptr where the run succeeds
    bool league_patched;
};

void league_links_to_backup(const std::filesystem::path& folder)
{
    write_file(folder / "L.BAK", synthetic_league(20000));
    std::filesystem::create_symlink("L.BAK", folder / "L.LGE");
}

void backup_links_to_league(const std::filesystem::path& folder)
{
    write_file(folder / "L.LGE", synthetic_league(20000));
    std::filesystem::create_symlink("L.LGE", folder / "L.BAK");
}

void hard_link_between_them(const std::filesystem::path& folder)
{
    write_file(folder / "L.LGE", synthetic_league(20000));
    std::filesystem::create_hard_link(folder / "L.LGE", folder / "L.BAK");
}

void symbolic_links_to_a_third_file(const std::filesystem::path& folder)
{
    write_file(folder / "X", synthetic_league(20000));
    std::filesystem::create_symlink("X", folder / "L.LGE");
    std::filesystem::create_symlink("X", folder / "L.BAK");
}

void hard_links_to_a_third_file(const std::filesystem::path& folder)
{
    write_file(folder / "X", synthetic_league(20000));
    std::filesystem::create_hard_link(folder / "X", folder / "L.LGE");
    std::filesystem::create_hard_link(folder / "X", folder / "L.BAK");
}

// The names in folder, each with its link target where it is a symbolic link,
// and the bytes each name leads to.
std::vector<std::string> layout_of(const std::filesystem::path& folder)
{
    std::vector<std::string> layout;
    for (const std::string& name : names_in(folder)) {
        const std::filesystem::path path = folder / name;
        std::string entry = name;
        if (std::filesystem::is_symlink(path)) {
            entry += " -> " + std::filesystem::read_symlink(path).string();
        }
        layout.push_back(entry + ": " + read_file(path));
    }
    return layout;
}

class LinkLayouts : public WindowsFiles, public ::testing::WithParamInterface<LinkLayout> {};

// The league is never lost: a league that leads to the very file at the
// backup's name is refused; a hard link keeps its own entry, so its backup is
// replaced by a new file that holds the league as it was. A backup name that
// is a host link leading to the league open cannot be replaced under Wine,
// which will not rename over an open file and would follow the link to
// remove the league itself: the copy fails, with everything as it was.
TEST_P(LinkLayouts, NeverLoseTheLeagueAsItWas)
{
    const LinkLayout& layout = GetParam();
    layout.make(folder_);
    const std::string original = synthetic_league(20000);
    const std::vector<std::string> before = layout_of(folder_);

    const RunResult run = krestix({"L"});

    EXPECT_EQ(run.exit_status, layout.exit_status);
    if (layout.err != nullptr) {
        EXPECT_EQ(run.err, layout.err);
    }
    if (!layout.league_patched) {
        EXPECT_EQ(layout_of(folder_), before);
        return;
    }
    EXPECT_EQ(read_file(path("L.LGE")), with_logos(original));
    EXPECT_FALSE(std::filesystem::is_symlink(path("L.BAK")));
    EXPECT_EQ(read_file(path("L.BAK")), original);
    EXPECT_FALSE(std::filesystem::equivalent(path("L.LGE"), path("L.BAK")));
    EXPECT_EQ(names_in(folder_).size(), std::filesystem::exists(path("X")) ? 3U : 2U);
}

INSTANTIATE_TEST_SUITE_P(
    UnderWine, LinkLayouts,
    ::testing::Values(
        LinkLayout{"league_a_symbolic_link_to_its_backup", league_links_to_backup, 1, OWN_BACKUP_NOTE, false},
        LinkLayout{"backup_a_symbolic_link_to_the_league", backup_links_to_league, 1, REFUSED_RENAME, false},
        LinkLayout{"symbolic_links_to_a_third_file", symbolic_links_to_a_third_file, 1, REFUSED_RENAME, false},
        LinkLayout{"hard_link_between_them", hard_link_between_them, 0, nullptr, true},
        LinkLayout{"hard_links_to_a_third_file", hard_links_to_a_third_file, 0, nullptr, true}),
    name_of<LinkLayout>);

// The Wine prefix that scripts/wine runs in.
std::string project_wine_prefix()
{
    const char* chosen = std::getenv("KRESTIX_WINEPREFIX");
    return chosen != nullptr
               ? chosen
               : std::string(required_setting("KRESTIX_SOURCE_DIR")) + "/build/wine-prefix-" + std::to_string(getuid());
}

// Makes in folder a Wine prefix of its own that shares the project prefix's
// drive, so that a Wine server of its own, started under strace, serves it.
std::filesystem::path private_wine_prefix(const std::filesystem::path& folder)
{
    const std::filesystem::path shared = project_wine_prefix();
    const std::filesystem::path prefix = folder / "prefix";
    std::filesystem::create_directories(prefix / "dosdevices");
    for (const char* name : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"}) {
        std::filesystem::copy_file(shared / name, prefix / name);
    }
    std::filesystem::create_symlink(shared / "drive_c", prefix / "drive_c");
    std::filesystem::create_symlink("../drive_c", prefix / "dosdevices" / "c:");
    std::filesystem::create_symlink("/", prefix / "dosdevices" / "z:");
    return prefix;
}

// True when the Wine server for prefix listens: its socket stands in a
// folder named after the prefix's device and inode, in a folder of Wine's
// under /tmp (/tmp/.wine-UID, or one made with mkdtemp).
bool server_listens(const std::filesystem::path& prefix)
{
    struct stat facts {};
    if (stat(prefix.c_str(), &facts) != 0) {
        return false;
    }
    char name[64];
    std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(facts.st_dev),
                  static_cast<unsigned long long>(facts.st_ino));
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/tmp")) {
        const std::string folder = entry.path().filename().string();
        if ((folder.rfind("wine-", 0) == 0 || folder.rfind(".wine-", 0) == 0) &&
            std::filesystem::exists(entry.path() / name / "socket")) {
            return true;
        }
    }
    return false;
}

// Waits up to seconds for holds to be true.
template <typename Condition> bool comes_true(Condition holds, int seconds)
{
    for (int wait = 0; wait < seconds * 100; ++wait) {
        if (holds()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Starts, as server, the Wine server of a prefix of folder's own under strace,
// which traces the calls of trace on the L.LGE of work (and on the host's
// path also_traced, where one is given), logs them in folder/server.log and
// delays them as inject says. Returns the prefix once the server listens, or
// an empty path, with the server stopped and joined, when it never does.
std::filesystem::path start_traced_wine_server(const std::filesystem::path& folder, const std::filesystem::path& work,
                                               const std::string& trace, const std::string& inject, std::thread& server,
                                               const std::filesystem::path& also_traced = {})
{
    const std::filesystem::path prefix = private_wine_prefix(folder);
    const std::filesystem::path league_in_wine = prefix / "dosdevices" / "z:" / work.relative_path() / "L.LGE";
    const std::string wineserver = std::filesystem::path(required_setting("KRESTIX_WINE")).parent_path() / "wineserver";
    const std::string log = (folder / "server.log").string();
    std::vector<std::string> command{"env", "WINEPREFIX=" + prefix.string(), "WINEDEBUG=-all", "strace", "-f"};
    command.insert(command.end(), {"--seccomp-bpf", "-o", log, "-P", league_in_wine.string()});
    if (!also_traced.empty()) {
        command.insert(command.end(), {"-P", also_traced.string()});
    }
    command.insert(command.end(), {"-e", "trace=" + trace, "-e", "inject=" + inject, wineserver, "-f", "-p0"});
    server = std::thread([=] { run_in(folder, command); });
    if (!comes_true([&] { return server_listens(prefix); }, 30)) {
        run_in(folder, {"env", "WINEPREFIX=" + prefix.string(), wineserver, "-k"});
        server.join();
        return {};
    }
    return prefix;
}

// A league renamed over between the backup and the open for update is found
// out by its volume serial and file index: nothing is written to the new
// league, and the backup holds the league that was there. Wine's server opens
// the files, so strace holds the server at its fifth open of the league, the
// open for update after the lock, the backup's read and the two look-ups of
// the link check.
TEST_F(WindowsFiles, LeagueRenamedOverDuringTheRunIsNotWritten)
{
    const std::filesystem::path work = folder_ / "run";
    std::filesystem::create_directories(work);
    const std::string original = synthetic_league(20000);
    const std::string newer = synthetic_league(30000);
    write_file(work / "L.LGE", original);
    write_file(folder_ / "newer", newer);
    ASSERT_EQ(krestix({"--version"}).exit_status, 0); // the project prefix exists
    std::thread server;
    const std::filesystem::path prefix =
        start_traced_wine_server(folder_, work, "openat", "openat:delay_enter=3000000:when=5", server);
    ASSERT_FALSE(prefix.empty()) << "the Wine server under strace does not listen";
    RunResult run;
    std::thread krestix_run([&] {
        run = run_in(work, {"env", "KRESTIX_WINEPREFIX=" + prefix.string(), krestix_binary(), "L"});
    });
    const bool backed_up = comes_true([&] { return std::filesystem::exists(work / "L.BAK"); }, 30);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::filesystem::rename(folder_ / "newer", work / "L.LGE");
    krestix_run.join();
    server.join();

    ASSERT_TRUE(backed_up);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, backup_texts() + "\nLeague file After Open -> L.LGE\n");
    EXPECT_EQ(run.err, "krestix: L.LGE was replaced during the run, after its backup was made; nothing was written to "
                       "it, and L.BAK holds the league that was there before; run krestix again\n");
    EXPECT_EQ(read_file(work / "L.LGE"), newer);
    EXPECT_EQ(read_file(work / "L.BAK"), original);
    EXPECT_NE(read_file(folder_ / "server.log").find("(DELAYED)"), std::string::npos);
}

// A restore that makes a gone league again never replaces a file that took the
// league's name meanwhile: the new copy takes the name only while it is free.
// Wine's server looks at the name before it renames, so strace holds the
// server at that look, the first at the league's name, while a file takes it.
TEST_F(WindowsFiles, RestoreNeverReplacesAFileThatTookTheLeaguesName)
{
    const std::filesystem::path work = folder_ / "run";
    std::filesystem::create_directories(work);
    const std::string original = synthetic_league(20000);
    const std::string saved = synthetic_league(30000);
    write_file(work / "L.BAK", original);
    ASSERT_EQ(krestix({"--version"}).exit_status, 0); // the project prefix exists
    std::thread server;
    const std::filesystem::path prefix = start_traced_wine_server(
        folder_, work, "newfstatat,stat,lstat", "newfstatat,stat,lstat:delay_enter=3000000:when=1", server);
    ASSERT_FALSE(prefix.empty()) << "the Wine server under strace does not listen";
    RunResult run;
    std::thread krestix_run([&] {
        run = run_in(work, {"env", "KRESTIX_WINEPREFIX=" + prefix.string(), krestix_binary(), "--restore", "L"});
    });
    const bool copying = comes_true([&] { return std::filesystem::exists(work / "L.LGE.new"); }, 30);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    write_file(work / "L.LGE", saved);
    krestix_run.join();
    server.join();

    ASSERT_TRUE(copying);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "krestix: cannot restore L.LGE: it was missing, but a file took its name while krestix made it "
                       "again from L.BAK; that file is left as it is, and the new copy is removed\n");
    EXPECT_EQ(read_file(work / "L.LGE"), saved);
    EXPECT_EQ(read_file(work / "L.BAK"), original);
    EXPECT_EQ(names_in(work), (std::vector<std::string>{"L.BAK", "L.LGE"}));
    EXPECT_NE(read_file(folder_ / "server.log").find("(DELAYED)"), std::string::npos);
}

// A placed league never replaces a file saved at its name in the last moment
// either: strace holds the server as it gives the new copy the league's name
// (a link, or a rename, which strace finds by the new copy's host path, the
// name the server knows it by), while a file takes that name.
TEST_F(WindowsFiles, RestoreNeverReplacesAFileSavedAtTheLeaguesNameAsItTakesIt)
{
    const std::filesystem::path work = folder_ / "run";
    std::filesystem::create_directories(work);
    const std::string original = synthetic_league(20000);
    const std::string saved = synthetic_league(30000);
    write_file(work / "L.BAK", original);
    ASSERT_EQ(krestix({"--version"}).exit_status, 0); // the project prefix exists
    std::thread server;
    const std::string taking = "link,linkat,rename,renameat,renameat2";
    const std::filesystem::path prefix =
        start_traced_wine_server(folder_, work, taking, taking + ":delay_enter=3000000:when=1", server,
                                 std::filesystem::canonical(work) / "L.LGE.new");
    ASSERT_FALSE(prefix.empty()) << "the Wine server under strace does not listen";
    RunResult run;
    std::thread krestix_run([&] {
        run = run_in(work, {"env", "KRESTIX_WINEPREFIX=" + prefix.string(), krestix_binary(), "--restore", "L"});
    });
    const bool copying = comes_true([&] { return std::filesystem::exists(work / "L.LGE.new"); }, 30);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    write_file(work / "L.LGE", saved);
    krestix_run.join();
    server.join();

    ASSERT_TRUE(copying);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "krestix: cannot restore L.LGE: it was missing, but a file took its name while krestix made it "
                       "again from L.BAK; that file is left as it is, and the new copy is removed\n");
    EXPECT_EQ(read_file(work / "L.LGE"), saved);
    EXPECT_EQ(read_file(work / "L.BAK"), original);
    EXPECT_EQ(names_in(work), (std::vector<std::string>{"L.BAK", "L.LGE"}));
    EXPECT_NE(read_file(folder_ / "server.log").find("(DELAYED)"), std::string::npos);
}

// Where the host's file system makes no hard links (a FAT stick, a FUSE
// folder), which strace simulates by refusing the server's links, the gone
// league is still made again, by a move that refuses a taken name.
TEST_F(WindowsFiles, RestoreMakesTheLeagueAgainWhereTheFileSystemHasNoHardLinks)
{
    const std::filesystem::path work = folder_ / "run";
    std::filesystem::create_directories(work);
    const std::string original = synthetic_league(20000);
    write_file(work / "L.BAK", original);
    ASSERT_EQ(krestix({"--version"}).exit_status, 0); // the project prefix exists
    std::thread server;
    const std::filesystem::path prefix =
        start_traced_wine_server(folder_, work, "link,linkat", "link,linkat:error=EPERM", server);
    ASSERT_FALSE(prefix.empty()) << "the Wine server under strace does not listen";
    const RunResult run =
        run_in(work, {"env", "KRESTIX_WINEPREFIX=" + prefix.string(), krestix_binary(), "--restore", "L"});
    server.join();

    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, "krestix: L.LGE was missing; it is made again from L.BAK, which is kept\n");
    EXPECT_EQ(read_file(work / "L.LGE"), original);
    EXPECT_EQ(read_file(work / "L.BAK"), original);
    EXPECT_EQ(names_in(work), (std::vector<std::string>{"L.BAK", "L.LGE"}));
    EXPECT_NE(read_file(folder_ / "server.log").find("(INJECTED)"), std::string::npos)
        << "the server was to be refused its link";
}

// Why krestix refuses a name that reaches, in another case, found: the file
// of another league than league.
std::string other_leagues_file(const std::string& found, const std::string& league)
{
    return "that name reaches " + found + ", whose case differs from that of the league's name " + league +
           ": it is the file of another league, which krestix leaves as it is";
}

// Two leagues whose names differ in case alone, in a folder of the host's,
// which tells them apart though Wine looks names up in any case: G.LGE,
// patched, with G.BAK its backup, and beside them a league of its own. That
// league's backup name reaches G.BAK under Wine: the run, --check and
// --restore on it refuse G.BAK as another league's file, with status 1, and
// leave every file as it was.
struct CaseTwin {
    const char* name;
    const char* league; // the league beside G.LGE, and the argument
    const char* option; // --check, --restore, or nullptr for a run
    const char* backup; // the backup's name for it
};

class CaseTwins : public WindowsFiles, public ::testing::WithParamInterface<CaseTwin> {};

TEST_P(CaseTwins, AreNeverTakenForEachOthersBackups)
{
    const CaseTwin& twin = GetParam();
    const std::string original = synthetic_league(20000);
    write_file(path("G.LGE"), original);
    ASSERT_EQ(krestix({"G"}).exit_status, 0);
    const std::string other = synthetic_league(30000);
    write_file(path(twin.league), other);
    const std::vector<std::string> names = names_in(folder_);
    std::vector<std::string> command;
    if (twin.option != nullptr) {
        command.emplace_back(twin.option);
    }
    command.emplace_back(twin.league);

    const RunResult run = krestix(command);

    EXPECT_EQ(run.exit_status, 1);
    const std::string backup = twin.backup;
    const std::string reason = other_leagues_file("G.BAK", twin.league);
    if (twin.option == nullptr) {
        EXPECT_EQ(run.err, "krestix: cannot read " + backup + ": " + reason + "\n");
    } else if (std::string(twin.option) == "--restore") {
        EXPECT_EQ(run.err, "krestix: cannot restore " + std::string(twin.league) + ": " + backup +
                               " cannot be read: " + reason + "\n");
    } else {
        EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out.find("\n" + backup + " cannot be read: " + reason + ": no restore is possible\n"),
                  std::string::npos)
            << run.out;
    }
    EXPECT_EQ(read_file(path("G.LGE")), with_logos(original));
    EXPECT_EQ(read_file(path("G.BAK")), original);
    EXPECT_EQ(read_file(path(twin.league)), other);
    EXPECT_EQ(names_in(folder_), names);
}

INSTANTIATE_TEST_SUITE_P(UnderWine, CaseTwins,
                         ::testing::Values(CaseTwin{"run_on_g_lge", "g.lge", nullptr, "g.bak"},
                                           CaseTwin{"check_of_g_lge", "g.lge", "--check", "g.bak"},
                                           CaseTwin{"restore_of_g_lge", "g.lge", "--restore", "g.bak"},
                                           CaseTwin{"run_on_G_lge", "G.lge", nullptr, "G.bak"},
                                           CaseTwin{"check_of_G_lge", "G.lge", "--check", "G.bak"},
                                           CaseTwin{"restore_of_G_lge", "G.lge", "--restore", "G.bak"}),
                         name_of<CaseTwin>);

// A league named in another case than its files' is still one league: Wine
// finds GLIX.LGE for glix.LGE and GLIX.BAK for glix.BAK alike, and the run,
// --check and --restore take them together as on Windows.
TEST_F(WindowsFiles, LeagueNamedInAnotherCaseKeepsItsOwnBackup)
{
    const std::string original = synthetic_league(20000);
    write_file(path("GLIX.LGE"), original);
    ASSERT_EQ(krestix({"GLIX"}).exit_status, 0);

    const RunResult run = krestix({"glix"});
    const RunResult check = krestix({"--check", "glix"});
    const RunResult restore = krestix({"--restore", "glix"});

    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(check.exit_status, 0) << check.out;
    EXPECT_NE(check.out.find("\nglix.BAK holds glix.LGE as it was before krestix wrote to it"), std::string::npos)
        << check.out;
    EXPECT_EQ(restore.exit_status, 0) << restore.err;
    EXPECT_EQ(read_file(path("GLIX.LGE")), original);
    EXPECT_EQ(read_file(path("GLIX.BAK")), original);
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"GLIX.BAK", "GLIX.LGE"}));
}

// What stands at the league's name instead of a league file under Wine: a host
// FIFO, which Wine opens as a pipe, a host link to a device, and a name that
// Windows keeps for a device in every folder. --restore names it and makes
// nothing, and neither it nor --check nor a run waits on it.
TEST_F(WindowsFiles, RestoreNamesWhatStandsAtTheLeaguesNameInstead)
{
    struct Standing {
        const char* argument;
        bool fifo; // L.LGE a FIFO, or a link to /dev/null
        const char* refusal;
    };
    write_file(path("L.BAK"), synthetic_league(20000));
    for (const Standing standing : {
             Standing{"L",   true,
                      "krestix: cannot restore L.LGE: it is a FIFO, not a league file; krestix changes nothing "
                      "there\n"        },
             Standing{"L",   false,
                      "krestix: cannot restore L.LGE: it is a device, not a league file; krestix changes "
                      "nothing there\n"},
             Standing{"CON", false,
                      "krestix: cannot restore CON.LGE: it is a device, not a league file; krestix changes "
                      "nothing there\n"}
    }) {
        SCOPED_TRACE(standing.refusal);
        std::filesystem::remove(path("L.LGE"));
        if (standing.fifo) {
            ASSERT_EQ(mkfifo(path("L.LGE").c_str(), 0600), 0);
        } else {
            std::filesystem::create_symlink("/dev/null", path("L.LGE"));
        }
        const std::vector<std::string> names = names_in(folder_);

        const RunResult restore = krestix({"--restore", standing.argument});
        const RunResult check = krestix({"--check", standing.argument});
        const RunResult run = krestix({standing.argument});

        EXPECT_EQ(restore.exit_status, 1);
        EXPECT_EQ(restore.err, standing.refusal);
        EXPECT_EQ(check.exit_status, 1);
        EXPECT_EQ(check.err, "krestix: " + std::string(standing.argument) + ".LGE is not a regular file\n");
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.err, "krestix: " + std::string(standing.argument) + ".LGE is not a regular file\n");
        EXPECT_EQ(names_in(folder_), names);
    }
}

// Runs command in the folder work while hold_file.exe holds file there as how,
// and expects it to have held the file throughout.
RunResult run_while_held(const std::filesystem::path& work, const std::string& file, const std::string& how,
                         const std::vector<std::string>& command)
{
    const std::filesystem::path marker = work.parent_path() / "held";
    RunResult holder;
    std::thread hold([&] {
        holder = run_in(work, {required_setting("KRESTIX_WINE_SCRIPT"), required_setting("KRESTIX_HOLD_FILE"), file,
                               how, "..\\held"});
    });
    const bool holding = comes_true([&] { return std::filesystem::exists(marker); }, 30);
    const RunResult run = holding ? run_in(work, command) : RunResult{};
    std::filesystem::remove(marker);
    hold.join();
    EXPECT_TRUE(holding);
    EXPECT_EQ(holder.exit_status, 0);
    return run;
}

// A league or a backup that another program holds as only Windows lets it:
// opened without sharing it, or shared with readers alone. krestix says that
// the file is in use by another program, and changes nothing.
struct HeldFile {
    const char* name;
    const char* file;    // the file held
    const char* how;     // as hold_file.exe holds it
    const char* option;  // --restore, --check, or nullptr for a run
    bool league_missing; // L.LGE removed after the first run
    int exit_status;
    const char* err;
};

class HeldFiles : public WindowsFiles, public ::testing::WithParamInterface<HeldFile> {};

TEST_P(HeldFiles, AreNamedAsInUseByAnotherProgram)
{
    const HeldFile& held = GetParam();
    if (!std::filesystem::exists(required_setting("KRESTIX_HOLD_FILE"))) {
        GTEST_SKIP() << required_setting("KRESTIX_HOLD_FILE") << " is missing";
    }
    const std::filesystem::path work = folder_ / "run";
    std::filesystem::create_directories(work);
    write_file(work / "L.LGE", synthetic_league(20000));
    ASSERT_EQ(run_in(work, {krestix_binary(), "L"}).exit_status, 0);
    if (held.league_missing) {
        std::filesystem::remove(work / "L.LGE");
    }
    const std::string league = held.league_missing ? "" : read_file(work / "L.LGE");
    const std::string backup = read_file(work / "L.BAK");
    const std::vector<std::string> names = names_in(work);
    std::vector<std::string> command{krestix_binary()};
    if (held.option != nullptr) {
        command.emplace_back(held.option);
    }
    command.emplace_back("L");

    const RunResult run = run_while_held(work, held.file, held.how, command);

    EXPECT_EQ(run.exit_status, held.exit_status);
    EXPECT_EQ(run.err, held.err);
    if (!held.league_missing) {
        EXPECT_EQ(read_file(work / "L.LGE"), league);
    }
    EXPECT_EQ(read_file(work / "L.BAK"), backup);
    EXPECT_EQ(names_in(work), names);
}

INSTANTIATE_TEST_SUITE_P(
    UnderWine, HeldFiles,
    ::testing::Values(
        HeldFile{"restore_of_a_league_held_alone", "L.LGE", "alone", "--restore", false, 1,
                 "krestix: cannot restore L.LGE: the file is in use by another program\n"},
        HeldFile{"restore_of_a_league_shared_with_readers", "L.LGE", "readers", "--restore", false, 1,
                 "krestix: cannot restore L.LGE: it cannot be opened for update: the file is in use by another "
                 "program\n"},
        HeldFile{"logo_restore_of_a_league_shared_with_readers", "L.LGE", "readers", "--restore-logos", false, 1,
                 "krestix: cannot restore the logo bytes of L.LGE: it cannot be opened for update: the file is in use "
                 "by another program\n"},
        HeldFile{"restore_from_a_backup_held_alone", "L.BAK", "alone", "--restore", false, 1,
                 "krestix: cannot restore L.LGE: L.BAK cannot be read: the file is in use by another program\n"},
        HeldFile{"league_made_again_from_a_backup_held_alone", "L.BAK", "alone", "--restore", true, 1,
                 "krestix: cannot restore L.LGE: it is missing, and L.BAK cannot be read: the file is in use by "
                 "another program\n"},
        HeldFile{"check_of_a_league_held_alone", "L.LGE", "alone", "--check", false, 1,
                 "krestix: cannot read L.LGE: the file is in use by another program\n"},
        HeldFile{"run_on_a_league_held_alone", "L.LGE", "alone", nullptr, false, 1,
                 "krestix: cannot read L.LGE: the file is in use by another program\n"},
        // The league needs nothing: it is left as it is, written by no one.
        HeldFile{"run_on_a_league_shared_with_readers", "L.LGE", "readers", nullptr, false, 0,
                 "\nkrestix: L.LGE already has its logo numbers; nothing is written to it, and L.BAK is kept as it "
                 "was\n"}),
    name_of<HeldFile>);

// An old backup that a reader holds open, as a krestix --check does, cannot be
// replaced while it is open, but can be renamed where the reader lets it: it
// is set aside, the new backup takes its name, and the old one goes once the
// reader closes it. A reader that keeps it from being renamed fails the copy,
// named as in use, with the league and the old backup as they were.
TEST_F(WindowsFiles, OldBackupHeldByAReaderIsReplacedWhereTheReaderLetsIt)
{
    if (!std::filesystem::exists(required_setting("KRESTIX_HOLD_FILE"))) {
        GTEST_SKIP() << required_setting("KRESTIX_HOLD_FILE") << " is missing";
    }
    const std::filesystem::path work = folder_ / "run";
    std::filesystem::create_directories(work);
    const std::string original = synthetic_league(20000);
    const std::string old_backup = synthetic_league(30000);
    for (const bool lets_it : {true, false}) {
        SCOPED_TRACE(lets_it);
        write_file(work / "L.LGE", original);
        write_file(work / "L.BAK", old_backup);

        const RunResult run = run_while_held(work, "L.BAK", lets_it ? "everyone" : "readers", {krestix_binary(), "L"});

        EXPECT_EQ(names_in(work), (std::vector<std::string>{"L.BAK", "L.LGE"}));
        if (lets_it) {
            EXPECT_EQ(run.exit_status, 0) << run.err;
            EXPECT_EQ(run.err, after_an_open_line(replaced_backup_note("L")));
            EXPECT_EQ(read_file(work / "L.BAK"), original);
            EXPECT_EQ(read_file(work / "L.LGE"), with_logos(original));
        } else {
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.err, "krestix: cannot rename L.BAK.new to L.BAK: the file is in use by another program\n");
            EXPECT_EQ(read_file(work / "L.BAK"), old_backup);
            EXPECT_EQ(read_file(work / "L.LGE"), original);
        }
    }
}

// The lines a stopped run gives on the error stream, pasted as they stand into
// a batch file of the command prompt in a folder whose name has a blank: krestix.exe
// --restore puts the league back, and so does the copy.
TEST_F(WindowsFiles, RestoreLinesOfAStoppedRunWorkInTheCommandPrompt)
{
    std::filesystem::create_directories(path("my leagues"));
    std::filesystem::copy_file(required_setting("KRESTIX_WINDOWS_EXE"), path("krestix.exe"));
    const std::string original = synthetic_league(7000);
    for (const std::string line : {"krestix: to put back the bytes this run changed, run: ",
                                   "krestix: to restore the league from its backup, run: "}) {
        SCOPED_TRACE(line);
        write_file(path("my leagues/L.LGE"), original);
        std::filesystem::remove(path("my leagues/L.BAK"));
        const RunResult stopped = krestix({"my leagues\\L"});
        ASSERT_EQ(stopped.exit_status, 3);
        const std::size_t start = stopped.err.find(line);
        ASSERT_NE(start, std::string::npos) << stopped.err;
        const std::size_t end = stopped.err.find('\n', start);
        const std::string command = stopped.err.substr(start + line.size(), end - start - line.size());

        write_file(path("pasted.bat"), "@" + command + "\r\n");
        const RunResult pasted = run_in(folder_, {required_setting("KRESTIX_WINE_SCRIPT"), "cmd", "/c", "pasted.bat"});
        std::filesystem::remove(path("pasted.bat"));

        EXPECT_EQ(pasted.exit_status, 0) << command << "\n" << pasted.out << pasted.err;
        EXPECT_EQ(read_file(path("my leagues/L.LGE")), original) << command;
        EXPECT_EQ(read_file(path("my leagues/L.BAK")), original) << command;
    }
    const RunResult check = krestix({"--check", "my leagues\\L"});
    EXPECT_EQ(check.exit_status, 4);
    EXPECT_NE(check.out.find("0 of " + std::to_string(ENTRIES) + " logo numbers are in place in my leagues\\L.LGE\n"),
              std::string::npos);
}

} // namespace
} // namespace krestix_test
