#include "patch/check.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "console/output.h"
#include "patch/backup.h"
#include "patch/backup_verdict.h"
#include "patch/format_rule.h"
#include "patch/keep_rule.h"
#include "patch/logo_table.h"
#include "patch/patch_writer.h"
#include "patch/process.h"
#include "platform/files.h"
#include "platform/video.h"

namespace {

// Says on the error stream why the league cannot be read.
void print_unopened_league(LeagueOpening opening)
{
    Message report;
    describe_unopened_league(report, league_name, opening);
    print_error(report);
}

// The end of each line that says no restore is possible.
constexpr char NO_RESTORE[] = "; no restore is possible\n";

// How the entries are laid out: the words around each entry's fields, and
// for a screen the table's heading and the width of one entry in it, a blank
// after it included, with two entries side by side.
struct EntryLayout {
    std::size_t label_width;   // the characters of the label shown
    const char* before_offset; // nullptr where the offset is left out
    const char* before_byte;   // where the league holds a byte at the offset
    const char* past_end;      // instead, where the league ends before the offset
    const char* before_logo_number;
    const char* ends[3]; // for another byte, the logo number, and past the end
    const char* heading; // nullptr for a line per entry, for a file or a pipe
    std::size_t cell_width;
};

// A line per entry.
constexpr EntryLayout LINE_LAYOUT{
    .label_width = LABEL_WIDTH,
    .before_offset = " offset ",
    .before_byte = ": holds ",
    .past_end = ": the league ends before it",
    .before_logo_number = ", krestix writes ",
    .ends = {"", " (in place)", ""},
    .heading = nullptr,
    .cell_width = 0
};
// On 80 columns, cells of 40 with the numbers 5, 3 and 3 wide.
constexpr EntryLayout WIDE_TABLE{
    .label_width = 10,
    .before_offset = "  ",
    .before_byte = "   ",
    .past_end = "     -",
    .before_logo_number = "    ",
    .ends = {"          ", " in place ", " past end "},
    .heading = "entry      offset holds writes          entry      offset holds writes\n",
    .cell_width = 40
};
// On 40 columns, cells of 20: the label, the byte the league holds ("-" past
// its end) and the logo number, without the offset, which the wide table and
// a file give.
constexpr EntryLayout NARROW_TABLE{
    .label_width = 10,
    .before_offset = nullptr,
    .before_byte = " ",
    .past_end = "   -",
    .before_logo_number = "  ",
    .ends = {" ", " ", " "},
    .heading = "entry     byte logo entry     byte logo\n",
    .cell_width = 20
};

// The two entries a table row holds side by side.
constexpr std::size_t TABLE_ACROSS = 2;

// True when every entry of table fills its cell exactly, whatever the league
// holds, so that the columns line up under the heading, and the heading and
// each row leave the last column of the screen free.
constexpr bool cells_line_up(const EntryLayout& table)
{
    const std::size_t byte = std::string_view(table.before_byte).size() + 3;
    const std::size_t offset = table.before_offset != nullptr ? std::string_view(table.before_offset).size() + 5 : 0;
    const std::size_t filled =
        table.label_width + offset + byte + std::string_view(table.before_logo_number).size() + 3;
    bool lined_up = std::string_view(table.past_end).size() == byte &&
                    std::string_view(table.heading).size() <= TABLE_ACROSS * table.cell_width;
    for (const char* end : table.ends) {
        lined_up = lined_up && filled + std::string_view(end).size() == table.cell_width && end[0] == ' ' &&
                   end[std::string_view(end).size() - 1] == ' ';
    }
    return lined_up;
}
static_assert(cells_line_up(WIDE_TABLE) && cells_line_up(NARROW_TABLE));

// The layout of the entries on a screen of columns columns, 0 for a file or
// a pipe: the widest table that fits, so that the whole of --check stays on a
// screen of 25 rows at 80 columns and at 40.
const EntryLayout& entry_layout(std::size_t columns)
{
    if (columns == 0) {
        return LINE_LAYOUT;
    }
    return columns >= TABLE_ACROSS * WIDE_TABLE.cell_width ? WIDE_TABLE : NARROW_TABLE;
}

// Appends entry index to line in layout and returns whether the league holds
// its logo number.
bool append_entry(Message& line, std::size_t index, const LogoBytes& bytes, const EntryLayout& layout)
{
    const LogoAssignment& entry = LOGO_TABLE[index];
    const bool present = bytes.present[index];
    const bool right = present && bytes.value[index] == entry.logo_number;
    append_at_most(line, entry.label, layout.label_width);
    if (layout.before_offset != nullptr) {
        append(line, layout.before_offset);
        append_number(line, entry.offset, 5);
    }
    if (present) {
        append(line, layout.before_byte);
        append_number(line, bytes.value[index], 3);
    } else {
        append(line, layout.past_end);
    }
    append(line, layout.before_logo_number);
    append_number(line, entry.logo_number, 3);
    append(line, layout.ends[present ? (right ? 1 : 0) : 2]);
    return right;
}

// Prints the entries and returns how many hold their logo number. A file or a
// pipe gets one line per entry. A screen gets a table under one heading, the
// entries down each of its two columns.
std::size_t print_entries(const LogoBytes& bytes)
{
    const EntryLayout& layout = entry_layout(video_screen_columns());
    const std::size_t across = layout.heading != nullptr ? TABLE_ACROSS : 1;
    const std::size_t rows = (LOGO_TABLE.size() + across - 1) / across;
    if (layout.heading != nullptr) {
        print_text(layout.heading);
    }
    std::size_t in_place = 0;
    for (std::size_t row = 0; row < rows; ++row) {
        Message line;
        for (std::size_t column = 0; column < across; ++column) {
            const std::size_t index = column * rows + row;
            if (index < LOGO_TABLE.size()) {
                in_place += append_entry(line, index, bytes, layout) ? 1U : 0U;
            }
        }
        while (line.length > 0 && line.text[line.length - 1] == ' ') {
            line.text[--line.length] = '\0';
        }
        append(line, "\n");
        print_text(line);
    }
    return in_place;
}

// Ends line, the verdict on a league changed since its backup was made, with
// what can still be done: --restore-logos puts back the logo bytes and keeps
// those changes, where the backup has logo bytes to put back.
void append_changed_since_ending(Message& line, const LogoBytes& backup_bytes)
{
    if (!backup_holds_logo_bytes_to_put_back(backup_bytes)) {
        append(line, NO_RESTORE);
        return;
    }
    append(line, "; krestix --restore cannot put it back, but ");
    append_restore_logos_advice(line);
    append(line, "\n");
}

// Prints whether backup_name holds the league open as league, length bytes
// long, as it was before krestix wrote to it, by the judgement --restore
// makes.
void print_backup_verdict(std::FILE* league, std::int64_t length)
{
    if (is_link_to_own_backup(league_name, backup_name)) {
        print_text(message_of(league_name, " is a link to its own backup ", backup_name, ": no restore is possible\n"));
        return;
    }
    Message line;
    std::FILE* backup = open_own_backup(backup_name, line);
    if (backup == nullptr) {
        const bool other_leagues = errno == OTHER_LEAGUES_FILE;
        append(line, ": no restore is possible\n");
        print_text(line);
        if (other_leagues) {
            // The backup's name leads to another league's file: no answer
            // about this league's backup can be given.
            end_run(EXIT_UNTOUCHED);
        }
        return;
    }
    // A league made again in part, by the judgement --restore makes.
    const PartOfCopy part = LEAGUES_MAY_BE_MADE_AT_THEIR_NAMES && may_be_made_in_part(league, backup, league_name)
                                ? part_of_copy(league, backup)
                                : PartOfCopy::other;
    const char* unreadable = nullptr;
    if (part == PartOfCopy::start ||
        (part == PartOfCopy::with_holes && mark_of_making_stands(league_name, backup, unreadable))) {
        static_cast<void>(std::fclose(backup));
        append_all(line, league_name, part == PartOfCopy::start ? " is shorter than " : " holds no more than ",
                   backup_name, part == PartOfCopy::start ? " and holds its start" : "'s bytes and holes",
                   ": a league that krestix --restore began to make again and did not finish; krestix --restore can "
                   "finish it\n");
        print_text(line);
        return;
    }
    const BackupComparison comparison =
        seek_to(league, 0) ? compare_league_with_backup(league, length, backup, false)
                           : BackupComparison{BackupComparison::Outcome::league_unreadable, 0, -1, false, {}, {}};
    const int error = errno;
    static_cast<void>(std::fclose(backup));
    switch (judge_backup_of_league(comparison)) {
    case BackupVerdict::restorable:
        append_all(line, backup_name, " holds ", league_name,
                   " as it was before krestix wrote to it: krestix --restore can put it back\n");
        break;
    case BackupVerdict::changed_outside:
        append_all(line, backup_name, " does not hold ", league_name, " as it was: ", comparison.differing_outside,
                   differ_words(comparison.differing_outside), " outside the ", LOGO_TABLE.size(),
                   " offsets, the first at offset ", comparison.first_outside);
        append_changed_since_ending(line, comparison.backup_bytes);
        break;
    case BackupVerdict::changed_at_offsets:
        print_text(message_of(league_name, " was changed since ", backup_name, " was made, "));
        print_changed_offsets(comparison.league_bytes, comparison.backup_bytes, false);
        append_changed_since_ending(line, comparison.backup_bytes);
        break;
    case BackupVerdict::of_patched_league:
        append_logo_numbers_held(line, comparison.backup_bytes);
        append_all(line, ": it is ", BACKUP_OF_PATCHED_LEAGUE, ", not of ", league_name, " as it was", NO_RESTORE);
        break;
    case BackupVerdict::other_length:
        append_all(line, backup_name, " does not hold ", league_name, " as it was: it is of another length",
                   NO_RESTORE);
        break;
    case BackupVerdict::league_unreadable:
        append_all(line, backup_name, " could not be compared with ", league_name, ": ", describe_error(error), "\n");
        break;
    case BackupVerdict::backup_unreadable:
        append_all(line, backup_name, CANNOT_BE_READ, describe_error(error), "\n");
        break;
    }
    print_text(line);
}

// Says on the error stream, for a league that is missing, whether --restore
// can make it again from its backup, by the judgement --restore makes.
void report_whether_league_can_be_made_again()
{
    Message line = message_of("krestix: ");
    std::FILE* backup = open_own_backup(backup_name, line);
    if (backup == nullptr) {
        append_all(line, ": krestix --restore cannot make ", league_name, " again\n");
        print_error(line);
        return;
    }
    LogoBytes bytes{};
    const BackupVerdict verdict = judge_backup_alone(backup, bytes);
    const int error = errno;
    static_cast<void>(std::fclose(backup));
    if (verdict == BackupVerdict::restorable && !folder_takes_new_files(league_name)) {
        append_all(line, "krestix --restore cannot make ", league_name, " again from ", backup_name,
                   ": its folder takes no new file (", describe_error(errno), ")\n");
    } else if (verdict == BackupVerdict::restorable) {
        append_all(line, "krestix --restore can make ", league_name, " again from ", backup_name, "\n");
    } else if (verdict == BackupVerdict::of_patched_league) {
        append_all(line, backup_name, " is ", BACKUP_OF_PATCHED_LEAGUE, ": krestix --restore cannot make ", league_name,
                   " again from it\n");
    } else {
        append_all(line, backup_name, CANNOT_BE_READ, describe_error(error), "\n");
    }
    print_error(line);
}

} // namespace

void check_league()
{
    std::FILE* league = nullptr;
    // No lock: a look at the league must never hold up a run or a restore.
    const LeagueOpening opening = open_league_for_reading(league_name, &league, LeagueLock::none);
    if (opening != LeagueOpening::opened) {
        const int error = errno;
        const bool missing = opening == LeagueOpening::failed && error == ENOENT && !file_exists(league_name);
        errno = error;
        print_unopened_league(opening);
        if (missing) {
            report_whether_league_can_be_made_again();
        }
        end_run(EXIT_UNTOUCHED);
    }
    // A file of another kind gets no table, since a run refuses it.
    switch (judge_file_format(league, league_name)) {
    case FileFormat::league:
        break;
    case FileFormat::unreadable:
        print_unopened_league(LeagueOpening::failed);
        [[fallthrough]];
    case FileFormat::other_kind:
        end_run(EXIT_UNTOUCHED);
    }
    const std::int64_t length = length_of(league);
    LogoBytes bytes{};
    if (length < 0 || !read_logo_bytes(league, bytes)) {
        print_unopened_league(LeagueOpening::failed);
        end_run(EXIT_UNTOUCHED);
    }
    const std::size_t in_place = print_entries(bytes);
    print_text(message_of(in_place, " of ", LOGO_TABLE.size(), " logo numbers are in place in ", league_name, "\n"));
    print_backup_verdict(league, length);
    static_cast<void>(std::fclose(league));
    end_after_answer(in_place == LOGO_TABLE.size() ? EXIT_IN_PLACE : EXIT_NOT_IN_PLACE);
}
