// What survives links, umasks, power cuts and the order of the steps on disk:
// the real binary in a fresh folder, its system calls read back from strace.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support.h"

namespace krestix_test {
namespace {

using Durability = KrestixTest;

// A NAME.BAK that is a link when the run starts; the run must replace the
// link as a name and leave what it pointed to as it was.
struct LinkedBackup {
    const char* name;
    std::function<void(const std::filesystem::path& folder)> make;
};

void PrintTo(const LinkedBackup& linked, std::ostream* stream)
{
    *stream << linked.name;
}

const std::string OTHER_FILE(3000, 'z');

class LinkedBackups : public KrestixTest, public ::testing::WithParamInterface<LinkedBackup> {};

TEST_P(LinkedBackups, AreReplacedAndWhatTheyPointToStaysAsItWas)
{
    const std::string original = synthetic_league(16384);
    write_file(path("L.LGE"), original);
    write_file(path("OTHER"), OTHER_FILE);
    GetParam().make(folder_);

    const RunResult run = krestix({"L"});

    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, success_texts());
    EXPECT_EQ(read_file(path("L.LGE")), with_logos(original));
    EXPECT_EQ(read_file(path("OTHER")), OTHER_FILE);
    EXPECT_EQ(read_file(path("L.BAK")), original);
    struct stat backup {};
    ASSERT_EQ(lstat(path("L.BAK").c_str(), &backup), 0);
    EXPECT_TRUE(S_ISREG(backup.st_mode)) << "the backup is still a link";
    EXPECT_EQ(backup.st_nlink, 1u) << "the backup shares its file with another name";
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.BAK", "L.LGE", "OTHER"}));
}

INSTANTIATE_TEST_SUITE_P(
    AtTheBackupsName, LinkedBackups,
    ::testing::Values(LinkedBackup{"symbolic_link_to_the_league",
                                   [](const std::filesystem::path& folder) {
                                       std::filesystem::create_symlink("L.LGE", folder / "L.BAK");
                                   }},
                      LinkedBackup{"hard_link_to_the_league",
                                   [](const std::filesystem::path& folder) {
                                       std::filesystem::create_hard_link(folder / "L.LGE", folder / "L.BAK");
                                   }},
                      LinkedBackup{"symbolic_link_to_another_file",
                                   [](const std::filesystem::path& folder) {
                                       std::filesystem::create_symlink("OTHER", folder / "L.BAK");
                                   }},
                      LinkedBackup{"hard_link_to_another_file",
                                   [](const std::filesystem::path& folder) {
                                       std::filesystem::create_hard_link(folder / "OTHER", folder / "L.BAK");
                                   }},
                      LinkedBackup{"dangling_symbolic_link",
                                   [](const std::filesystem::path& folder) {
                                       std::filesystem::create_symlink("MISSING", folder / "L.BAK");
                                   }}),
    name_of<LinkedBackup>);

// The backup is open to no more users than its league: it takes the league's
// permission bits less the umask, as cp gives a new copy, and the league's
// modification time, so that it says when the league it holds last changed.
TEST_F(Durability, BackupTakesTheLeaguesPermissionBitsLessTheUmaskAndItsModificationTime)
{
    for (const unsigned league_mode : {0600u, 0640u, 0644u}) {
        for (const unsigned umask_bits : {022u, 077u}) {
            std::filesystem::remove(path("L.BAK"));
            write_file(path("L.LGE"), synthetic_league(16384));
            ASSERT_EQ(chmod(path("L.LGE").c_str(), league_mode), 0);
            const struct timespec times[2] = {
                {1000000000, 0        },
                {1234567890, 123456789}
            };
            ASSERT_EQ(utimensat(AT_FDCWD, path("L.LGE").c_str(), times, 0), 0);
            char umask_text[8];
            std::snprintf(umask_text, sizeof umask_text, "%03o", umask_bits);
            const std::string context = "league " + std::to_string(league_mode) + ", umask " + umask_text;

            const RunResult run = run_in(
                folder_, {"sh", "-c", std::string("umask ") + umask_text + " && exec \"$0\" L", krestix_binary()});

            EXPECT_EQ(run.exit_status, 0) << run.err;
            struct stat backup {};
            ASSERT_EQ(stat(path("L.BAK").c_str(), &backup), 0);
            EXPECT_EQ(backup.st_mode & 0777u, league_mode & ~umask_bits) << context;
            EXPECT_EQ(backup.st_mtim.tv_sec, 1234567890) << context;
            EXPECT_EQ(backup.st_mtim.tv_nsec, 123456789) << context;
        }
    }
}

// A new file that cannot be removed after a failed copy is named on the error
// stream, and the next run, which finds in it the start of the league, removes
// it as the unfinished copy it is.
TEST_F(Durability, NewFileThatCannotBeRemovedIsNamedAndRemovedByTheNextRun)
{
    const std::string original = synthetic_league(16384);
    const std::string old_backup(100, 'o');
    write_file(path("L.LGE"), original);
    write_file(path("L.BAK"), old_backup);
    const std::string prefix = path("L").string();

    const RunResult failed =
        run_in(folder_, traced({"-P", prefix + ".BAK.new", "-e", "trace=fsync," + call_set("unlink"), "-e",
                                "inject=fsync:error=EIO", "-e", "inject=" + call_set("unlink") + ":error=EIO",
                                krestix_binary(), prefix}));

    EXPECT_EQ(failed.exit_status, 1);
    EXPECT_EQ(failed.out, "\nMaking backup of .LGE file......Copy failed\n");
    EXPECT_EQ(failed.err, "krestix: cannot sync " + prefix + ".BAK.new: Input/output error\nkrestix: cannot remove " +
                              prefix + ".BAK.new: Input/output error\n");
    EXPECT_EQ(read_file(path("L.LGE")), original);
    EXPECT_EQ(read_file(path("L.BAK")), old_backup);
    const std::string left_behind = read_file(path("L.BAK.new"));

    const RunResult next = run_in(folder_, {krestix_binary(), prefix});

    EXPECT_EQ(next.exit_status, 0) << next.err;
    EXPECT_EQ(next.err, after_an_open_line(replaced_backup_note(prefix)));
    EXPECT_EQ(read_file(path("L.BAK")), original);
    EXPECT_EQ(left_behind, original.substr(0, left_behind.size()));
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"L.BAK", "L.LGE"}));
}

// The bytes put back reach stable storage before the restore says so: the
// league's sync comes after its last write and before the text.
TEST_F(Durability, RestoreSyncsTheLeagueBeforeItSaysSo)
{
    write_file(path("L.LGE"), synthetic_league(16384));
    ASSERT_EQ(krestix({"L"}).exit_status, 0);

    const RunResult run =
        run_in(folder_, traced({"-o", path("calls").string(), "-y", "-e", "trace=write,pwrite64,fsync,fdatasync",
                                krestix_binary(), "--restore", "L"}));

    ASSERT_EQ(run.exit_status, 0) << run.err;
    long last_league_write = -1;
    long league_sync = -1;
    long text = -1;
    long index = 0;
    for (const TracedCall& call : calls_in(read_file(path("calls")))) {
        const bool on_league = call.line.find("L.LGE>") != std::string::npos;
        if ((call.name == "write" || call.name == "pwrite64") && on_league) {
            last_league_write = index;
        } else if ((call.name == "fsync" || call.name == "fdatasync") && on_league) {
            league_sync = index;
        } else if (call.name == "write" && call.line.find("put back") != std::string::npos) {
            text = index;
        }
        ++index;
    }
    EXPECT_GE(last_league_write, 0);
    EXPECT_GT(league_sync, last_league_write);
    EXPECT_GT(text, league_sync);
}

// The share of the file at path that stands in the page cache, from 0 to 1.
double cached_share(const std::filesystem::path& path)
{
    const int descriptor = open(path.c_str(), O_RDONLY);
    struct stat facts {};
    if (descriptor < 0 || fstat(descriptor, &facts) != 0 || facts.st_size == 0) {
        return 0;
    }
    const auto length = static_cast<std::size_t>(facts.st_size);
    void* mapped = mmap(nullptr, length, PROT_READ, MAP_SHARED, descriptor, 0);
    close(descriptor);
    if (mapped == MAP_FAILED) {
        return 0;
    }
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((length + page - 1) / page);
    const bool known = mincore(mapped, length, pages.data()) == 0;
    munmap(mapped, length);
    const auto cached = std::count_if(pages.begin(), pages.end(), [](unsigned char flags) { return (flags & 1) != 0; });
    return known ? static_cast<double>(cached) / static_cast<double>(pages.size()) : 0;
}

// A league that its owner has just saved stays in the page cache through a
// run: the read-back reads only the first 14,064 bytes from the device, past
// the cache, and leaves the league's other pages where they are.
TEST_F(Durability, ACachedLeagueStaysCachedThroughARun)
{
    write_file(path("L.LGE"), synthetic_league(32 * 1024 * 1024));
    {
        const int league = open(path("L.LGE").c_str(), O_RDONLY);
        ASSERT_GE(league, 0);
        ASSERT_EQ(fsync(league), 0);
        ASSERT_EQ(close(league), 0);
    }
    static_cast<void>(read_file(path("L.LGE")));
    if (cached_share(path("L.LGE")) < 0.99) {
        GTEST_SKIP() << "the league is not cached to begin with (memory is short)";
    }

    const RunResult run = krestix({"L"});

    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_GE(cached_share(path("L.LGE")), 0.9) << "the run dropped the league from the cache";
}

// The read-back reads the span that holds the 29 bytes past the cache, from
// the device, and goes on only where that agrees with what the cache holds: a
// device that gives back less than the cache stops the run as a read-back that
// failed, with the restore message.
TEST_F(Durability, ReadBackFromTheDeviceMustAgreeWithTheCache)
{
    const std::string original = synthetic_league(64 * 1024);
    write_file(path("L.LGE"), original);
    const std::string prefix = path("L").string();
    const RunResult listing = run_in(folder_, traced({"-y", "-o", path("calls").string(), "-e",
                                                      "trace=openat," + call_set("fcntl") + ",pread64", krestix_binary(), prefix}));
    ASSERT_EQ(listing.exit_status, 0) << listing.err;
    // The pread64 of the league that follows the last O_DIRECT put on it.
    int occurrence = 0;
    int device_read = 0;
    bool direct = false;
    for (const TracedCall& call : calls_in(read_file(path("calls")))) {
        if (is_call(call.name, "fcntl") && call.line.find("L.LGE>") != std::string::npos) {
            direct = call.line.find("O_DIRECT") != std::string::npos;
        } else if (call.name == "pread64") {
            ++occurrence;
            if (direct && call.line.find("L.LGE>") != std::string::npos) {
                device_read = occurrence;
                EXPECT_NE(call.line.find(", 16384, 0) = 16384"), std::string::npos) << call.line;
            }
        }
    }
    if (device_read == 0) {
        GTEST_SKIP() << "this file system refuses O_DIRECT: the read-back drops the league's cached pages instead";
    }
    std::filesystem::remove(path("L.BAK"));
    write_file(path("L.LGE"), original);

    const RunResult run = run_in(
        folder_, traced({"-e", "trace=pread64", "-e", "inject=pread64:retval=100:when=" + std::to_string(device_read),
                         krestix_binary(), prefix}));

    EXPECT_EQ(run.exit_status, 3) << run.err;
    EXPECT_NE(run.out.find(restore_texts(prefix)), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("krestix: cannot read " + prefix + ".LGE back after writing it: Input/output error\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(read_file(path("L.BAK")), original);
}

// The values of the C-escaped strings of a line that strace printed with -x,
// in order.
std::vector<std::string> strings_in(const std::string& line)
{
    std::vector<std::string> strings;
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (line[at] != '"') {
            continue;
        }
        std::string value;
        for (++at; at < line.size() && line[at] != '"'; ++at) {
            if (line[at] != '\\') {
                value += line[at];
                continue;
            }
            const char escaped = line.at(++at);
            if (escaped == 'x') {
                value += static_cast<char>(std::stoi(line.substr(at + 1, 2), nullptr, 16));
                at += 2;
            } else if (escaped >= '0' && escaped <= '7') {
                std::size_t digits = 1;
                while (digits < 3 && line[at + digits] >= '0' && line[at + digits] <= '7') {
                    ++digits;
                }
                value += static_cast<char>(std::stoi(line.substr(at, digits), nullptr, 8));
                at += digits - 1;
            } else {
                const std::string from = "ntrvf";
                const std::string to = "\n\t\r\v\f";
                const std::size_t known = from.find(escaped);
                value += known == std::string::npos ? escaped : to[known];
            }
        }
        strings.push_back(value);
    }
    return strings;
}

// The result of a traced call: the number after the last " = ".
long result_of(const std::string& line)
{
    const std::size_t equals = line.rfind(" = ");
    return equals == std::string::npos ? -1 : std::stol(line.substr(equals + 3));
}

// The descriptor that a traced call takes as its first argument.
int descriptor_argument(const std::string& line)
{
    return std::stoi(line.substr(line.find('(') + 1));
}

// The position that a traced seek left its descriptor at: lseek returns it,
// and _llseek, which returns 0, puts it in the brackets of its third argument,
// as in "_llseek(3, 100, [100], SEEK_SET) = 0".
std::size_t seek_position(const TracedCall& call, long result)
{
    if (call.name == "lseek") {
        return static_cast<std::size_t>(result);
    }
    return static_cast<std::size_t>(std::stoull(call.line.substr(call.line.find('[') + 1)));
}

// The last part of a path.
std::string base_name(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

// The files of one folder as a power cut may leave them. Each change that the
// traced run made waits in a pending list until a sync makes it durable: the
// writes and truncations of a file until that file is synced, the names that
// were created, renamed or removed until the folder is. A power cut keeps
// what is durable and any choice of what is pending.
struct FolderModel {
    struct ContentChange {
        bool truncate; // to offset bytes, or else a write
        std::size_t offset;
        std::string bytes;
    };
    struct File {
        std::string durable;
        std::vector<ContentChange> pending;
        std::string current;
    };
    struct NameChange {
        std::string removed; // empty when none
        std::string added;   // empty when none
        int file;
    };
    std::vector<File> files;
    std::map<std::string, int> durable_names;
    std::map<std::string, int> current_names;
    std::vector<NameChange> pending_names;
    std::map<int, int> open_files; // descriptor to file, or -1 for the folder
    std::map<int, std::size_t> positions;
    std::string texts; // everything written to standard output so far

    void add_durable_file(const std::string& name, const std::string& bytes)
    {
        files.push_back({bytes, {}, bytes});
        durable_names[name] = current_names[name] = static_cast<int>(files.size() - 1);
    }

    static void apply(std::string& bytes, const ContentChange& change)
    {
        if (change.truncate) {
            bytes.resize(change.offset, '\0');
        } else {
            if (bytes.size() < change.offset + change.bytes.size()) {
                bytes.resize(change.offset + change.bytes.size(), '\0');
            }
            bytes.replace(change.offset, change.bytes.size(), change.bytes);
        }
    }

    void change_content(int file, const ContentChange& change)
    {
        files[static_cast<std::size_t>(file)].pending.push_back(change);
        apply(files[static_cast<std::size_t>(file)].current, change);
    }

    void change_names(const NameChange& change)
    {
        pending_names.push_back(change);
        if (!change.removed.empty()) {
            current_names.erase(change.removed);
        }
        if (!change.added.empty()) {
            current_names[change.added] = change.file;
        }
    }

    // Takes one traced call on the folder's files; calls that failed changed nothing.
    void take(const TracedCall& call)
    {
        const long result = result_of(call.line);
        if (result < 0) {
            return;
        }
        const std::vector<std::string> strings = strings_in(call.line);
        if (call.name == "openat") {
            const auto descriptor = static_cast<int>(result);
            positions[descriptor] = 0;
            if (call.line.find("O_DIRECTORY") != std::string::npos) {
                open_files[descriptor] = -1;
                return;
            }
            const std::string name = base_name(strings.at(0));
            if (current_names.count(name) == 0) {
                files.push_back({});
                change_names({"", name, static_cast<int>(files.size() - 1)});
            }
            open_files[descriptor] = current_names.at(name);
            if (call.line.find("O_TRUNC") != std::string::npos) {
                change_content(open_files[descriptor], {true, 0, ""});
            }
        } else if (call.name == "write") {
            const int descriptor = descriptor_argument(call.line);
            const std::string bytes = strings.at(0).substr(0, static_cast<std::size_t>(result));
            if (descriptor == 1) {
                texts += bytes;
            } else if (open_files.count(descriptor) != 0) {
                change_content(open_files[descriptor], {false, positions[descriptor], bytes});
                positions[descriptor] += bytes.size();
            }
        } else if (call.name == "copy_file_range") {
            // The end of the source copies nothing, and never lengthens the
            // target.
            if (result == 0) {
                return;
            }
            // krestix passes offsets of its own, which strace shows in brackets.
            int source = -1;
            int target = -1;
            long source_offset = -1;
            long target_offset = -1;
            ASSERT_EQ(std::sscanf(call.line.c_str(), "copy_file_range(%d, [%ld], %d, [%ld]", &source, &source_offset,
                                  &target, &target_offset),
                      4)
                << call.line;
            const std::string& bytes = files[static_cast<std::size_t>(open_files.at(source))].current;
            change_content(open_files.at(target),
                           {false, static_cast<std::size_t>(target_offset),
                            bytes.substr(static_cast<std::size_t>(source_offset), static_cast<std::size_t>(result))});
        } else if (call.name == "pwrite64") {
            // A write at an offset of its own, the last argument, as the copy
            // past the cache makes them.
            const auto offset = static_cast<std::size_t>(std::stol(call.line.substr(call.line.rfind(", ") + 2)));
            change_content(open_files.at(descriptor_argument(call.line)),
                           {false, offset, strings.at(0).substr(0, static_cast<std::size_t>(result))});
        } else if (is_call(call.name, "ftruncate")) {
            const auto length = static_cast<std::size_t>(std::stol(call.line.substr(call.line.rfind(", ") + 2)));
            change_content(open_files.at(descriptor_argument(call.line)), {true, length, ""});
        } else if (call.name == "ioctl" && call.line.find("FICLONE") != std::string::npos) {
            // A clone fills the empty target with the whole source at once.
            const int source = std::stoi(call.line.substr(call.line.rfind(", ") + 2));
            change_content(open_files.at(descriptor_argument(call.line)),
                           {false, 0, files[static_cast<std::size_t>(open_files.at(source))].current});
        } else if (call.name == "read") {
            positions[descriptor_argument(call.line)] += static_cast<std::size_t>(result);
        } else if (is_call(call.name, "lseek")) {
            positions[descriptor_argument(call.line)] = seek_position(call, result);
        } else if (call.name == "fsync" || call.name == "fdatasync") {
            const int file = open_files.at(descriptor_argument(call.line));
            if (file < 0) {
                durable_names = current_names;
                pending_names.clear();
            } else {
                files[static_cast<std::size_t>(file)].durable = files[static_cast<std::size_t>(file)].current;
                files[static_cast<std::size_t>(file)].pending.clear();
            }
        } else if (is_call(call.name, "rename")) {
            const std::string from = base_name(strings.at(0));
            change_names({from, base_name(strings.at(1)), current_names.at(from)});
        } else if (is_call(call.name, "unlink")) {
            change_names({base_name(strings.at(0)), "", -1});
        } else if (call.name == "close") {
            open_files.erase(descriptor_argument(call.line));
        }
    }

    // The contents that a power cut may leave in file: the durable bytes with
    // none, all, each one alone, all but each one, or all with one of them cut
    // short, of the pending changes. For the changes this program makes (whole
    // blocks appended to a new file, single bytes at distinct offsets) these
    // reach every outcome that the rules tell apart: unchanged, complete, and
    // every kind of in between.
    std::vector<std::string> contents_after_a_cut(int file) const
    {
        const File& state = files[static_cast<std::size_t>(file)];
        const std::size_t count = state.pending.size();
        std::vector<std::vector<int>> choices; // per change: 0 left out, 1 kept, 2 cut short
        choices.push_back(std::vector<int>(count, 0));
        choices.push_back(std::vector<int>(count, 1));
        for (std::size_t change = 0; change < count; ++change) {
            std::vector<int> alone(count, 0);
            alone[change] = 1;
            choices.push_back(alone);
            std::vector<int> all_but(count, 1);
            all_but[change] = 0;
            choices.push_back(all_but);
            if (state.pending[change].bytes.size() > 1) {
                std::vector<int> cut(count, 1);
                cut[change] = 2;
                choices.push_back(cut);
            }
        }
        std::set<std::string> contents;
        for (const std::vector<int>& choice : choices) {
            std::string bytes = state.durable;
            for (std::size_t change = 0; change < count; ++change) {
                ContentChange taken = state.pending[change];
                if (choice[change] == 2) {
                    taken.bytes.resize(taken.bytes.size() / 2);
                }
                if (choice[change] != 0) {
                    apply(bytes, taken);
                }
            }
            contents.insert(bytes);
        }
        return {contents.begin(), contents.end()};
    }

    // The names that a power cut may leave: the durable ones with any choice
    // of the pending changes, in their order.
    std::vector<std::map<std::string, int>> names_after_a_cut() const
    {
        std::vector<std::map<std::string, int>> outcomes;
        const std::size_t count = pending_names.size();
        EXPECT_LE(count, 10u) << "more pending name changes than a run of this program makes";
        for (unsigned chosen = 0; chosen < (1u << count); ++chosen) {
            std::map<std::string, int> names = durable_names;
            for (std::size_t change = 0; change < count; ++change) {
                if ((chosen >> change & 1u) != 0) {
                    if (!pending_names[change].removed.empty()) {
                        names.erase(pending_names[change].removed);
                    }
                    if (!pending_names[change].added.empty()) {
                        names[pending_names[change].added] = pending_names[change].file;
                    }
                }
            }
            outcomes.push_back(names);
        }
        return outcomes;
    }
};

struct PowerCutSetting {
    const char* name;
    bool old_backup;    // whether a NAME.BAK from an earlier run is there (for a restore: the league, in place)
    bool without_links; // a restore on a file system without hard links, which makes the league at its own name
};

void PrintTo(const PowerCutSetting& setting, std::ostream* stream)
{
    *stream << setting.name;
}

class PowerCuts : public KrestixTest, public ::testing::WithParamInterface<PowerCutSetting> {};

// At every point of a traced run, every state that a power cut there may leave
// must hold the league as it was, or fully patched, or changed in some of its
// 29 bytes beside a backup that holds it as it was; once the success text was
// written, only the fully patched league. NAME.BAK must be the old backup (or
// absent, when there was none) or the complete new one.
TEST_P(PowerCuts, LeaveTheLeagueWholeOrRestorableAtEveryPoint)
{
    const PowerCutSetting setting = GetParam();
    const std::string original = synthetic_league(16384);
    const std::string patched = with_logos(original);
    const std::string old_backup(5000, 'o');
    const std::filesystem::path folder = path("run");
    std::filesystem::create_directory(folder);
    write_file(folder / "L.LGE", original);
    if (setting.old_backup) {
        write_file(folder / "L.BAK", old_backup);
    }
    const RunResult run = run_in(
        folder, traced({"-x", "-s", "1000000", "-o", path("calls").string(), "-e",
                        "trace=openat,read,write,pwrite64," + call_set("ftruncate") + ",copy_file_range,ioctl," + call_set("lseek") + ",fsync,fdatasync," +
                            call_set("rename") + "," + call_set("unlink") + ",close",
                        krestix_binary(), "L"}));
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::vector<TracedCall> calls = calls_in(read_file(path("calls")));

    FolderModel model;
    model.add_durable_file("L.LGE", original);
    if (setting.old_backup) {
        model.add_durable_file("L.BAK", old_backup);
    }
    std::size_t points = 0;
    std::size_t states = 0;
    for (std::size_t point = 0; point <= calls.size(); ++point) {
        ++points;
        const bool success_shown = model.texts.find("Logo operation Complete!") != std::string::npos;
        const std::string where = point < calls.size() ? "before " + calls[point].line.substr(0, 120) : "at the end";
        for (const std::map<std::string, int>& names : model.names_after_a_cut()) {
            ASSERT_EQ(names.count("L.LGE"), 1u) << "the league's name may be lost " << where;
            std::vector<std::string> backups{""};
            if (names.count("L.BAK") != 0) {
                backups = model.contents_after_a_cut(names.at("L.BAK"));
            }
            for (const std::string& league : model.contents_after_a_cut(names.at("L.LGE"))) {
                for (const std::string& backup : backups) {
                    ++states;
                    const bool backup_known = names.count("L.BAK") != 0;
                    const bool backup_as_before =
                        setting.old_backup ? backup_known && backup == old_backup : !backup_known;
                    const bool backup_complete = backup_known && backup == original;
                    EXPECT_TRUE(backup_as_before || backup_complete)
                        << "the backup may be neither the old one nor the new one " << where;
                    EXPECT_EQ(league.size(), original.size()) << where;
                    if (success_shown) {
                        EXPECT_EQ(league, patched) << "the success text was shown, yet the league may not be "
                                                      "patched on disk "
                                                   << where;
                    } else if (league != original && league != patched) {
                        EXPECT_TRUE(backup_complete)
                            << "the league may be partly changed without a complete backup " << where;
                    }
                }
            }
        }
        if (point < calls.size()) {
            model.take(calls[point]);
        }
        if (HasFailure()) {
            break;
        }
    }
    std::cout << "power cuts " << setting.name << ": " << points << " points, " << states << " states checked\n";
}

INSTANTIATE_TEST_SUITE_P(WithAndWithout, PowerCuts,
                         ::testing::Values(PowerCutSetting{"with_an_old_backup", true, false},
                                           PowerCutSetting{"without_a_backup", false, false}),
                         name_of<PowerCutSetting>);

class PowerCutsDuringRestore : public KrestixTest, public ::testing::WithParamInterface<PowerCutSetting> {};

// At every point of a traced --restore, every state that a power cut there may
// leave must hold the backup as it was, and the league patched with any of its
// 29 bytes put back (in place) or either missing or whole (made again, never
// a part of it under the league's name; without hard links, where it is
// written at its own name, the backup's start, which the next restore
// finishes); once the restore said it was done, only the backup's bytes.
TEST_P(PowerCutsDuringRestore, NeverLeaveAPartOfALeagueUnderItsName)
{
    const bool in_place = GetParam().old_backup;
    const bool without_links = GetParam().without_links;
    // Without hard links, several blocks long and copied block by block (the
    // in-kernel copy refused), so that a cut may fall between blocks.
    const std::string original = synthetic_league(without_links ? 300 * 1024 : 16384);
    const std::string patched = with_logos(original);
    const std::filesystem::path folder = path("run");
    std::filesystem::create_directory(folder);
    write_file(folder / "L.BAK", original);
    if (in_place) {
        write_file(folder / "L.LGE", patched);
    }
    const std::string trace_set = "openat,read,write,pwrite64," + call_set("ftruncate") + ",copy_file_range,ioctl," + call_set("lseek") +
                                  ",fsync,fdatasync," +
                                  call_set("rename") + "," + call_set("unlink") + ",close";
    std::vector<std::string> options{"-x", "-s", "1000000", "-o", path("calls").string(), "-e", "trace=" + trace_set};
    if (without_links) {
        options.resize(5);
        for (const std::string& option : without_hard_links(trace_set)) {
            options.push_back(option);
        }
        options.insert(options.end(), {"-e", "inject=copy_file_range:error=EXDEV"});
    }
    options.insert(options.end(), {krestix_binary(), "--restore", "L"});
    const RunResult run = run_in(folder, traced(options));
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::vector<TracedCall> calls = calls_in(read_file(path("calls")));
    if (without_links) {
        ASSERT_NE(read_file(path("calls")).find("O_EXCL"), std::string::npos) << "no league made at its own name";
    }

    FolderModel model;
    model.add_durable_file("L.BAK", original);
    if (in_place) {
        model.add_durable_file("L.LGE", patched);
    }
    std::size_t states = 0;
    for (std::size_t point = 0; point <= calls.size(); ++point) {
        const bool success_shown = model.texts.find("krestix: ") != std::string::npos;
        const std::string where = point < calls.size() ? "before " + calls[point].line.substr(0, 120) : "at the end";
        for (const std::map<std::string, int>& names : model.names_after_a_cut()) {
            ASSERT_EQ(names.count("L.BAK"), 1u) << "the backup's name may be lost " << where;
            for (const std::string& backup : model.contents_after_a_cut(names.at("L.BAK"))) {
                EXPECT_TRUE(backup == original) << "the backup may change " << where;
            }
            if (names.count("L.LGE") == 0) {
                EXPECT_FALSE(in_place || success_shown) << "the league's name may be lost " << where;
                continue;
            }
            for (const std::string& league : model.contents_after_a_cut(names.at("L.LGE"))) {
                ++states;
                // Made at its own name, a league may be cut off as its start,
                // or, while the mark of its making stands beside it, as its
                // bytes with holes where a write never reached the disk: the
                // next restore finishes either.
                bool part = league.size() <= original.size();
                for (std::size_t at = 0; part && at < league.size(); ++at) {
                    part = league[at] == original[at] || league[at] == '\0';
                }
                const bool prefix = league.size() < original.size() && original.compare(0, league.size(), league) == 0;
                const bool started =
                    without_links && !success_shown && (prefix || (part && names.count("L.LGE.new") == 1));
                if (started) {
                    continue;
                }
                std::string put_back = league;
                if (in_place) {
                    for (const ExpectedEntry& entry : EXPECTED_TABLE) {
                        put_back.at(static_cast<std::size_t>(entry.offset)) =
                            original.at(static_cast<std::size_t>(entry.offset));
                    }
                }
                if (success_shown || !in_place) {
                    EXPECT_TRUE(league == original) << "the league may not be the backup's bytes " << where;
                } else {
                    EXPECT_TRUE(put_back == original) << "the league may hold more than the 29 bytes changed " << where;
                }
            }
        }
        if (point < calls.size()) {
            model.take(calls[point]);
        }
        if (HasFailure()) {
            break;
        }
    }
    std::cout << "power cuts during a restore " << GetParam().name << ": " << calls.size() + 1 << " points, " << states
              << " states checked\n";
}

INSTANTIATE_TEST_SUITE_P(InPlaceAndMadeAgain, PowerCutsDuringRestore,
                         ::testing::Values(PowerCutSetting{"in_place", true, false},
                                           PowerCutSetting{"made_again", false, false},
                                           PowerCutSetting{"made_again_without_links", false, true}),
                         name_of<PowerCutSetting>);

// One step of a run as it shows in a line traced with -y.
struct Step {
    const char* name;
    std::function<bool(const std::string& line)> is_it;
};

bool contains(const std::string& line, const std::string& part)
{
    return line.find(part) != std::string::npos;
}

// The name of the call on a traced line.
std::string name_of_call(const std::string& line)
{
    return line.substr(0, line.find('('));
}

const std::vector<Step> STEPS{
    {"backup_written",
     [](const std::string& line) {
         return (line.rfind("write(", 0) == 0 || line.rfind("pwrite64(", 0) == 0 ||
                 line.rfind("copy_file_range(", 0) == 0 ||
                 (line.rfind("ioctl(", 0) == 0 && contains(line, "FICLONE"))) &&
                contains(line, "L.BAK.new>");
     }                                                                                                                           },
    {"backup_synced",
     [](const std::string& line) { return line.rfind("fsync(", 0) == 0 && contains(line, "L.BAK.new>"); }                        },
    {"backup_closed",
     [](const std::string& line) { return line.rfind("close(", 0) == 0 && contains(line, "L.BAK.new>"); }                        },
    {"backup_renamed",
     [](const std::string& line) { return is_call(name_of_call(line), "rename") && contains(line, "\"L.BAK\""); }                },
    {"folder_synced",            [](const std::string& line) { return line.rfind("fsync(", 0) == 0 && contains(line, "run>)"); } },
    {"league_opened_for_update", [](const std::string& line) { return contains(line, "L.LGE\", O_RDWR"); }                       },
    {"last_logo_written",
     [](const std::string& line) { return line.rfind("write(", 0) == 0 && contains(line, "L.LGE>, \"\\x1c\""); }                 },
    {"league_synced",            [](const std::string& line) { return line.rfind("fsync(", 0) == 0 && contains(line, "L.LGE>"); }},
    {"success_shown",            [](const std::string& line) { return contains(line, "Logo operation Complete!"); }              },
};

// Which steps must be on disk before which.
struct Order {
    const char* before;
    const char* after;
};

void PrintTo(const Order& order, std::ostream* stream)
{
    *stream << order.before << " before " << order.after;
}

class StepsOnDisk : public KrestixTest, public ::testing::WithParamInterface<Order> {};

TEST_P(StepsOnDisk, ComeInTheirOrder)
{
    const Order order = GetParam();
    const std::filesystem::path folder = path("run");
    std::filesystem::create_directory(folder);
    write_file(folder / "L.LGE", synthetic_league(16384));
    write_file(folder / "L.BAK", std::string(100, 'o'));
    const RunResult run = run_in(folder, traced({"-y", "-x", "-o", path("calls").string(), krestix_binary(), "L"}));
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::vector<TracedCall> calls = calls_in(read_file(path("calls")));

    // The last call of the earlier step must come before the first of the later.
    const auto step_named = [](const std::string& name) {
        return *std::find_if(STEPS.begin(), STEPS.end(), [&](const Step& step) { return step.name == name; });
    };
    const Step before = step_named(order.before);
    const Step after = step_named(order.after);
    std::ptrdiff_t last_before = -1;
    std::ptrdiff_t first_after = -1;
    for (std::size_t index = 0; index < calls.size(); ++index) {
        if (before.is_it(calls[index].line)) {
            last_before = static_cast<std::ptrdiff_t>(index);
        }
        if (after.is_it(calls[index].line) && first_after < 0) {
            first_after = static_cast<std::ptrdiff_t>(index);
        }
    }
    ASSERT_GE(last_before, 0) << "no " << order.before << " in the trace";
    ASSERT_GE(first_after, 0) << "no " << order.after << " in the trace";
    EXPECT_LT(last_before, first_after);
}

INSTANTIATE_TEST_SUITE_P(
    Run, StepsOnDisk,
    ::testing::Values(Order{"backup_written", "backup_synced"}, Order{"backup_synced", "backup_closed"},
                      Order{"backup_closed", "backup_renamed"}, Order{"backup_renamed", "folder_synced"},
                      Order{"folder_synced", "league_opened_for_update"}, Order{"last_logo_written", "league_synced"},
                      Order{"league_synced", "success_shown"}),
    [](const ::testing::TestParamInfo<Order>& case_info) {
        return std::string(case_info.param.before) + "_before_" + case_info.param.after;
    });

} // namespace
} // namespace krestix_test
