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
#include <sys/wait.h>
#include <unistd.h>

namespace krestix_test {

const std::array<ExpectedEntry, 29> EXPECTED_TABLE = std::to_array<ExpectedEntry>({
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
    name = temporary_folder() + "/krestix-capture-XXXXXX";
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) {
        throw std::runtime_error(std::string("mkstemp: ") + std::strerror(errno));
    }
    return descriptor;
}

std::string take_capture(const std::string& name, int descriptor)
{
    close(descriptor);
    std::string bytes = read_file(name);
    unlink(name.c_str());
    return bytes;
}

} // namespace

RunResult run_in(const std::filesystem::path& folder, const std::vector<std::string>& command, int standard_output,
                 const std::vector<int>& closed)
{
    std::string out_name;
    std::string err_name;
    const int out = capture_file(out_name);
    const int err = capture_file(err_name);
    std::vector<char*> argv;
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        const int input = open("/dev/null", O_RDONLY);
        if (input < 0 || dup2(input, 0) < 0 || dup2(standard_output >= 0 ? standard_output : out, 1) < 0 ||
            dup2(err, 2) < 0 || chdir(folder.c_str()) != 0) {
            _exit(126);
        }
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
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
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
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string synthetic_league(std::size_t size)
{
    // The bytes that a text-mode stream would translate or stop at come first,
    // so that even the shortest league holds them.
    const std::string special("\x00\x0a\x0d\x1a\xff", 5);
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        bytes[index] = index < special.size() ? special[index] : static_cast<char>((index * 3) % 256);
    }
    return bytes;
}

std::string with_logos(std::string original, std::size_t entries)
{
    for (std::size_t entry = 0; entry < entries; ++entry) {
        original.at(static_cast<std::size_t>(EXPECTED_TABLE[entry].offset)) =
            static_cast<char>(EXPECTED_TABLE[entry].logo);
    }
    return original;
}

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

std::string restore_note(const std::string& prefix)
{
#ifdef KRESTIX_WINDOWS_EXE
    const std::string command = "copy /Y \"" + prefix + ".BAK\" \"" + prefix + ".LGE\"";
#else
    const std::string command = "cp '" + prefix + ".BAK' '" + prefix + ".LGE'";
#endif
    return "\nkrestix: to put back the bytes this run changed, run: " + restore_command(prefix) +
           "\nkrestix: to restore the league from its backup, run: " + command + "\n";
}

std::string restore_command(const std::string& argument)
{
#ifdef KRESTIX_WINDOWS_EXE
    return "krestix.exe --restore \"" + argument + "\"";
#else
    return "krestix --restore '" + argument + "'";
#endif
}

std::string copy_failure_note(const std::string& step, const std::string& backup, const std::string& reason,
                              std::size_t league_bytes)
{
    if (reason == "No space left on device") {
        return "krestix: cannot write " + backup + ": " + reason + "; the copy needs " + std::to_string(league_bytes) +
               " bytes free beside it; deleting or moving the old " + backup + " makes room\n";
    }
    return "krestix: cannot " + step + " " + backup + ".new: " + reason + "\n";
}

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

std::vector<std::string> unprivileged(std::vector<std::string> command)
{
    if (geteuid() == 0) {
        command.insert(command.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    }
    return command;
}

#ifdef KRESTIX_WINDOWS_EXE
namespace {

// A Wine prefix of the unprivileged user's own, made on first use, since Wine
// runs only in a prefix that its user owns.
std::string unprivileged_wine_prefix()
{
    const std::string prefix = temporary_folder() + "/krestix-wine-prefix-65534";
    if (!std::filesystem::exists(prefix + "/system.reg")) {
        std::filesystem::create_directories(prefix);
        if (chown(prefix.c_str(), 65534, 65534) != 0) {
            throw std::runtime_error("cannot hand " + prefix + " to the unprivileged user");
        }
        const std::string wineserver = std::filesystem::path(KRESTIX_WINE).parent_path() / "wineserver";
        for (const std::vector<std::string>& step : {
                 std::vector<std::string>{KRESTIX_WINE, "wineboot", "--init"},
                 {wineserver,            "-w"            }
        }) {
            std::vector<std::string> command{"env", "HOME=" + prefix, "WINEPREFIX=" + prefix, "WINEDEBUG=-all"};
            command.insert(command.end(), step.begin(), step.end());
            run_in(prefix, unprivileged(command));
        }
    }
    return prefix;
}

} // namespace
#endif

std::vector<std::string> unprivileged_krestix(const std::filesystem::path& folder, const std::string& argument)
{
#ifdef KRESTIX_WINDOWS_EXE
    const std::filesystem::path copy = folder / "krestix.exe";
    std::filesystem::copy_file(KRESTIX_WINDOWS_EXE, copy);
    if (geteuid() != 0) {
        return {KRESTIX_BINARY, argument};
    }
    const std::string prefix = unprivileged_wine_prefix();
    return unprivileged(
        {"env", "HOME=" + prefix, "WINEPREFIX=" + prefix, "WINEDEBUG=-all", KRESTIX_WINE, copy.string(), argument});
#else
    const std::filesystem::path copy = folder / "krestix";
    std::filesystem::copy_file(KRESTIX_BINARY, copy);
    return unprivileged({copy.string(), argument});
#endif
}

std::vector<std::string> traced(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{"strace", "-f", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

namespace {

// Each call with the calls that stand for it on some machine.
constexpr std::array<std::array<std::string_view, 3>, 2> CALL_FAMILIES{{
    {"rename", "renameat", "renameat2"},
    {"unlink", "unlinkat", ""},
}};

} // namespace

bool is_call(const std::string& name, const std::string& call)
{
    for (const auto& family : CALL_FAMILIES) {
        if (family[0] == call) {
            return !name.empty() && std::find(family.begin(), family.end(), name) != family.end();
        }
    }
    return name == call;
}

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
        line.erase(0, line.find_first_not_of("0123456789 "));
        const std::size_t parenthesis = line.find('(');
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
    std::sort(names.begin(), names.end());
    return names;
}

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
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(folder_, ignored);
}

RunResult KrestixTest::krestix(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> command{KRESTIX_BINARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_in(folder_, command);
}

} // namespace krestix_test
