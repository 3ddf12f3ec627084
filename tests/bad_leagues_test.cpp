// Names that lead to no league file: a FIFO, a device, a socket or a folder
// is refused at once, before anything is copied, with the folder left as it
// was; and a league past 2 GiB, whose positions need more than 32 bits, is
// backed up and patched like any other.
#include <chrono>
#include <string>
#include <utility>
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
    if (testing_windows() && std::string(GetParam().name) != "folder") {
        GTEST_SKIP() << "no such file on Windows";
    }
    GetParam().make(path("L.LGE"));
    write_file(path("L.BAK"), OLD_BACKUP);
    const std::vector<std::string> names_before = names_in(folder_);

    const auto start = std::chrono::steady_clock::now();
    const RunResult run = run_in(folder_, {"timeout", "-s", "KILL", "10", krestix_binary(), "L"});
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, COPY_FAILED_TEXTS);
    EXPECT_EQ(run.err, "krestix: L.LGE is not a regular file\n");
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(names_in(folder_), names_before);
    EXPECT_EQ(read_file(path("L.BAK")), OLD_BACKUP);
}

// Windows has folders at a league's name, but no FIFOs, devices or sockets of
// the host's.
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

INSTANTIATE_TEST_SUITE_P(AtTheLeaguesName, NotALeagueFile, NOT_LEAGUES, name_of<NotALeague>);

// A device name, with any extension, opens a device on Windows.
TEST_F(BadLeagues, DeviceNamesAreRefusedOnWindows)
{
    if (!testing_windows()) {
        GTEST_SKIP() << "a league's name that opens a device on Windows alone";
    }
    for (const std::string device : {"NUL", "CON", "COM1"}) {
        const RunResult run = run_in(folder_, {"timeout", "-s", "KILL", "20", krestix_binary(), device});

        EXPECT_EQ(run.exit_status, 1) << device;
        EXPECT_EQ(run.out, COPY_FAILED_TEXTS) << device;
        EXPECT_EQ(run.err.find("krestix: " + device + ".LGE "), 0u) << run.err;
        EXPECT_TRUE(names_in(folder_).empty()) << device;
    }
}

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

TEST_F(BadLeagues, LeaguePastTwoGibibytesIsBackedUpAndPatchedExactly)
{
    write_sparse_league(path("L.LGE"));

    const RunResult run = run_in(folder_, {krestix_binary(), "L"});

    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, success_texts());
    // The head holds the 29 offsets; between it and the tail, only zeros.
    const std::string head = synthetic_league(16384);
    const std::string tail(100, '\x5a');
    for (const auto& [name, expected_head] : {
             std::pair<const char*, std::string>{"L.BAK", head            },
             std::pair<const char*, std::string>{"L.LGE", with_logos(head)}
    }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(std::filesystem::file_size(path(name)), LARGE_LEAGUE_TAIL + 100);
        EXPECT_TRUE(bytes_at(path(name), 0, head.size()) == expected_head) << "the head is not as it must be";
        EXPECT_TRUE(holds_only_zeros(path(name), static_cast<long long>(head.size()),
                                     static_cast<long long>(LARGE_LEAGUE_TAIL)))
            << "bytes beyond the head that are not the league's";
        EXPECT_EQ(bytes_at(path(name), static_cast<long long>(LARGE_LEAGUE_TAIL), 200), tail);
    }
}

} // namespace
} // namespace krestix_test
