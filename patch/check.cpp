#include "patch/check.h"

#include <cerrno>
#include <cstdio>

#include "console/output.h"
#include "patch/backup.h"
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

// The width of one entry of the table that a screen gets, with a blank after
// it, and the table's heading for two entries side by side.
constexpr std::size_t TABLE_CELL_WIDTH = 40;
constexpr char TABLE_HEADING[] = "entry      offset holds writes          entry      offset holds writes\n";

// The words around an entry's fields, in a line of its own and in a cell of
// the table, which fills TABLE_CELL_WIDTH with the numbers 5, 3 and 3 wide.
struct EntryWords {
    std::size_t label_width; // the characters of the label shown
    const char* before_offset;
    const char* before_byte; // where the league holds a byte at the offset
    const char* past_end;    // instead, where the league ends before the offset
    const char* before_logo_number;
    const char* ends[3]; // for another byte, the logo number, and past the end
};
constexpr EntryWords LINE_WORDS{
    LABEL_WIDTH, " offset ", ": holds ", ": the league ends before it", ", krestix writes ", {"", " (in place)", ""}
};
constexpr EntryWords CELL_WORDS{
    10, "  ", "   ", "     -", "    ", {"          ", " in place ", " past end "}
};

// Appends entry index to line, as a line of its own or as a cell of the
// table, and returns whether the league holds its logo number.
bool append_entry(Message& line, std::size_t index, const LogoBytes& bytes, bool table)
{
    const EntryWords& words = table ? CELL_WORDS : LINE_WORDS;
    const LogoAssignment& entry = LOGO_TABLE[index];
    const bool present = bytes.present[index];
    const bool right = present && bytes.value[index] == entry.logo_number;
    append_at_most(line, entry.label, words.label_width);
    append(line, words.before_offset);
    append_number(line, entry.offset, 5);
    if (present) {
        append(line, words.before_byte);
        append_number(line, bytes.value[index], 3);
    } else {
        append(line, words.past_end);
    }
    append(line, words.before_logo_number);
    append_number(line, entry.logo_number, 3);
    append(line, words.ends[present ? (right ? 1 : 0) : 2]);
    return right;
}

// Prints the entries and returns how many hold their logo number. A file or a
// pipe gets one line per entry. A screen gets a table under one heading, the
// entries down each of its columns and two of them side by side where the
// screen has room, so that on 80 columns the whole of --check stays on a
// screen of 25 rows.
std::size_t print_entries(const LogoBytes& bytes)
{
    const std::size_t columns = video_screen_columns();
    const bool table = columns != 0;
    const std::size_t across = columns >= 2 * TABLE_CELL_WIDTH ? 2 : 1;
    const std::size_t rows = (LOGO_TABLE.size() + across - 1) / across;
    if (table) {
        print_text(TABLE_HEADING + (2 - across) * TABLE_CELL_WIDTH);
    }
    std::size_t in_place = 0;
    for (std::size_t row = 0; row < rows; ++row) {
        Message line;
        for (std::size_t column = 0; column < across; ++column) {
            const std::size_t index = column * rows + row;
            if (index < LOGO_TABLE.size()) {
                in_place += append_entry(line, index, bytes, table) ? 1U : 0U;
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
        append(line, ": no restore is possible\n");
        print_text(line);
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
                   " offsets, the first at offset ", comparison.first_outside, NO_RESTORE);
        break;
    case BackupVerdict::changed_at_offsets:
        print_text(message_of(league_name, " was changed since ", backup_name, " was made, "));
        print_changed_offsets(comparison, false);
        append(line, NO_RESTORE);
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
    end_run(in_place == LOGO_TABLE.size() ? EXIT_IN_PLACE : EXIT_NOT_IN_PLACE);
}
