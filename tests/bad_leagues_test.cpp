// Names that lead to no league file: a FIFO, a device, a socket or a folder
// is refused at once, before anything is copied, with the folder left as it
// was; and a league past 2 GiB, whose positions need more than 32 bits, is
// backed up and patched like any other.
#include <chrono>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "support.h"

namespace krestix_test {
namespace {

using BadLeagues = KrestixTest;

const std::string COPY_FAILED_TEXTS = "\nMaking backup of .LGE file......Copy failed\n";
const std::string OLD_BACKUP(100, 'o');

// Puts something other than a regular file at name in folder.
struct NotALeague {
    const char* name;
    void (*make)(const std::filesystem::path& at);
};

void PrintTo(const NotALeague& league, std::ostream* stream)
{
    *stream << league.name;
}

class NotALeagueFile : public KrestixTest, public ::testing::WithParamInterface<NotALeague> {};

TEST_P(NotALeagueFile, IsRefusedAtOnceAndNothingIsMadeOrReplaced)
{
    GetParam().make(path("L.LGE"));
    write_file(path("L.BAK"), OLD_BACKUP);
    const std::vector<std::string> names_before = names_in(folder_);

    const auto start = std::chrono::steady_clock::now();
    const RunResult run = run_in(folder_, {"timeout", "-s", "KILL", "10", KRESTIX_BINARY, "L"});
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, COPY_FAILED_TEXTS);
    EXPECT_EQ(run.err, "krestix: L.LGE is not a regular file\n");
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(names_in(folder_), names_before);
    EXPECT_EQ(read_file(path("L.BAK")), OLD_BACKUP);
}

#ifdef KRESTIX_WINDOWS_EXE
const auto NOT_LEAGUES = ::testing::Values(
    NotALeague{"folder", [](const std::filesystem::path& at) { std::filesystem::create_directory(at); }});
#else
const auto NOT_LEAGUES = ::testing::Values(
    NotALeague{"folder", [](const std::filesystem::path& at) { std::filesystem::create_directory(at); }},
    NotALeague{"fifo", [](const std::filesystem::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }},
    NotALeague{"link_to_dev_zero",
               [](const std::filesystem::path& at) { std::filesystem::create_symlink("/dev/zero", at); }},
    NotALeague{"link_to_dev_null",
               [](const std::filesystem::path& at) { std::filesystem::create_symlink("/dev/null", at); }},
    NotALeague{"socket", [](const std::filesystem::path& at) {
                   // The socket stays bound for the test: its descriptor is
                   // left open, which is what a listening server does.
                   const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
                   ASSERT_GE(listener, 0);
                   sockaddr_un address{};
                   address.sun_family = AF_UNIX;
                   ASSERT_LT(at.string().size(), sizeof address.sun_path);
                   std::snprintf(address.sun_path, sizeof address.sun_path, "%s", at.c_str());
                   ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
               }});
#endif

INSTANTIATE_TEST_SUITE_P(AtTheLeaguesName, NotALeagueFile, NOT_LEAGUES, name_of<NotALeague>);

#ifdef KRESTIX_WINDOWS_EXE
// A device name, with any extension, opens a device on Windows.
TEST_F(BadLeagues, DeviceNamesAreRefusedOnWindows)
{
    for (const std::string device : {"NUL", "CON", "COM1"}) {
        const RunResult run = run_in(folder_, {"timeout", "-s", "KILL", "20", KRESTIX_BINARY, device});

        EXPECT_EQ(run.exit_status, 1) << device;
        EXPECT_EQ(run.out, COPY_FAILED_TEXTS) << device;
        EXPECT_EQ(run.err.find("krestix: " + device + ".LGE "), 0u) << run.err;
        EXPECT_TRUE(names_in(folder_).empty()) << device;
    }
}
#endif

// Where the last 100 bytes of the large league start: 2.5 GiB, past what a
// signed 32-bit position reaches and then some.
constexpr unsigned long long LARGE_LEAGUE_TAIL = 5ULL << 29;

// Writes a sparse league of 2.5 GiB and 100 bytes at path: a synthetic league
// in its first 16 KiB, a hole, and 100 bytes of its own at the end.
void write_sparse_league(const std::filesystem::path& at)
{
    write_file(at, synthetic_league(16384));
    std::filesystem::resize_file(at, LARGE_LEAGUE_TAIL + 100);
    const int descriptor = open(at.c_str(), O_WRONLY);
    ASSERT_GE(descriptor, 0);
    const std::string tail(100, '\x5a');
    ASSERT_EQ(pwrite(descriptor, tail.data(), tail.size(), static_cast<off_t>(LARGE_LEAGUE_TAIL)), 100);
    ASSERT_EQ(close(descriptor), 0);
}

// The bytes at which two files differ, as cmp lists them, one per line.
std::string differences(const std::filesystem::path& folder, const std::string& first, const std::string& second)
{
    return run_in(folder, {"sh", "-c", "cmp -l \"$0\" \"$1\" | awk '{print $1 - 1}'", first, second}).out;
}

TEST_F(BadLeagues, LeaguePastTwoGibibytesIsBackedUpAndPatchedExactly)
{
    write_sparse_league(path("L.LGE"));
    write_sparse_league(path("as_it_was"));

    const RunResult run = run_in(folder_, {KRESTIX_BINARY, "L"});

    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, success_texts());
    EXPECT_EQ(std::filesystem::file_size(path("L.LGE")), LARGE_LEAGUE_TAIL + 100);
    EXPECT_EQ(differences(folder_, "L.BAK", "as_it_was"), "");
    std::string offsets;
    for (const ExpectedEntry& entry : EXPECTED_TABLE) {
        offsets += std::to_string(entry.offset) + "\n";
    }
    EXPECT_EQ(differences(folder_, "L.LGE", "as_it_was"), offsets);
}

} // namespace
} // namespace krestix_test
