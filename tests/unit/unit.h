// What the unit cases share: a fixture that gives each case a fresh in-memory
// folder and a fresh run, and the matcher of a death test's error stream.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/memory/memory.h"
#include "tests/support.h"

namespace krestix_unit {

using memory_platform::Call;
using memory_platform::Fault;

// A synthetic league of 16 KiB, past the last table offset, which spans four of
// the in-memory core's blocks; and its bytes with every logo written.
inline constexpr std::size_t LEAGUE_SIZE = 16384;
std::string league();
std::string patched_league();

// bytes with the byte at offset set to value.
std::string with_byte(std::string bytes, std::size_t offset, unsigned char value);

// The byte that bytes hold at offset, as a number for a text.
unsigned byte_at(const std::string& bytes, std::size_t offset);

// The league's offset and logo number of table entry index, from the tests' own table.
std::size_t offset_of(std::size_t index);
unsigned logo_of(std::size_t index);

// What stands at G.LGE or G.BAK before a case: a file's bytes, nothing, or an
// entry of another kind or a link.
struct Standing {
    enum class What {
        nothing,
        file,
        folder,
        link_to_backup,        // a symbolic link to G.BAK
        second_name_of_league, // a second name of G.LGE's file
        link_to_other,         // a symbolic link to OTHER, a file of the bytes
        file_with_other_name,  // a file of the bytes that OTHER names too
    } what = What::nothing;
    std::string bytes;
};

inline Standing file(std::string bytes)
{
    return {Standing::What::file, std::move(bytes)};
}
inline const Standing NOTHING{};
inline const Standing FOLDER{Standing::What::folder, ""};
inline const Standing LINK_TO_BACKUP{Standing::What::link_to_backup, ""};
inline const Standing SECOND_NAME_OF_LEAGUE{Standing::What::second_name_of_league, ""};

// Lays out G.LGE and G.BAK: the files first, then the names that lead to them.
void lay_out(const Standing& league_standing, const Standing& backup_standing);

// A failure to inject into a case: the occurrence-th call of call on name
// (on any file where name is empty) fails with error; none where occurrence
// is 0.
struct Injected {
    Call call;
    int occurrence;
    int error;
    const char* name;
};
inline constexpr Injected NO_FAULT{Call::open, 0, 0, ""};

void inject(const Injected& fault);

// A matcher of a death test's error stream that holds each of texts.
::testing::Matcher<const std::string&> holds(std::vector<std::string> texts);

// How a run in a child process ended, and what it wrote to its error stream,
// the memory platform's listing at its end among it.
struct ChildRun {
    int status = -1; // -1 when it did not exit
    int signal = 0;  // the signal that ended it, or 0
    std::string errors;
};

// Runs run, which is to end the process, in a child process of its own, as a
// death test does, and returns how it ended, for cases that judge many runs.
ChildRun run_in_child(const std::function<void()>& run);

// What the listing at the end of the run says of name: its file_line, the
// line of another entry, or "" when nothing stood there.
std::string listed(const ChildRun& run, const std::string& name);

// The names that the listing at the end of the run holds, in order.
std::vector<std::string> listed_names(const ChildRun& run);

// How many calls of call the run made, by its listing.
int listed_calls(const ChildRun& run, Call call);

// A fresh folder, a fresh run: the memory platform reset, the process-wide
// state of the core as at the start of a run, and no note kept.
class InMemory : public ::testing::Test {
  public:
    // Names the league prefix.LGE and its backup prefix.BAK, as the naming
    // rule does for a plain argument.
    static void name_files(const std::string& prefix);

    // The notes that the core kept for the error stream, written out and
    // taken.
    static std::string take_notes();

    // Opens name for reading as the core's backup opens the league (no lock
    // taken), unbuffered; fails the case when it cannot.
    static std::FILE* open_for_reading(const std::string& name);

  protected:
    void SetUp() override;
    // Closes the league's stream where a case left it open (a death test's
    // parent, whose child ran the rest), and checks that no other stream is.
    void TearDown() override;
};

} // namespace krestix_unit
