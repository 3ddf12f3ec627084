/*
 * Runs programs as child processes with captured output, builds the league bytes and texts a run
 * is compared with, and composes strace command lines and reads their logs. A case goes through
 * the fixture: SetUp makes a folder, krestix() hands the binary's command line to run_in, and
 * TearDown removes the folder. The environment is shared state: the settings choose the binary,
 * the Windows wording and the emulator, and TMPDIR places captures and folders.
 * CopyOnWriteFileSystem moves TMPDIR to its mount, which takes effect because temporary_folder
 * reads the variable at each call. EXPECTED_TABLE gives both the patched bytes and the labels.
 */
#include "support.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace krestix_test {

// A variable set to the empty string counts as not set, so callers need to test for nullptr alone.
const char* setting(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// Throws where setting gives nullptr, so the result can go straight into a std::string or a path.
const char* required_setting(const char* name)
{
    const char* value = setting(name);
    if (value == nullptr) {
        throw std::runtime_error(std::string(name) + " is not set: run the cases through CTest, which sets it");
    }
    return value;
}

const char* krestix_binary()
{
    return required_setting("KRESTIX_BINARY");
}

bool testing_windows()
{
    return setting("KRESTIX_WINDOWS_EXE") != nullptr;
}

const char* emulator()
{
    return setting("KRESTIX_EMULATOR");
}

// A constant, so that the figures below are constants too, ready before any
// test file's own constants are made. dosbox_test.py reads its rows as well.
constexpr std::array<ExpectedEntry, ENTRIES> EXPECTED_TABLE = std::to_array<ExpectedEntry>({
    {13,    1,   "NFL Logo       "},
    {315,   236, "Bills          "},
    {815,   84,  "Colts          "},
    {1315,  188, "Dolphins       "},
    {1815,  44,  "Patriots       "},
    {2315,  148, "Jets           "},
    {2856,  252, "Bengals        "},
    {3356,  100, "Browns         "},
    {3856,  196, "Oilers         "},
    {4356,  60,  "Steelers       "},
    {4898,  148, "Broncos        "},
    {5398,  12,  "Chiefs         "},
    {5898,  124, "Raiders        "},
    {6398,  212, "Chargers       "},
    {6898,  76,  "Seahawks       "},
    {7480,  164, "Cowboys        "},
    {7980,  4,   "Giants         "},
    {8480,  108, "Eagles         "},
    {8980,  244, "Cardinals      "},
    {9480,  92,  "Redskins       "},
    {10022, 172, "Bears          "},
    {10522, 52,  "Lions          "},
    {11022, 156, "Packers        "},
    {11522, 228, "Vikings        "},
    {12022, 68,  "Buccaneers     "},
    {12563, 220, "Rams           "},
    {13063, 52,  "Falcons        "},
    {13563, 140, "Saints         "},
    {14063, 28,  "49ers          "},
});

// The last row's offset, 14063, is the highest one only while the table stays in ascending order.
constexpr std::size_t LAST_OFFSET = static_cast<std::size_t>(EXPECTED_TABLE.back().offset);
// Offsets count from 0, so a league that holds byte 14063 is at least 14064 bytes long.
constexpr std::size_t SHORTEST_WHOLE_LEAGUE = LAST_OFFSET + 1;

namespace {

// The folder for temporary files: TMPDIR, or /tmp when it is not set.
std::string temporary_folder()
{
    const char* base = std::getenv("TMPDIR");
    return base != nullptr ? base : "/tmp";
}

// Makes a file for one captured stream and returns its descriptor.
int capture_file(std::string& name)
{
    // mkstemp writes the six letters it chose over the X's in place, so name afterwards holds the
    // real file name, which take_capture needs.
    name = temporary_folder() + "/krestix-capture-XXXXXX";
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) {
        throw std::runtime_error(std::string("mkstemp: ") + std::strerror(errno));
    }
    return descriptor;
}

// Reads through a new stream opened by name, because the descriptor's offset, shared with the
// child, stands where the child stopped writing. The file is deleted, so a capture can be taken
// once.
std::string take_capture(const std::string& name, int descriptor)
{
    close(descriptor);
    std::string bytes = read_file(name);
    unlink(name.c_str());
    return bytes;
}

} // namespace

// Captures go to files, not pipes: a child with much output cannot fill a pipe and block while
// this process sits in waitpid. With a standard_output of 0 or more the child writes there instead
// and result.out comes back empty. The command needs at least one word, the program.
RunResult run_in(const std::filesystem::path& folder, const std::vector<std::string>& command, int standard_output,
                 const std::vector<int>& closed)
{
    std::string out_name;
    std::string err_name;
    const int out = capture_file(out_name);
    const int err = capture_file(err_name);
    // The pointers borrow from command's strings, which outlive the exec. The cast only meets
    // execvp's parameter type, and the closing nullptr marks the end of the list.
    std::vector<char*> argv;
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        // Standard input ends at once, so a program that reads it cannot wait for a terminal.
        const int input = open("/dev/null", O_RDONLY);
        if (input < 0 || dup2(input, 0) < 0 || dup2(standard_output >= 0 ? standard_output : out, 1) < 0 ||
            dup2(err, 2) < 0 || chdir(folder.c_str()) != 0) {
            // _exit, unlike exit, runs none of the parent's exit handlers and flushes none of its
            // buffered output a second time from the child. Status 126 means the child could not
            // be prepared, 127 below that the program could not be started.
            _exit(126);
        }
        // Done after the redirections, so that the list may name 0, 1 or 2: {1} starts the program
        // with no standard output at all.
        for (const int descriptor : closed) {
            close(descriptor);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    RunResult result;
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        throw std::runtime_error("cannot run " + command.front());
    }
    // Either the exit status or the signal is filled in; the other keeps the value RunResult
    // starts with.
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    // Read only after the wait, when the child has written its last byte.
    result.out = take_capture(out_name, out);
    result.err = take_capture(err_name, err);
    return result;
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path.string());
    }
    // An empty file gives an empty string: inserting no characters marks only the string stream as
    // failed, and that is not checked.
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open or write leaves the stream failed and flush does not clear that, so this one
    // test covers all three steps.
    if (!file.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string synthetic_league(std::size_t size)
{
    // The bytes that a text-mode stream would translate or stop at come first,
    // so that even the shortest league holds them.
    const std::string special("\x00\x0a\x0d\x1a\xff", 5);
    // From index 5 on the byte is index * 3 modulo 256: index 5 holds 15, index 100 holds 300 -
    // 256 = 44. As 3 and 256 share no factor, the pattern repeats only after 256 bytes, so a
    // shifted or swapped block shows up unless it moved by a multiple of that.
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        bytes[index] = index < special.size() ? special[index] : static_cast<char>((index * 3) % 256);
    }
    return bytes;
}

// Works on its own copy, so the caller keeps the unpatched bytes. Fewer entries than the table has
// give a league patched part of the way; entries must not exceed the table. With two entries, byte
// 13 becomes 1 and byte 315 becomes 236. A league too short for an offset makes at() throw.
std::string with_logos(std::string original, std::size_t entries)
{
    for (std::size_t entry = 0; entry < entries; ++entry) {
        original.at(static_cast<std::size_t>(EXPECTED_TABLE[entry].offset)) =
            static_cast<char>(EXPECTED_TABLE[entry].logo);
    }
    return original;
}

// The labels are padded to equal width in the table, so they are joined with nothing between them.
std::string labels(std::size_t entries)
{
    std::string shown;
    for (std::size_t entry = 0; entry < entries; ++entry) {
        shown += EXPECTED_TABLE[entry].label;
    }
    return shown;
}

std::string backup_texts()
{
    return "\nMaking backup of .LGE file......done!\nCopy successful";
}

std::string restore_texts(const std::string& prefix)
{
    return "\nPlease restore the corrupted league: \n" + prefix + ".LGE to " + prefix + ".BAK";
}

// Offers two ways back: restore_command undoes the changed bytes, the copy command replaces the
// whole league by its backup. Both quote the names, so a path with spaces stays one argument.
std::string restore_note(const std::string& prefix)
{
    const std::string command = testing_windows() ? "copy /Y \"" + prefix + ".BAK\" \"" + prefix + ".LGE\""
                                                  : "cp '" + prefix + ".BAK' '" + prefix + ".LGE'";
    return "\nkrestix: to put back the bytes this run changed, run: " + restore_command(prefix) +
           "\nkrestix: to restore the league from its backup, run: " + command + "\n";
}

std::string restore_command(const std::string& argument, const std::string& option)
{
    return testing_windows() ? "krestix.exe " + option + " \"" + argument + "\""
                             : "krestix " + option + " '" + argument + "'";
}

std::string copy_failure_note(const std::string& step, const std::string& backup, const std::string& reason,
                              std::size_t league_bytes)
{
    // The reason is matched as text, so it has to be the C library's English message. In this case
    // step is not used, and the note names the backup itself, not its .new file.
    if (reason == "No space left on device") {
        return "krestix: cannot write " + backup + ": " + reason + "; the copy needs " + std::to_string(league_bytes) +
               " bytes free beside it; deleting or moving the old " + backup + " makes room\n";
    }
    return "krestix: cannot " + step + " " + backup + ".new: " + reason + "\n";
}

std::string kept_leftovers_note(const std::string& league, const std::string& backup,
                                const std::vector<std::string>& names, std::size_t unnamed)
{
    std::string note =
        "krestix: kept, as krestix did not make them (none holds the start of " + league + " or of " + backup + "): ";
    // Names "a" and "b" with unnamed 3 give "a, b and 3 more"; with unnamed 0 the list ends after
    // the last name.
    for (std::size_t index = 0; index < names.size(); ++index) {
        note += (index == 0 ? "" : ", ") + names[index];
    }
    if (unnamed != 0) {
        note += " and " + std::to_string(unnamed) + " more";
    }
    return note + "\n";
}

// The parts stand in the order of a successful run's output, and no newline follows the last one.
// The signal sweep compares the whole of standard output with this.
std::string success_texts()
{
    return backup_texts() + labels(EXPECTED_TABLE.size()) + "\nLogo operation Complete!";
}

std::string usage_texts()
{
    return "\n                          KRESTIX 1.0\n\n"
           "\n                 Writes a fixed set of logo numbers into a league file."
           "\n\n\n\nProgram Syntax is as followed:"
           "\n\nkrestix <leaguename>"
           "\n\nWhere <leaguename> is the path and prefix of your league."
           "\n\nIE: krestix \\LEAGUES\\GLIX\\GLIXLGE\n\n";
}

// fakeroot sets this variable for the programs it runs. geteuid gives 0 there without root's real
// powers, so the user id alone cannot tell the two apart.
bool under_fakeroot()
{
    return std::getenv("FAKEROOTKEY") != nullptr;
}

std::string help_texts()
{
    return usage_texts() + "krestix --check <leaguename>          shows the logo bytes and the backup\n"
                           "krestix --restore <leaguename>        puts the league back from its backup\n"
                           "krestix --restore-logos <leaguename>  puts back the logo bytes, keeps the rest\n"
                           "krestix --version                     shows the version\n"
                           "krestix --help                        shows this screen (-h too)\n";
}

// For notes printed after a text that ends without a newline, as success_texts does: the break
// puts them on a line of their own.
std::string after_an_open_line(const std::string& notes)
{
    std::string text = "\n";
    text.append(notes);
    return text;
}

std::string replaced_backup_note(const std::string& prefix)
{
    return "krestix: the older " + prefix + ".BAK was not " + prefix +
           ".LGE as it was before its logo numbers were written; it is replaced by " + prefix + ".LGE as it is now\n";
}

// Root passes over permission bits, so a case about refused access needs another user. The ids are
// numbers, which need no account entry, and "--" keeps setpriv from reading the command's own
// options. Without root the command comes back as it was.
std::vector<std::string> unprivileged(std::vector<std::string> command)
{
    if (geteuid() == 0) {
        command.insert(command.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    }
    return command;
}

namespace {

// A Wine prefix of the unprivileged user's own, made on first use, since Wine
// runs only in a prefix that its user owns.
std::string unprivileged_wine_prefix()
{
    // The name is fixed, so later runs find and reuse the prefix; system.reg is the sign that it
    // has been set up.
    const std::string prefix = temporary_folder() + "/krestix-wine-prefix-65534";
    if (!std::filesystem::exists(prefix + "/system.reg")) {
        std::filesystem::create_directories(prefix);
        // Handed over before wineboot, which already runs as that user and has to write here.
        if (chown(prefix.c_str(), 65534, 65534) != 0) {
            throw std::runtime_error("cannot hand " + prefix + " to the unprivileged user");
        }
        const char* wine = required_setting("KRESTIX_WINE");
        const std::string wineserver = std::filesystem::path(wine).parent_path() / "wineserver";
        for (const std::vector<std::string>& step : {
                 std::vector<std::string>{wine, "wineboot", "--init"},
                 {wineserver,    "-w"    }
        }) {
            // HOME is set too, as the inherited one would be root's, where this user may not
            // write. The second step, wineserver -w, waits until the prefix's server has ended, so
            // its registry files are written before the prefix is used.
            std::vector<std::string> command{"env", "HOME=" + prefix, "WINEPREFIX=" + prefix, "WINEDEBUG=-all"};
            command.insert(command.end(), step.begin(), step.end());
            run_in(prefix, unprivileged(command));
        }
    }
    return prefix;
}

} // namespace

// Gives a command line that runs a copy of the program from the folder, which spares the other
// user access to the build tree. The folder must be open to that user, and one from mkdtemp is
// mode 0700. copy_file throws if the copy is already there, so call this once per folder.
std::vector<std::string> unprivileged_krestix(const std::filesystem::path& folder, const std::string& argument)
{
    if (!testing_windows()) {
        const std::filesystem::path copy = folder / "krestix";
        std::filesystem::copy_file(krestix_binary(), copy);
        return unprivileged({copy.string(), argument});
    }
    const std::filesystem::path copy = folder / "krestix.exe";
    std::filesystem::copy_file(required_setting("KRESTIX_WINDOWS_EXE"), copy);
    // Without root the usual command already runs as an ordinary user and needs no Wine prefix of
    // its own.
    if (geteuid() != 0) {
        return {krestix_binary(), argument};
    }
    const std::string prefix = unprivileged_wine_prefix();
    return unprivileged({"env", "HOME=" + prefix, "WINEPREFIX=" + prefix, "WINEDEBUG=-all",
                         required_setting("KRESTIX_WINE"), copy.string(), argument});
}

// The caller's arguments come last, so a second -o takes the place of /dev/null, as the sweep does
// to get its listing. Until then /dev/null keeps the trace out of the captured standard error.
// Leak detection is off because it cannot work in a traced process; -E sets that for the program
// alone. strace ends as its program does, so run_in reports the program's own status or signal.
std::vector<std::string> traced(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{"strace", "-f", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// Acts out a file system without hard links and without renameat2's flags.
std::vector<std::string> without_hard_links(const std::string& trace)
{
    std::vector<std::string> options{"-e", "inject=renameat2:error=EINVAL", "-e", "inject=link,linkat:error=EPERM"};
    if (!trace.empty()) {
        // A caller's narrower trace set is widened by the calls to be refused, so that the
        // refusals stay in force.
        options.insert(options.begin(), {"-e", "trace=" + trace + ",renameat2,link,linkat"});
    }
    return options;
}

namespace {

// Each call with the calls that stand for it on some machine.
constexpr std::array<std::array<std::string_view, 3>, 5> CALL_FAMILIES{
    {
     {"rename", "renameat", "renameat2"},
     {"unlink", "unlinkat", ""},
     {"lseek", "_llseek", ""},
     {"ftruncate", "ftruncate64", ""},
     {"fcntl", "fcntl64", ""},
     }
};

} // namespace

// A family is found by its first name only: is_call("renameat2", "rename") is true,
// is_call("rename", "renameat2") is false. The test for an empty name keeps it from matching the
// "" that fills up short rows.
bool is_call(const std::string& name, const std::string& call)
{
    for (const auto& family : CALL_FAMILIES) {
        if (family[0] == call) {
            return !name.empty() && std::find(family.begin(), family.end(), name) != family.end();
        }
    }
    return name == call;
}

// Gives a pattern for strace's call sets: "unlink" becomes "/^(unlink|unlinkat)$", the last "|"
// being overwritten by ")". The anchors keep out longer names that merely contain one of these. A
// call with no family is returned as it is.
std::string call_set(const std::string& call)
{
    for (const auto& family : CALL_FAMILIES) {
        if (family[0] == call) {
            std::string set = "/^(";
            for (const std::string_view member : family) {
                if (!member.empty()) {
                    set.append(member).append("|");
                }
            }
            set.back() = ')';
            return set.append("$");
        }
    }
    return call;
}

// Keeps the calls in log order, so counting a name up to some entry gives the number that the
// sweep passes to strace as when=.
std::vector<TracedCall> calls_in(const std::string& log)
{
    std::vector<TracedCall> calls;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) {
            end = log.size();
        }
        std::string line = log.substr(start, end - start);
        start = end + 1;
        // Cuts the process id that -f puts in front: "1234  close(1) = 0" becomes "close(1) = 0"
        // and its name "close". A line of digits and blanks alone is erased whole, which the empty
        // test below catches before line[0] is read.
        line.erase(0, line.find_first_not_of("0123456789 "));
        const std::size_t parenthesis = line.find('(');
        // Lines with "+++" or "---" report exits and signals, not calls.
        if (line.empty() || line[0] == '+' || line[0] == '-' || parenthesis == std::string::npos) {
            continue;
        }
        calls.push_back({line.substr(0, parenthesis), line});
    }
    return calls;
}

std::vector<std::string> names_in(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        names.push_back(item.path().filename().string());
    }
    // A directory is listed in no set order, so the names are sorted to be compared with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

bool is_write_call(const std::string& call)
{
    return call == "write" || call == "pwrite64" || call == "writev" || call == "pwritev" || call == "pwritev2";
}

bool offers_direct_io(const std::filesystem::path& file)
{
    struct statx facts {};
    // The mask tells whether the kernel filled in the alignment at all; a zero alignment then
    // means that this file takes no direct I/O.
    return statx(AT_FDCWD, file.c_str(), 0, STATX_DIOALIGN, &facts) == 0 && (facts.stx_mask & STATX_DIOALIGN) != 0 &&
           facts.stx_dio_offset_align != 0;
}

// Expects a trace that shows paths beside descriptors, as in fsync(4</tmp/x>). The digit before
// "<" tells a real descriptor from AT_FDCWD</tmp/x>, and the closing ">" leaves out files inside
// the folder. The search goes on past a mismatch, since one line can name the folder twice.
bool touches_the_folder_by_descriptor(const std::string& line, const std::string& folder)
{
    const std::string annotation = '<' + folder + '>';
    for (std::size_t at = line.find(annotation); at != std::string::npos; at = line.find(annotation, at + 1)) {
        if (at > 0 && line[at - 1] >= '0' && line[at - 1] <= '9') {
            return true;
        }
    }
    return false;
}

// Only works out the names; lay_out makes the folder and its files.
SweepFolder sweep_folder(const std::filesystem::path& folder)
{
    const std::string prefix = (folder / "L").string();
    return {folder, prefix, prefix + ".LGE", prefix + ".BAK"};
}

// Starts from an empty folder, so nothing left by an earlier run of a sweep can count for the
// next. A null league_bytes leaves the league out, while an empty string makes an empty one. The
// parent folder must exist.
void lay_out(const SweepFolder& sweep, const std::string* league_bytes, const std::string& backup_bytes)
{
    std::filesystem::remove_all(sweep.folder);
    std::filesystem::create_directory(sweep.folder);
    if (league_bytes != nullptr) {
        write_file(sweep.league, *league_bytes);
    }
    write_file(sweep.backup, backup_bytes);
}

std::string bytes_at(const std::filesystem::path& path, long long offset, std::size_t length)
{
    std::ifstream file(path, std::ios::binary);
    file.seekg(offset);
    std::string bytes(length, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(length));
    // Cut to what was read: 4 bytes asked for at offset 8 of a 10-byte file give 2. A missing file
    // or an offset past the end gives an empty string, not an exception.
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

// Checks the bytes from begin up to, not including, end. Holes read as zeros and are skipped, so a
// huge sparse file costs only the reading of its data. With data from 1 MiB to 2.5 MiB, blocks of
// 1 MiB and 0.5 MiB are read and the rest is passed over.
bool holds_only_zeros(const std::filesystem::path& path, long long begin, long long end)
{
    const int descriptor = open(path.c_str(), O_RDONLY);
    if (descriptor < 0) {
        throw std::runtime_error("cannot open " + path.string() + ": " + std::strerror(errno));
    }
    std::vector<char> block(1 << 20);
    const std::vector<char> no_bytes(block.size(), 0);
    bool zeros = true;
    off_t at = static_cast<off_t>(begin);
    while (zeros && at < end) {
        const off_t data = lseek(descriptor, at, SEEK_DATA);
        if (data < 0 || data >= end) {
            break; // a hole to the end, or to the end of the file
        }
        // Data that runs to the end of the file has its hole at the file's size, so the reads
        // below stay inside both the file and the range.
        const off_t hole = std::min<off_t>(lseek(descriptor, data, SEEK_HOLE), static_cast<off_t>(end));
        for (at = data; zeros && at < hole;) {
            const std::size_t wanted =
                static_cast<std::size_t>(std::min<off_t>(hole - at, static_cast<off_t>(block.size())));
            const ssize_t got = pread(descriptor, block.data(), wanted, at);
            // Zero bytes count as a failure as well: at would not advance, and the loop would not
            // end.
            if (got <= 0) {
                close(descriptor);
                throw std::runtime_error("cannot read " + path.string());
            }
            zeros = std::memcmp(block.data(), no_bytes.data(), static_cast<std::size_t>(got)) == 0;
            // Moves on by what was really read, so a short read is simply continued.
            at += got;
        }
    }
    if (close(descriptor) != 0) {
        throw std::runtime_error("cannot close " + path.string() + ": " + std::strerror(errno));
    }
    return zeros;
}

namespace {

// Makes the image, mounts it, and points TMPDIR at it for every test; takes
// it all away again at the end. The namespace is this process's own, so the
// mount goes with the process even when it does not reach its end.
class CopyOnWriteFileSystem : public ::testing::Environment {
  public:
    void SetUp() override
    {
        ASSERT_EQ(unshare(CLONE_NEWNS), 0) << "a mount namespace of its own: " << std::strerror(errno);
        // A new namespace can still pass its mounts on to the one it was copied from. Making every
        // mount private stops that, so it has to come before the image is mounted.
        ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0)
            << "mounts kept to the namespace: " << std::strerror(errno);
        const char* base = std::getenv("TMPDIR");
        previous_tmpdir_ = base != nullptr ? base : "";
        std::string name = (base != nullptr ? std::string(base) : std::string("/tmp")) + "/krestix-cow-XXXXXX";
        ASSERT_NE(mkdtemp(name.data()), nullptr) << std::strerror(errno);
        folder_ = name;
        // The image program is a child and inherits the namespace, so its mount is visible here,
        // at "mounted" inside the folder.
        const RunResult made = run_in(folder_, {required_setting("KRESTIX_COW_IMAGE"),
                                                required_setting("KRESTIX_COW_FILE_SYSTEM"), folder_.string()});
        ASSERT_EQ(made.exit_status, 0) << made.err;
        // Set only after the program succeeded, so that TearDown does not unmount what was not
        // mounted when an assertion ends SetUp early.
        mounted_ = true;
        ASSERT_EQ(setenv("TMPDIR", (folder_ / "mounted").c_str(), 1), 0);
    }

    void TearDown() override
    {
        if (previous_tmpdir_.empty()) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", previous_tmpdir_.c_str(), 1);
        }
        // Unmounting comes before the removal, which would otherwise go through the mounted files
        // and fail on the mount point.
        if (mounted_) {
            EXPECT_EQ(umount((folder_ / "mounted").c_str()), 0) << std::strerror(errno);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

  private:
    std::filesystem::path folder_;
    // Empty stands for a TMPDIR that was not set, and TearDown then unsets it again.
    std::string previous_tmpdir_;
    bool mounted_ = false;
};

// The xfs and btrfs groups run their cases there, and the fat and exfat
// groups, whose image tests/fuse_image makes, theirs.
[[maybe_unused]] ::testing::Environment* const COPY_ON_WRITE_FILE_SYSTEM =
    setting("KRESTIX_COW_FILE_SYSTEM") != nullptr ? ::testing::AddGlobalTestEnvironment(new CopyOnWriteFileSystem)
                                                  : nullptr;

} // namespace

// Each case gets a folder of its own, so cases running side by side do not meet. TMPDIR is read
// here, after the environment above has changed it.
void KrestixTest::SetUp()
{
    std::string name = temporary_folder() + "/krestix-test-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    }
    folder_ = name;
}

void KrestixTest::TearDown()
{
    std::error_code ignored;
    // A case may have taken away rights on its folder; without them the owner could not list or
    // empty it. Errors are dropped so that clean-up does not throw.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(folder_, ignored);
}

// The case's folder is the working directory, so relative league names are looked up there.
RunResult KrestixTest::krestix(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> command{krestix_binary()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_in(folder_, command);
}

} // namespace krestix_test
