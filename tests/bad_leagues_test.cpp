// Names that lead to no league file: a FIFO, a device, a socket or a folder
// is refused at once, before anything is copied, with the folder left as it
// was; and a league past 2 GiB, whose positions need more than 32 bits, is
// backed up and patched like any other.
#include <chrono>
#include <ostream>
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

// Files of another kind, by the first bytes that mark each format: refused
// with the kind named, by a run (nothing written, no backup, no leftover
// removed) and by --check (no table), whatever their length; a league that
// comes near one of them but holds none is patched as any other.
struct OtherKind {
    const char* name;
    std::size_t offset; // where the signature stands
    std::string signature;
    const char* kind; // empty for a league that holds no signature
};

void PrintTo(const OtherKind& other, std::ostream* stream)
{
    *stream << other.name;
}

// A synthetic league of size bytes with bytes at offset.
std::string league_holding(std::size_t size, std::size_t offset, const std::string& bytes)
{
    std::string league = synthetic_league(size);
    league.replace(offset, bytes.size(), bytes);
    return league;
}

class FileOfAnotherKind : public KrestixTest, public ::testing::WithParamInterface<OtherKind> {};
class LeagueNearAnotherKind : public KrestixTest, public ::testing::WithParamInterface<OtherKind> {};

TEST_P(FileOfAnotherKind, IsRefusedWithItsKindNamedAndNothingWritten)
{
    const OtherKind& other = GetParam();
    for (const std::size_t size : {std::size_t{16384}, std::size_t{300}}) {
        SCOPED_TRACE(size);
        const std::string file = league_holding(size, other.offset, other.signature);
        write_file(path("L.LGE"), file);
        write_file(path("L.BAK.new"), file.substr(0, 100));
        const std::vector<std::string> names_before = names_in(folder_);
        const std::string refusal = std::string("krestix: L.LGE is ") + other.kind +
                                    " by its first bytes, not a league; krestix writes nothing into it\n";

        const RunResult run = krestix({"L"});
        const RunResult check = krestix({"--check", "L"});

        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.out, COPY_FAILED_TEXTS);
        EXPECT_EQ(run.err, refusal);
        EXPECT_EQ(check.exit_status, 1);
        EXPECT_EQ(check.out, "");
        EXPECT_EQ(check.err, refusal);
        EXPECT_TRUE(read_file(path("L.LGE")) == file);
        EXPECT_EQ(names_in(folder_), names_before);
    }
}

TEST_P(LeagueNearAnotherKind, IsPatched)
{
    const OtherKind& other = GetParam();
    const std::string league = league_holding(16384, other.offset, other.signature);
    write_file(path("L.LGE"), league);

    const RunResult run = krestix({"L"});

    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(read_file(path("L.LGE")) == with_logos(league));
    EXPECT_TRUE(read_file(path("L.BAK")) == league);
}

// Each signature whole, as files of that kind start, and for the signatures
// of fewer than four bytes the bytes a file of the kind has after them.
INSTANTIATE_TEST_SUITE_P(
    ByTheirFirstBytes, FileOfAnotherKind,
    ::testing::Values(OtherKind{"zip", 0, std::string("PK\x03\x04\x14\x00", 6), "a zip archive"},
                      OtherKind{"gzip", 0, std::string("\x1F\x8B\x08\x00", 4), "a gzip archive"},
                      OtherKind{"bzip2", 0, "BZh91AY&SY", "a bzip2 archive"},
                      OtherKind{"xz", 0, std::string("\xFD\x37zXZ\x00\x00", 7), "an xz archive"},
                      OtherKind{"zstd", 0, "\x28\xB5\x2F\xFD", "a Zstandard archive"},
                      OtherKind{"seven_zip", 0, "7z\xBC\xAF\x27\x1C", "a 7z archive"},
                      OtherKind{"rar", 0, std::string("Rar!\x1A\x07\x01\x00", 8), "a RAR archive"},
                      OtherKind{"tar", 257, std::string("ustar\x00\x30\x30", 8), "a tar archive"},
                      OtherKind{"png", 0, "\x89PNG\r\n\x1A\n", "a PNG image"},
                      OtherKind{"jpeg", 0, "\xFF\xD8\xFF\xE0", "a JPEG image"},
                      OtherKind{"gif87a", 0, "GIF87a", "a GIF image"}, OtherKind{"gif89a", 0, "GIF89a", "a GIF image"},
                      OtherKind{"pdf", 0, "%PDF-1.7\n", "a PDF document"},
                      OtherKind{"ole", 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", "an OLE compound document"},
                      OtherKind{"elf", 0, "\x7F\x45LF\x02\x01\x01", "an ELF program"},
                      OtherKind{"mz", 0, "MZ\x90", "an MS-DOS or Windows program"}),
    name_of<OtherKind>);

INSTANTIATE_TEST_SUITE_P(ByTheirFirstBytes, LeagueNearAnotherKind,
                         ::testing::Values(OtherKind{"zip_one_byte_off", 0, "PK\x03\x05", ""},
                                           OtherKind{"mz_not_at_the_start", 1, "MZ", ""},
                                           OtherKind{"tar_one_byte_early", 256, "ustar", ""},
                                           OtherKind{"gif_of_another_ending", 0, "GIF89b", ""},
                                           OtherKind{"bzip2_without_its_block", 0, "BZh9xx", ""},
                                           OtherKind{"pdf_without_its_dash", 0, "%PDF1.7", ""},
                                           OtherKind{"elf_in_lower_case", 0, "\x7F\x65lf", ""}),
                         name_of<OtherKind>);

// A file that an earlier krestix patched as a league though it is of another
// kind is still put back by --restore, which proves it by its backup.
TEST_F(BadLeagues, FileOfAnotherKindThatWasPatchedIsRestored)
{
    const std::string zip = league_holding(16384, 0, std::string("PK\x03\x04\x14\x00", 6));
    write_file(path("L.LGE"), with_logos(zip));
    write_file(path("L.BAK"), zip);

    const RunResult restored = krestix({"--restore", "L"});

    EXPECT_EQ(restored.exit_status, 0) << restored.err;
    EXPECT_TRUE(read_file(path("L.LGE")) == zip);
    EXPECT_TRUE(read_file(path("L.BAK")) == zip);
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
