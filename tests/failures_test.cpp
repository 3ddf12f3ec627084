// Real I/O failures: a backup on a device that is full or past a file size
// limit, and errors injected into the system calls on the league file; each
// says on the error stream which file failed and why.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "support.h"

namespace krestix_test {
namespace {

using Failures = KrestixTest;

const std::string COPY_FAILED_TEXTS = "\nMaking backup of .LGE file......Copy failed\n";

const std::string OLD_BACKUP(100, 'o');

// Checks a run whose backup did not fit in folder: the copy failed, and the
// league, the old backup and the folder's names are as they were. The copy is
// the in-kernel one that these file systems offer.
void expect_no_room_for_the_backup(const RunResult& run, const std::filesystem::path& folder,
                                   const std::string& original, const std::string& reason)
{
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_EQ(run.out, COPY_FAILED_TEXTS);
    EXPECT_EQ(run.err, copy_failure_note("copy into", "L.BAK", reason, original.size()));
    EXPECT_EQ(read_file(folder / "L.LGE"), original);
    EXPECT_EQ(read_file(folder / "L.BAK"), OLD_BACKUP);
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"L.BAK", "L.LGE"}));
}

// A file size limit would end the process by SIGXFSZ, which krestix ignores so
// that the limit shows as a failed write.
TEST_F(Failures, BackupPastAFileSizeLimitFailsTheCopy)
{
    const std::string original = synthetic_league(16384);
    write_file(path("L.LGE"), original);
    write_file(path("L.BAK"), OLD_BACKUP);

    const RunResult run = run_in(folder_, {"prlimit", "--fsize=8192", "--", krestix_binary(), "L"});

    expect_no_room_for_the_backup(run, folder_, original, "File too large");
}

// A 24 KiB device, mounted in a mount namespace of the run's own, holds the
// league and the old backup but not a second copy of the league.
TEST_F(Failures, BackupOnAFullDeviceFailsTheCopy)
{
    if (run_in(folder_, {"unshare", "-m", "true"}).exit_status != 0) {
        GTEST_SKIP() << "this machine gives no mount namespace for a small device";
    }
    const std::string original = synthetic_league(16384);
    const std::filesystem::path device = path("device");
    const std::filesystem::path kept = path("kept");
    std::filesystem::create_directory(device);
    std::filesystem::create_directory(kept);
    write_file(path("L.LGE"), original);
    write_file(path("L.BAK"), OLD_BACKUP);
    const std::string script = "mount -t tmpfs -o size=24k krestix-test device && cp L.LGE L.BAK device && "
                               "cd device && { \"$0\" L; status=$?; cp L.LGE L.BAK ../kept; ls -A >../names; "
                               "exit $status; }";

    const RunResult run = run_in(folder_, {"unshare", "-m", "sh", "-c", script, krestix_binary()});

    expect_no_room_for_the_backup(run, kept, original, "No space left on device");
    EXPECT_EQ(read_file(path("names")), "L.BAK\nL.LGE\n");
}

// A folder on a device with no free file entry: the new file is named, and
// the want is a file entry, not room for the copy's bytes. A run and a
// --restore that makes a gone league again, each on a tmpfs of its own with
// as many inodes as its files and folder take, in a mount namespace.
struct NoFileEntry {
    const char* name;
    const char* files;   // the files copied onto the device
    const char* command; // krestix's arguments, after "$0"
    int exit_status;
    const char* out;
    std::string err;
};

void PrintTo(const NoFileEntry& entry, std::ostream* stream)
{
    *stream << entry.name;
}

class WithoutAFreeFileEntry : public KrestixTest, public ::testing::WithParamInterface<NoFileEntry> {};

TEST_P(WithoutAFreeFileEntry, NamesTheNewFileAndTheFileEntryItNeeds)
{
    if (run_in(folder_, {"unshare", "-m", "true"}).exit_status != 0) {
        GTEST_SKIP() << "this machine gives no mount namespace for a small device";
    }
    const NoFileEntry& entry = GetParam();
    const std::string original = synthetic_league(16384);
    std::filesystem::create_directory(path("device"));
    std::filesystem::create_directory(path("kept"));
    write_file(path("L.LGE"), original);
    write_file(path("L.BAK"), OLD_BACKUP);
    const std::string files = entry.files;
    const std::string inodes = std::to_string(1 + (files.size() + 1) / 6);
    const std::string script = "mount -t tmpfs -o size=1m,nr_inodes=" + inodes + " krestix-test device && cp " + files +
                               " device && cd device && { \"$0\" " + entry.command + "; status=$?; cp " + files +
                               " ../kept; ls -A >../names; exit $status; }";

    const RunResult run = run_in(folder_, {"unshare", "-m", "sh", "-c", script, krestix_binary()});

    EXPECT_EQ(run.exit_status, entry.exit_status) << run.err;
    EXPECT_EQ(run.out, entry.out);
    EXPECT_EQ(run.err, entry.err);
    std::string names = files;
    std::replace(names.begin(), names.end(), ' ', '\n');
    EXPECT_EQ(read_file(path("names")), names + "\n");
    EXPECT_EQ(read_file(path("kept") / "L.BAK"), OLD_BACKUP);
}

const std::string NO_FILE_ENTRY = ": No space left on device\nkrestix: the file system has no free file entry (inode) "
                                  "for a new file there, or no room to grow its folder; removing a file frees one\n";

INSTANTIATE_TEST_SUITE_P(OnATmpfs, WithoutAFreeFileEntry,
                         ::testing::Values(NoFileEntry{"run", "L.BAK L.LGE", "L", 1, COPY_FAILED_TEXTS.c_str(),
                                                       "krestix: cannot create L.BAK.new" + NO_FILE_ENTRY},
                                           NoFileEntry{
                                               "restore_making_the_league_again", "L.BAK", "--restore L", 1, "",
                                               "krestix: cannot create L.LGE.new" + NO_FILE_ENTRY +
                                                   "krestix: cannot restore L.LGE: its new copy could not be made\n"}),
                         name_of<NoFileEntry>);

struct InjectedWriteError {
    const char* call; // the system call on the league that fails
    int occurrence;   // which one of those calls, counted from 1
    const char* error;
    std::size_t labels_shown;
    long address; // the address named in the message
};

void PrintTo(const InjectedWriteError& injected, std::ostream* stream)
{
    *stream << injected.call << " " << injected.occurrence << " fails with " << injected.error;
}

class LeagueWriteErrors : public KrestixTest, public ::testing::WithParamInterface<InjectedWriteError> {};

// The league stream is unbuffered, so each logo byte reaches the league in a
// write of its own: a failed write of entry N is seen before its label, and
// the bytes before it stay. A failed sync, or close, after the last entry
// leaves no byte vouched for, which the message names by the first address.
TEST_P(LeagueWriteErrors, NameTheFailedAddressAndAskForTheRestore)
{
    const InjectedWriteError injected = GetParam();
    const std::string original = synthetic_league(16384);
    write_file(path("L.LGE"), original);
    const std::size_t writes_done = std::string(injected.call) == "write" ? injected.labels_shown : ENTRIES;

    const RunResult run =
        run_in(folder_, traced({"-P", path("L.LGE").string(), "-e", std::string("trace=") + injected.call, "-e",
                                std::string("inject=") + injected.call + ":error=" + injected.error +
                                    ":when=" + std::to_string(injected.occurrence),
                                krestix_binary(), "L"}));

    EXPECT_EQ(run.exit_status, 3);
    EXPECT_EQ(run.out, backup_texts() + labels(injected.labels_shown) + "\nError writing at address _" +
                           std::to_string(injected.address) + "_." + restore_texts("L"));
    EXPECT_EQ(run.err, restore_note("L"));
    EXPECT_EQ(read_file(path("L.LGE")), with_logos(original, writes_done));
    EXPECT_EQ(read_file(path("L.BAK")), original);
}

INSTANTIATE_TEST_SUITE_P(Injected, LeagueWriteErrors,
                         ::testing::Values(InjectedWriteError{"write", 1, "EIO", 0, 13},
                                           InjectedWriteError{"write", 11, "ENOSPC", 10, 4898},
                                           InjectedWriteError{"write", ENTRIES, "EIO", ENTRIES - 1,
                                                              static_cast<long>(LAST_OFFSET)},
                                           InjectedWriteError{"fsync", 1, "EIO", ENTRIES, 13},
                                           InjectedWriteError{"close", 2, "EIO", ENTRIES, 13}),
                         [](const ::testing::TestParamInfo<InjectedWriteError>& case_info) {
                             return std::string(case_info.param.call) + "_" +
                                    std::to_string(case_info.param.occurrence) + "_" + case_info.param.error;
                         });

// Standard output that takes no text: a full device, and a pipe whose reader
// has already gone.
struct LostOutput {
    const char* name;
    const char* reason;
};

void PrintTo(const LostOutput& output, std::ostream* stream)
{
    *stream << output.name;
}

class LostOutputs : public KrestixTest, public ::testing::WithParamInterface<LostOutput> {};

TEST_P(LostOutputs, DoNotStopThePatchHalfWay)
{
    const LostOutput output = GetParam();
    const std::string original = synthetic_league(16384);
    write_file(path("L.LGE"), original);
    int descriptor = -1;
    int pipe_ends[2] = {-1, -1};
    if (std::string(output.name) == "full_device") {
        descriptor = open("/dev/full", O_WRONLY);
    } else {
        ASSERT_EQ(pipe(pipe_ends), 0);
        close(pipe_ends[0]);
        descriptor = pipe_ends[1];
    }
    ASSERT_GE(descriptor, 0);

    const RunResult run = run_in(folder_, {krestix_binary(), "L"}, descriptor);
    close(descriptor);

    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, std::string("krestix: standard output: ") + output.reason + "\n");
    EXPECT_EQ(read_file(path("L.LGE")), with_logos(original));
    EXPECT_EQ(read_file(path("L.BAK")), original);
}

INSTANTIATE_TEST_SUITE_P(Lost, LostOutputs,
                         ::testing::Values(LostOutput{"full_device", "No space left on device"},
                                           LostOutput{"pipe_without_reader", "Broken pipe"}),
                         name_of<LostOutput>);

// Standard streams that the caller closed: the files krestix opens would take
// their descriptors, and the texts would land in the league.
struct ClosedStreams {
    const char* name;
    std::vector<int> closed;
    bool output_on_full_device; // so that the end of the run writes to the error stream
};

void PrintTo(const ClosedStreams& streams, std::ostream* stream)
{
    *stream << streams.name;
}

class ClosedStandardStreams : public KrestixTest, public ::testing::WithParamInterface<ClosedStreams> {};

TEST_P(ClosedStandardStreams, NeverLetTheTextsReachTheLeague)
{
    const ClosedStreams streams = GetParam();
    const std::string original = synthetic_league(16384);
    write_file(path("L.LGE"), original);
    const int full_device = streams.output_on_full_device ? open("/dev/full", O_WRONLY) : -1;

    const RunResult run = run_in(folder_, {krestix_binary(), "L"}, full_device, streams.closed);
    if (full_device >= 0) {
        close(full_device);
    }

    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(read_file(path("L.LGE")), with_logos(original));
    EXPECT_EQ(read_file(path("L.BAK")), original);
}

INSTANTIATE_TEST_SUITE_P(Closed, ClosedStandardStreams,
                         ::testing::Values(
                             ClosedStreams{
                                 "output", {1},
                                  false
},
                             ClosedStreams{"error_with_output_on_a_full_device", {2}, true},
                             ClosedStreams{"all_three", {0, 1, 2}, false}),
                         name_of<ClosedStreams>);

// A league that another program renames over NAME.LGE while the run holds
// at the open for update is not the league that was backed up: nothing is
// written to it, and the run ends with status 1, saying so.
TEST_F(Failures, LeagueReplacedDuringTheRunIsNotWritten)
{
    const std::string original = synthetic_league(16384);
    std::string newer = original;
    newer[100] = static_cast<char>(newer[100] ^ 1);
    write_file(path("L.LGE"), original);
    write_file(path("newer"), newer);
    // The second open of the league is the open for update; it waits 1.5 s
    // while the script renames the newer league over it. strace matches the
    // path as the call gives it, so the league is named by its full path.
    const std::string prefix = path("L").string();
    const std::vector<std::string> krestix =
        traced({"-P", prefix + ".LGE", "-e", "trace=openat", "-e", "inject=openat:delay_enter=1500000:when=2",
                krestix_binary(), prefix});
    std::vector<std::string> command{"sh", "-c", "\"$@\" & sleep 0.7; mv newer L.LGE; wait $!", "sh"};
    command.insert(command.end(), krestix.begin(), krestix.end());

    const RunResult run = run_in(folder_, command);

    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, backup_texts() + "\nLeague file After Open -> " + prefix + ".LGE\n");
    EXPECT_EQ(run.err, "krestix: " + prefix +
                           ".LGE was replaced during the run, after its backup was made; nothing "
                           "was written to it, and " +
                           prefix +
                           ".BAK holds the league that was there before; run "
                           "krestix again\n");
    EXPECT_TRUE(read_file(path("L.LGE")) == newer) << "the newer league was written";
    EXPECT_TRUE(read_file(path("L.BAK")) == original) << "the backup is not the league that was backed up";
}

// A write that the system reports done but that never reaches the league (a
// driver, an emulator or a network drive that drops it) is found when the
// bytes are read back after the sync: the restore message and status 3,
// never success.
TEST_F(Failures, WriteReportedDoneButLostIsFoundByTheReadBack)
{
    struct Lost {
        const char* injection;
        long offset;
    };
    for (const Lost lost : {
             Lost{"inject=write:retval=1:when=5", 1815},
             Lost{"inject=write:retval=1",        13  }
    }) {
        SCOPED_TRACE(lost.injection);
        const std::string original = synthetic_league(16384);
        write_file(path("L.LGE"), original);
        std::filesystem::remove(path("L.BAK"));

        const RunResult run = run_in(folder_, traced({"-P", path("L.LGE").string(), "-e", "trace=write", "-e",
                                                      lost.injection, krestix_binary(), "L"}));

        EXPECT_EQ(run.exit_status, 3);
        EXPECT_EQ(run.out, backup_texts() + labels(EXPECTED_TABLE.size()) + "\nError writing at address _" +
                               std::to_string(lost.offset) + "_." + restore_texts("L"));
        EXPECT_NE(run.err.find("krestix: L.LGE was reported written, but its byte at offset " +
                               std::to_string(lost.offset) + " reads back as "),
                  std::string::npos)
            << run.err;
        EXPECT_TRUE(read_file(path("L.BAK")) == original) << "the backup is not the league as it was";
    }
}

// A new file that was made but got no stream (the C library's look at its
// descriptor failed) is removed again as any new file that the copy gives up;
// where even that fails, the note names it, so that nothing stays behind
// without a word.
TEST_F(Failures, BackupOnAReadOnlyFileSystemIsNamed)
{
    // A file system that takes no writes refuses the new file: the note names
    // the backup, which the user knows, rather than the new file.
    const std::string original = synthetic_league(16384);
    write_file(path("L.LGE"), original);
    const RunResult run =
        run_in(folder_, traced({"-P", path("L.BAK.new").string(), "-e", "inject=/^(open|openat|openat2)$:error=EROFS",
                                std::string(krestix_binary()), path("L").string()}));
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_EQ(run.out, COPY_FAILED_TEXTS);
    EXPECT_EQ(run.err, "krestix: cannot make " + path("L.BAK").string() + ": Read-only file system\n");
    EXPECT_EQ(read_file(path("L.LGE")), original);
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.LGE"}));
}

TEST_F(Failures, NewFileWithoutAStreamIsRemovedOrNamed)
{
    const std::string original = synthetic_league(16384);
    const std::string new_file = path("L.BAK.new").string();
    const std::string fcntl_calls = "/^fcntl(64)?$";
    for (const bool removal_fails : {false, true}) {
        SCOPED_TRACE(removal_fails ? "the removal fails" : "the removal succeeds");
        write_file(path("L.LGE"), original);
        write_file(path("L.BAK"), OLD_BACKUP);
        std::filesystem::remove(new_file);
        std::vector<std::string> options{"-P", new_file,
                                         "-e", "trace=" + fcntl_calls + "," + call_set("unlink"),
                                         "-e", "inject=" + fcntl_calls + ":error=EIO"};
        if (removal_fails) {
            options.insert(options.end(), {"-e", "inject=" + call_set("unlink") + ":error=EACCES"});
        }
        options.insert(options.end(), {std::string(krestix_binary()), path("L").string()});

        const RunResult run = run_in(folder_, traced(options));

        EXPECT_EQ(run.exit_status, 1) << run.err;
        EXPECT_EQ(run.out, COPY_FAILED_TEXTS);
        const std::string created = "krestix: cannot create " + new_file + ": Input/output error\n";
        const std::string removed = "krestix: cannot remove " + new_file + ": Permission denied\n";
        EXPECT_EQ(run.err, removal_fails ? created + removed : created);
        EXPECT_EQ(read_file(path("L.LGE")), original);
        EXPECT_EQ(read_file(path("L.BAK")), OLD_BACKUP);
        const std::vector<std::string> names = removal_fails ? std::vector<std::string>{"L.BAK", "L.BAK.new", "L.LGE"}
                                                             : std::vector<std::string>{"L.BAK", "L.LGE"};
        EXPECT_EQ(names_in(folder_), names);
    }
}

} // namespace
} // namespace krestix_test
