// Helpers for running the real krestix binary in a fresh folder and for
// building league fixtures.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace krestix_test {

// One logo assignment as the league layout prescribes it, kept apart from the
// program's own table so that a wrong entry there shows up here.
struct ExpectedEntry {
    long offset;
    unsigned char logo;
    const char* label;
};

// How many entries the table holds; EXPECTED_TABLE in support.cpp lists them.
constexpr std::size_t ENTRIES = 29;
extern const std::array<ExpectedEntry, ENTRIES> EXPECTED_TABLE;
// The highest offset written, as a size, and the shortest league that takes
// the whole table: one byte past it. A league of LAST_OFFSET bytes takes all
// entries but the last.
extern const std::size_t LAST_OFFSET;
extern const std::size_t SHORTEST_WHOLE_LEAGUE;

// What a group of cases tests, from the environment that CTest gives it: the
// krestix that the cases start (KRESTIX_BINARY, a launcher under Wine or an
// emulator where there is one), and, for the Windows group, the exe itself
// and Wine. The same test program so runs the Linux, Windows and
// copy-on-write groups.
const char* krestix_binary();
// The variable name's value, or nullptr when it is unset or empty.
const char* setting(const char* name);
// The variable name's value; a case that needs it fails when it is unset.
const char* required_setting(const char* name);
// Whether the cases run krestix.exe under Wine (KRESTIX_WINDOWS_EXE is set).
bool testing_windows();
// The emulator that runs krestix in a build for another machine
// (KRESTIX_EMULATOR), or nullptr.
const char* emulator();

struct RunResult {
    int exit_status = -1; // -1 when the process did not exit normally
    int signal = 0;       // the signal that ended it, or 0
    std::string out;
    std::string err;
};

// Runs command in folder with no standard input and with standard output and
// error captured, and waits for it. A standard_output descriptor of 0 or more
// takes the place of the captured standard output, and the descriptors in
// closed are closed in the child before the command starts.
RunResult run_in(const std::filesystem::path& folder, const std::vector<std::string>& command, int standard_output = -1,
                 const std::vector<int>& closed = {});

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// A league of size bytes that starts with 0x00, 0x0A, 0x0D, 0x1A and 0xFF,
// holds every byte value when it is long enough, and has no table offset that
// already holds its logo.
std::string synthetic_league(std::size_t size);

// original with the logos of the first entries of the table written in place.
std::string with_logos(std::string original, std::size_t entries = EXPECTED_TABLE.size());

// The labels of the first entries, as printed one after the other.
std::string labels(std::size_t entries);

// The texts of a run on standard output when it is not a terminal.
std::string backup_texts(); // the backup line, "done!" and "Copy successful"
std::string restore_texts(const std::string& prefix);
// The error stream after a restore message: the command that restores the
// league prefix from its backup, on a line of its own.
std::string restore_note(const std::string& prefix);

// The command a stopped run gives for putting back what it changed, quoted for
// the platform's shell.
std::string restore_command(const std::string& argument, const std::string& option = "--restore");

// The note of a backup whose new file failed at step for reason, for a league
// of league_bytes beside an old backup: for lack of space, the room it needs.
std::string copy_failure_note(const std::string& step, const std::string& backup, const std::string& reason,
                              std::size_t league_bytes);
// The note that names the files krestix did not make under the names of its
// unfinished copies beside league and its backup, and keeps: names in full,
// then how many more it left unnamed for room.
std::string kept_leftovers_note(const std::string& league, const std::string& backup,
                                const std::vector<std::string>& names, std::size_t unnamed = 0);
std::string success_texts();
std::string usage_texts();
// The usage screen and, after it, one line for each command: --help's answer.
std::string help_texts();
// The note that a run replaced an older backup of other bytes than the league
// as it was, on a line of its own.
std::string replaced_backup_note(const std::string& prefix);
// notes as the error stream has them after a last text that left its line
// open: a line end first.
std::string after_an_open_line(const std::string& notes);

// command run as an unprivileged user when the tests run as root, who would
// otherwise ignore file modes; as it stands otherwise.
std::vector<std::string> unprivileged(std::vector<std::string> command);

// Whether the tests run under fakeroot (FAKEROOTKEY is set), whose root is
// make-believe: a file keeps its owner's read and write whatever mode it is
// given, and a tmux server started there refuses every client.
bool under_fakeroot();

// The command that runs krestix on argument in folder as an unprivileged user,
// from a copy in folder that such a user can reach.
std::vector<std::string> unprivileged_krestix(const std::filesystem::path& folder, const std::string& argument);

// strace with arguments, quiet, following children. Leak checking is off in
// the traced process, since a sanitizer build cannot check leaks under ptrace.
std::vector<std::string> traced(const std::vector<std::string>& arguments);

// strace options for a file system that has neither a rename that never
// replaces nor hard links (exFAT, FAT through FUSE): renameat2 fails with
// EINVAL and link with EPERM, as there. strace injects into traced calls
// alone, so these calls join trace, a comma-separated strace set; with trace
// empty every call is traced.
std::vector<std::string> without_hard_links(const std::string& trace = "");

// One system call of a traced run: its name, and the line that strace printed.
struct TracedCall {
    std::string name;
    std::string line;
};

// Whether a traced call's name is call or one of the calls that a C library
// makes for it on another machine: rename is renameat (or renameat2) and
// unlink is unlinkat where the kernel has no older call, as on aarch64, lseek
// is _llseek (ftruncate ftruncate64, fcntl fcntl64) where a 64-bit position
// is wider than the machine's word, as on i386, and an emulated program's calls are the host's calls that its
// emulator makes.
bool is_call(const std::string& name, const std::string& call);

// The strace system-call set of call and its kin, for -e trace= and -e inject=.
std::string call_set(const std::string& call);

// The system calls in a strace log, in order, without the process ids that
// lead the lines of a trace that follows children.
std::vector<TracedCall> calls_in(const std::string& log);

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// Whether a system call changes a file's bytes.
bool is_write_call(const std::string& call);

// Whether the file system of the regular file file says how a copy past the
// cache (O_DIRECT) must be aligned, so that krestix writes its backup there
// that way where it cannot clone: ext4 and XFS do, btrfs and tmpfs do not.
bool offers_direct_io(const std::filesystem::path& file);

// Whether a line traced with -y touches folder through a descriptor of its
// own (the working folder's AT_FDCWD does not count).
bool touches_the_folder_by_descriptor(const std::string& line, const std::string& folder);

// The folder that a sweep runs krestix in, again and again, with the league
// and its backup in it as L.LGE and L.BAK.
struct SweepFolder {
    std::filesystem::path folder;
    std::string prefix; // the argument that names the league
    std::string league;
    std::string backup;
};

SweepFolder sweep_folder(const std::filesystem::path& folder);

// Makes the sweep's folder afresh, with the league (unless league_bytes is
// nullptr, for a league that is gone) and the backup.
void lay_out(const SweepFolder& sweep, const std::string* league_bytes, const std::string& backup_bytes);

// The length bytes of the file at path from offset on.
std::string bytes_at(const std::filesystem::path& path, long long offset, std::size_t length);

// Whether every byte of the file at path from begin to end reads as zero,
// read only where the file holds data (SEEK_DATA, SEEK_HOLE), since a hole
// reads as zeros: a sparse file of gibibytes takes a moment.
bool holds_only_zeros(const std::filesystem::path& path, long long begin, long long end);

// Names a parameterised case after its parameter's name field.
template <typename Parameter> std::string name_of(const ::testing::TestParamInfo<Parameter>& case_info)
{
    return case_info.param.name;
}

// A fresh temporary folder for each test, removed afterwards.
class KrestixTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    RunResult krestix(const std::vector<std::string>& arguments) const;
    std::filesystem::path path(const std::string& name) const
    {
        return folder_ / name;
    }
    std::filesystem::path folder_;
};

} // namespace krestix_test
