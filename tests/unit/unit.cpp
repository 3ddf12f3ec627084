/*
 * Builds leagues and folder layouts for the unit cases, resets the core's process-wide state
 * around each case, and runs code that ends its process in a child whose error stream is
 * collected. run_in_child fills a ChildRun, and listed, listed_names and listed_calls read the
 * memory platform's listing back out of its text. InMemory frames a case: SetUp clears names,
 * stream and notes, and TearDown closes the league's stream before it counts what is still open.
 */
#include "unit.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

#include "console/output.h"
#include "patch/process.h"
#include "platform/files.h"

namespace krestix_unit {

std::string league()
{
    return krestix_test::synthetic_league(LEAGUE_SIZE);
}

std::string patched_league()
{
    return krestix_test::with_logos(league());
}

std::string with_byte(std::string bytes, std::size_t offset, unsigned char value)
{
    bytes.at(offset) = static_cast<char>(value);
    return bytes;
}

unsigned byte_at(const std::string& bytes, std::size_t offset)
{
    return static_cast<unsigned char>(bytes.at(offset));
}

std::size_t offset_of(std::size_t index)
{
    return static_cast<std::size_t>(krestix_test::EXPECTED_TABLE.at(index).offset);
}

unsigned logo_of(std::size_t index)
{
    return krestix_test::EXPECTED_TABLE.at(index).logo;
}

void lay_out(const Standing& league_standing, const Standing& backup_standing)
{
    const std::pair<const char*, Standing> both[] = {{"G.BAK", backup_standing}, {"G.LGE", league_standing}};
    for (const auto& [name, standing] : both) {
        switch (standing.what) {
        case Standing::What::file:
            memory_platform::put_file(name, standing.bytes);
            break;
        case Standing::What::folder:
            memory_platform::put_entry(name, memory_platform::Kind::folder);
            break;
        case Standing::What::link_to_other:
            memory_platform::put_file("OTHER", standing.bytes);
            memory_platform::put_link(name, "OTHER");
            break;
        case Standing::What::file_with_other_name:
            memory_platform::put_file(name, standing.bytes);
            memory_platform::put_hard_link("OTHER", name);
            break;
        // The two kinds that point at the other entry wait for the second pass: a backup that is a
        // second name of G.LGE needs that file, and G.LGE comes later in this array.
        default:
            break;
        }
    }
    for (const auto& [name, standing] : both) {
        if (standing.what == Standing::What::link_to_backup) {
            memory_platform::put_link(name, "G.BAK");
        } else if (standing.what == Standing::What::second_name_of_league) {
            memory_platform::put_hard_link(name, "G.LGE");
        }
    }
}

void inject(const Injected& fault)
{
    if (fault.occurrence > 0) {
        memory_platform::fail(fault.call, fault.occurrence, fault.error, fault.name);
    }
}

namespace {

class HoldsTexts : public ::testing::MatcherInterface<const std::string&> {
  public:
    explicit HoldsTexts(std::vector<std::string> texts) : texts_(std::move(texts)) {}

    bool MatchAndExplain(const std::string& text, ::testing::MatchResultListener* listener) const override
    {
        for (const std::string& wanted : texts_) {
            // Each text is looked up from the start on its own, so their order in the stream does
            // not matter, and the first one missing ends the search.
            if (text.find(wanted) == std::string::npos) {
                *listener << "which lacks [" << wanted << "]";
                return false;
            }
        }
        return true;
    }

    void DescribeTo(std::ostream* stream) const override
    {
        *stream << "holds";
        for (const std::string& wanted : texts_) {
            *stream << " [" << wanted << "]";
        }
    }

  private:
    std::vector<std::string> texts_;
};

} // namespace

::testing::Matcher<const std::string&> holds(std::vector<std::string> texts)
{
    return ::testing::MakeMatcher(new HoldsTexts(std::move(texts)));
}

ChildRun run_in_child(const std::function<void()>& run)
{
    ChildRun ended;
    int ends[2];
    if (pipe(ends) != 0) {
        ADD_FAILURE() << "no pipe for the child's error stream";
        return ended;
    }
    // Text still buffered here would be copied into the child and could be written twice.
    static_cast<void>(std::fflush(nullptr));
    const pid_t child = fork();
    if (child == 0) {
        static_cast<void>(close(ends[0]));
        static_cast<void>(dup2(ends[1], STDERR_FILENO));
        run();
        // A run that returns did not end as a run ends.
        std::_Exit(99);
    }
    // The read below ends only when no write end is open, so the parent has to close its own.
    static_cast<void>(close(ends[1]));
    char buffer[4096];
    // Reading to the end comes before waitpid: a child that fills the pipe would otherwise block
    // while the parent waits for it.
    for (ssize_t count; (count = read(ends[0], buffer, sizeof buffer)) > 0;) {
        ended.errors.append(buffer, static_cast<std::size_t>(count));
    }
    static_cast<void>(close(ends[0]));
    int status = 0;
    // A failed fork is tested first, since waitpid with -1 would wait for any child of this
    // process.
    if (child < 0 || waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "the child run could not be started or waited for";
        return ended;
    }
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return ended;
}

namespace {

// The listing's lines for entries: "memory: NAME holds ...", "... leads to
// ...", "... is ...", after the screen's line and before the calls' lines.
std::vector<std::pair<std::string, std::string>> entry_lines(const ChildRun& run)
{
    std::vector<std::pair<std::string, std::string>> lines;
    const std::size_t screen = run.errors.find("memory: the screen got [");
    if (screen == std::string::npos) {
        return lines;
    }
    // The screen's text may run over several lines, so the entries are sought after its closing
    // bracket; adding 2 skips the bracket and the newline.
    std::istringstream stream(run.errors.substr(run.errors.find("]\nmemory: ", screen) + 2));
    for (std::string line; std::getline(stream, line);) {
        if (line.rfind("memory: ", 0) != 0 || line.rfind("memory: calls of ", 0) == 0) {
            continue;
        }
        for (const char* verb : {" holds ", " leads to ", " is "}) {
            // 8 is the length of "memory: ". In "memory: G.BAK holds ..." the verb is found at 13,
            // so the name is the 5 characters from 8.
            const std::size_t at = line.find(verb, 8);
            if (at != std::string::npos) {
                lines.emplace_back(line.substr(8, at - 8), line + "\n");
                break;
            }
        }
    }
    return lines;
}

} // namespace

std::string listed(const ChildRun& run, const std::string& name)
{
    for (const auto& [entry, line] : entry_lines(run)) {
        if (entry == name) {
            return line;
        }
    }
    return "";
}

std::vector<std::string> listed_names(const ChildRun& run)
{
    std::vector<std::string> names;
    for (const auto& [entry, line] : entry_lines(run)) {
        names.push_back(entry);
    }
    return names;
}

int listed_calls(const ChildRun& run, Call call)
{
    const std::string start = std::string("memory: calls of ") + memory_platform::word_for(call) + ": ";
    const std::size_t at = run.errors.find(start);
    // -1 means that the listing has no line for the call, as distinct from a line that counts 0;
    // atoi stops at the first character after the digits.
    return at == std::string::npos ? -1 : std::atoi(run.errors.c_str() + at + start.size());
}

void InMemory::SetUp()
{
    // The console as at a run's start: the last line ended, no note kept.
    print_text("\n");
    static_cast<void>(take_notes());
    memory_platform::reset();
    league_name[0] = '\0';
    backup_name[0] = '\0';
    league_argument = nullptr;
    // Dropped without a close, as TearDown has already closed what the case before left here.
    league_stream = nullptr;
    league_identity = {};
    league_length = -1;
}

void InMemory::TearDown()
{
    if (league_stream != nullptr) {
        static_cast<void>(std::fclose(league_stream));
        league_stream = nullptr;
    }
    EXPECT_EQ(memory_platform::streams_open(), 0) << "a stream was left open";
}

void InMemory::name_files(const std::string& prefix)
{
    // 5 is the four bytes of the extension and the ending zero. On failure the function returns
    // before strcpy could run past the array.
    ASSERT_LT(prefix.size() + 5, sizeof league_name);
    std::strcpy(league_name, (prefix + ".LGE").c_str());
    std::strcpy(backup_name, (prefix + ".BAK").c_str());
}

std::string InMemory::take_notes()
{
    ::testing::internal::CaptureStderr();
    write_queued_notes();
    return ::testing::internal::GetCapturedStderr();
}

std::FILE* InMemory::open_for_reading(const std::string& name)
{
    std::FILE* stream = nullptr;
    EXPECT_EQ(open_league_for_reading(name.c_str(), &stream, LeagueLock::none), LeagueOpening::opened) << name;
    if (stream != nullptr) {
        // Set before the first read, as setvbuf requires. Without a buffer stdio reads nothing
        // ahead of what the core asks for.
        EXPECT_EQ(std::setvbuf(stream, nullptr, _IONBF, 0), 0);
    }
    return stream;
}

} // namespace krestix_unit
