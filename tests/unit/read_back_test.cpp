// The patch pass and its read-back in the process: the league patched in the
// in-memory folder, then read back through a new open, with writes dropped,
// the file grown or cut, replaced, or a step failed in between.
#include <ostream>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "patch/patch_writer.h"
#include "patch/process.h"
#include "unit.h"

namespace krestix_unit {
namespace {

// The league G.LGE of bytes, recorded as the backup records it and open for
// update, as the run has it at the patch pass.
void open_league_for_patch(const std::string& bytes)
{
    memory_platform::put_file("G.LGE", bytes);
    memory_platform::put_file("G.BAK", bytes);
    InMemory::name_files("G");
    league_argument = "G";
    std::FILE* league_file = InMemory::open_for_reading("G.LGE");
    ASSERT_NE(league_file, nullptr);
    ASSERT_TRUE(record_league_to_patch(league_file));
    ASSERT_EQ(std::fclose(league_file), 0);
    ASSERT_EQ(open_recorded_league_for_update(), UpdateOpening::opened);
}

// Drops the write of table entry index to G.LGE, counted from the open for update.
std::function<void()> drop_entry(int index)
{
    return [index] { memory_platform::inject(Call::write, index + 1, Fault::drop, 0, "G.LGE"); };
}

// What another program does to G.LGE between the patch pass and the read-back.
void grow_league()
{
    memory_platform::set_bytes("G.LGE", patched_league() + "x");
}
void cut_league()
{
    memory_platform::set_bytes("G.LGE", patched_league().substr(0, 14000));
}
void replace_league()
{
    memory_platform::take_away("G.LGE");
    memory_platform::put_file("G.LGE", patched_league());
}
void put_folder_at_league()
{
    memory_platform::take_away("G.LGE");
    memory_platform::put_entry("G.LGE", memory_platform::Kind::folder);
}

std::function<void()> fail_next(Call call, int error)
{
    return [call, error] { memory_platform::fail(call, 1, error, "G.LGE"); };
}

// Nothing happens at that step.
const auto NO_STEP = [] {};

struct ReadBackCase {
    const char* name;
    std::function<void()> before_patch; // faults of the patch pass
    std::function<void()> after_patch;  // what happens before the read-back
    ReadBack outcome;
    std::int64_t length; // read back, where read
    int wrong_entry;     // the entry that reads back without its logo number, or -1
    int error;           // errno where unreadable
};

const ReadBackCase READ_BACK_CASES[] = {
    {"as_written", NO_STEP, NO_STEP, ReadBack::read, 16384, -1, 0},
    {"first_write_dropped", drop_entry(0), NO_STEP, ReadBack::read, 16384, 0, 0},
    {"sixth_write_dropped", drop_entry(5), NO_STEP, ReadBack::read, 16384, 5, 0},
    {"last_write_dropped", drop_entry(28), NO_STEP, ReadBack::read, 16384, 28, 0},
    {"grown_by_a_byte", NO_STEP, grow_league, ReadBack::read, 16385, -1, 0},
    {"cut_before_the_last_offset", NO_STEP, cut_league, ReadBack::read, 14000, 28, 0},
    {"sync_fails", NO_STEP, fail_next(Call::sync, EIO), ReadBack::not_durable, -1, -1, 0},
    {"close_fails", NO_STEP, fail_next(Call::close, EIO), ReadBack::not_durable, -1, -1, 0},
    {"open_fails", NO_STEP, fail_next(Call::open, EIO), ReadBack::unreadable, -1, -1, EIO},
    {"identity_unknown", NO_STEP, [] { memory_platform::fail(Call::identify, 1, EIO, "G.LGE"); },
     ReadBack::unreadable, -1, -1, EIO},
    {"read_fails", NO_STEP, fail_next(Call::read, EIO), ReadBack::unreadable, -1, -1, EIO},
    {"name_gone", NO_STEP, [] { memory_platform::take_away("G.LGE"); }, ReadBack::unreadable, -1, -1, ENOENT},
    {"another_file_at_the_name", NO_STEP, replace_league, ReadBack::replaced, -1, -1, 0},
    {"folder_at_the_name", NO_STEP, put_folder_at_league, ReadBack::replaced, -1, -1, 0},
};

class ReadBackOfPatch : public InMemory, public ::testing::WithParamInterface<ReadBackCase> {};

TEST_P(ReadBackOfPatch, ReadsWhatTheDeviceHolds)
{
    const ReadBackCase& step = GetParam();
    open_league_for_patch(league());
    step.before_patch();
    patch_logo_table();
    step.after_patch();
    LogoBytes bytes{};
    std::int64_t length = -1;
    errno = 0;
    const ReadBack outcome = sync_close_and_read_back(bytes, length);
    const int error = errno;
    EXPECT_EQ(outcome, step.outcome);
    EXPECT_EQ(league_stream, nullptr) << "the league is closed whatever the outcome";
    if (step.error != 0) {
        EXPECT_EQ(error, step.error);
    }
    if (outcome != ReadBack::read) {
        return;
    }
    EXPECT_EQ(length, step.length);
    for (std::size_t index = 0; index < 29; ++index) {
        const bool wrong = static_cast<int>(index) == step.wrong_entry;
        EXPECT_EQ(bytes.present[index] && bytes.value[index] == logo_of(index), !wrong) << index;
    }
}

// A case is shown by its name, not by its bytes.
void PrintTo(const ReadBackCase& shown, std::ostream* stream)
{
    *stream << shown.name;
}

INSTANTIATE_TEST_SUITE_P(Steps, ReadBackOfPatch, ::testing::ValuesIn(READ_BACK_CASES),
                         krestix_test::name_of<ReadBackCase>);

TEST_F(InMemory, VerifiedLeagueHoldsEveryLogoNumber)
{
    open_league_for_patch(league());
    patch_logo_table();
    close_and_verify_league_or_stop();
    EXPECT_EQ(memory_platform::bytes_of("G.LGE"), patched_league());
    EXPECT_EQ(memory_platform::calls(Call::sync, "G.LGE"), 1);
    EXPECT_EQ(memory_platform::screen(), krestix_test::labels(29));
}

// How a run stops in the patch pass or at its read-back: the status, the
// texts, and what the league holds after.
struct StopCase {
    const char* name;
    std::string league;
    std::function<void()> before_patch;
    std::function<void()> after_patch;
    int status;
    std::vector<std::string> texts;
};

std::string restore_message(std::size_t offset)
{
    return "\nError writing at address _" + std::to_string(offset) +
           "_.\nPlease restore the corrupted league: \nG.LGE to G.BAK";
}

const std::string RESTORE_COMMANDS = "krestix: to put back the bytes this run changed, run: krestix --restore 'G'\n"
                                     "krestix: to restore the league from its backup, run: cp 'G.BAK' 'G.LGE'\n";

std::string reads_back_as(std::size_t index)
{
    return "krestix: G.LGE was reported written, but its byte at offset " + std::to_string(offset_of(index)) +
           " reads back as " + std::to_string(byte_at(league(), offset_of(index))) + ", not the logo number " +
           std::to_string(logo_of(index)) + "\n";
}

const StopCase STOP_CASES[] = {
    {"first_write_dropped", league(), drop_entry(0), NO_STEP, EXIT_RESTORE_NEEDED,
     {reads_back_as(0), restore_message(13), RESTORE_COMMANDS}},
    {"sixth_write_dropped", league(), drop_entry(5), NO_STEP, EXIT_RESTORE_NEEDED,
     {reads_back_as(5), restore_message(offset_of(5)), RESTORE_COMMANDS}},
    {"grown_by_a_byte", league(), NO_STEP, grow_league, EXIT_RESTORE_NEEDED,
     {"krestix: G.LGE reads back 16385 bytes long after writing it, not 16384\n", restore_message(13)}},
    {"cut_short", league(), NO_STEP, cut_league, EXIT_RESTORE_NEEDED,
     {"krestix: G.LGE reads back 14000 bytes long after writing it, not 16384\n", restore_message(13)}},
    {"sync_fails", league(), NO_STEP, fail_next(Call::sync, EIO), EXIT_RESTORE_NEEDED, {restore_message(13)}},
    {"read_back_fails", league(), NO_STEP, fail_next(Call::read, EIO), EXIT_RESTORE_NEEDED,
     {"krestix: cannot read G.LGE back after writing it: Input/output error\n", restore_message(13)}},
    {"replaced_before_the_read_back", league(), NO_STEP, replace_league, EXIT_UNTOUCHED,
     {"krestix: G.LGE was replaced during the run, after krestix wrote to it; the file now at G.LGE was not written "
      "by krestix, and G.BAK holds the league as it was\n"}},
    {"write_fails_in_the_pass", league(), [] { memory_platform::fail(Call::write, 4, EIO, "G.LGE"); }, NO_STEP,
     EXIT_RESTORE_NEEDED, {restore_message(1315), RESTORE_COMMANDS, memory_platform::file_line("G.LGE",
                                                                                        krestix_test::with_logos(
                                                                                            league(), 3))}},
    {"league_ends_before_an_offset", league().substr(0, 5000), NO_STEP, NO_STEP, EXIT_RESTORE_NEEDED,
     {"\nEnd Of File Reached before completion of writing.\nPlease restore the corrupted league: \nG.LGE to G.BAK",
      memory_platform::file_line("G.LGE", krestix_test::with_logos(league().substr(0, 5000), 11))}},
};

class StopAtReadBack : public InMemory, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopAtReadBack, EndsTheRunWithItsReason)
{
    const StopCase& stop = GetParam();
    open_league_for_patch(stop.league);
    stop.before_patch();
    EXPECT_EXIT(
        {
            patch_logo_table();
            stop.after_patch();
            close_and_verify_league_or_stop();
        },
        ::testing::ExitedWithCode(stop.status), holds(stop.texts));
}

// A case is shown by its name, not by its bytes.
void PrintTo(const StopCase& shown, std::ostream* stream)
{
    *stream << shown.name;
}

INSTANTIATE_TEST_SUITE_P(Steps, StopAtReadBack, ::testing::ValuesIn(STOP_CASES), krestix_test::name_of<StopCase>);

} // namespace
} // namespace krestix_unit
