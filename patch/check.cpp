#include "patch/check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/output.h"
#include "patch/backup.h"
#include "patch/keep_rule.h"
#include "patch/logo_table.h"
#include "patch/patch_writer.h"
#include "patch/process.h"
#include "platform/files.h"
#include "platform/video.h"

namespace {

// Says on the error stream why the league cannot be read, and ends the process.
[[noreturn]] void end_unreadable(LeagueOpening opening)
{
    Message report;
    describe_unopened_league(report, league_name, opening);
    print_error(report);
    end_run(EXIT_UNTOUCHED);
}

// The width of one entry of the table that a screen gets, with a blank after
// it, and the table's heading for two entries side by side.
constexpr std::size_t TABLE_CELL_WIDTH = 40;
constexpr char TABLE_HEADING[] = "entry      offset holds writes          entry      offset holds writes\n";

// How an entry's line ends, one line each and in the table, for an entry that
// holds another byte, its logo number, or that the league ends before.
constexpr const char* ENTRY_ENDS[2][3] = {
    {"",          " (in place)", ""         },
    {"         ", " in place",   " past end"},
};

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
    char line[128];
    std::size_t used = 0;
    for (std::size_t place = 0; place < rows * across; ++place) {
        const std::size_t index = place % across * rows + place / across;
        if (index < LOGO_TABLE.size()) {
            const LogoAssignment& entry = LOGO_TABLE[index];
            char offset[16];
            char held[16];
            char logo[16];
            format_number(offset, sizeof offset, entry.offset, 5);
            format_number(held, sizeof held, bytes.value[index], 3);
            format_number(logo, sizeof logo, entry.logo_number, 3);
            const bool right = bytes.present[index] && bytes.value[index] == entry.logo_number;
            in_place += right ? 1 : 0;
            // An entry past the league's end shows no byte: "-" in the table,
            // and in its line the "%.0s" takes the text and writes nothing.
            std::snprintf(line + used, sizeof line - used,
                          table                  ? "%.10s  %s   %s    %s%s "
                          : bytes.present[index] ? "%s offset %s: holds %s, krestix writes %s%s"
                                                 : "%s offset %s: the league ends before it%.0s, krestix writes %s%s",
                          entry.label, offset, bytes.present[index] ? held : "  -", logo,
                          ENTRY_ENDS[table][bytes.present[index] ? right : 2]);
            used = std::strlen(line);
        }
        if (!table || place % across == across - 1) {
            while (used > 0 && line[used - 1] == ' ') {
                --used;
            }
            line[used] = '\n';
            line[used + 1] = '\0';
            print_text(line);
            used = 0;
        }
    }
    return in_place;
}

// Prints whether backup_name holds the league open as league, length bytes
// long, as it was before krestix wrote to it, by the judgement --restore
// makes.
void print_backup_verdict(std::FILE* league, std::int64_t length)
{
    char line[3 * NAME_BUFFER_SIZE + 160];
    if (is_link_to_own_backup(league_name, backup_name)) {
        std::snprintf(line, sizeof line, "%s is a link to its own backup %s: no restore is possible\n", league_name,
                      backup_name);
        print_text(line);
        return;
    }
    char why[2 * NAME_BUFFER_SIZE + 128];
    std::FILE* backup = open_own_backup(backup_name, why, sizeof why);
    if (backup == nullptr) {
        std::snprintf(line, sizeof line, "%s: no restore is possible\n", why);
        print_text(line);
        return;
    }
    const BackupComparison comparison =
        seek_to(league, 0) ? compare_league_with_backup(league, length, backup, false)
                           : BackupComparison{BackupComparison::Outcome::league_unreadable, 0, -1, false, {}, {}};
    const int error = errno;
    static_cast<void>(std::fclose(backup));
    char count[24];
    char first[24];
    format_number(count, sizeof count, comparison.differing_outside, 0);
    format_number(first, sizeof first, comparison.first_outside, 0);
    switch (judge_backup_of_league(comparison)) {
    case BackupVerdict::restorable:
        std::snprintf(line, sizeof line,
                      "%s holds %s as it was before krestix wrote to it: krestix --restore can put it back\n",
                      backup_name, league_name);
        break;
    case BackupVerdict::changed_outside:
        std::snprintf(line, sizeof line,
                      "%s does not hold %s as it was: %s %s outside the 29 offsets, the first at offset %s; no "
                      "restore is possible\n",
                      backup_name, league_name, count,
                      comparison.differing_outside == 1 ? "byte differs" : "bytes differ", first);
        break;
    case BackupVerdict::changed_at_offsets:
        std::snprintf(line, sizeof line, "%s was changed since %s was made, ", league_name, backup_name);
        print_text(line);
        print_changed_offsets(comparison, false);
        std::snprintf(line, sizeof line, "; no restore is possible\n");
        break;
    case BackupVerdict::of_patched_league:
        std::snprintf(line, sizeof line, "%s holds the logo numbers ", backup_name);
        print_text(line);
        print_logo_reach(comparison.backup_bytes, false);
        std::snprintf(line, sizeof line,
                      ": it is a backup of a league that krestix had already patched, not of %s as it was; no restore "
                      "is possible\n",
                      league_name);
        break;
    case BackupVerdict::other_length:
        std::snprintf(line, sizeof line,
                      "%s does not hold %s as it was: it is of another length; no restore is possible\n", backup_name,
                      league_name);
        break;
    case BackupVerdict::league_unreadable:
        std::snprintf(line, sizeof line, "%s could not be compared with %s: %s\n", backup_name, league_name,
                      describe_error(error));
        break;
    case BackupVerdict::backup_unreadable:
        std::snprintf(line, sizeof line, "%s cannot be read: %s\n", backup_name, describe_error(error));
        break;
    }
    print_text(line);
}

// Says on the error stream, for a league that is missing, whether --restore
// can make it again from its backup, by the judgement --restore makes.
void report_whether_league_can_be_made_again()
{
    char why[2 * NAME_BUFFER_SIZE + 128];
    char line[sizeof why + NAME_BUFFER_SIZE + 160];
    std::FILE* backup = open_own_backup(backup_name, why, sizeof why);
    if (backup == nullptr) {
        std::snprintf(line, sizeof line, "krestix: %s: krestix --restore cannot make %s again\n", why, league_name);
        print_error(line);
        return;
    }
    LogoBytes bytes{};
    const BackupVerdict verdict = judge_backup_alone(backup, bytes);
    const int error = errno;
    static_cast<void>(std::fclose(backup));
    if (verdict == BackupVerdict::restorable) {
        std::snprintf(line, sizeof line, "krestix: krestix --restore can make %s again from %s\n", league_name,
                      backup_name);
    } else if (verdict == BackupVerdict::of_patched_league) {
        std::snprintf(line, sizeof line,
                      "krestix: %s is a backup of a league that krestix had already patched: krestix --restore "
                      "cannot make %s again from it\n",
                      backup_name, league_name);
    } else {
        std::snprintf(line, sizeof line, "krestix: %s cannot be read: %s\n", backup_name, describe_error(error));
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
        Message report;
        describe_unopened_league(report, league_name, opening);
        print_error(report);
        if (missing) {
            report_whether_league_can_be_made_again();
        }
        end_run(EXIT_UNTOUCHED);
    }
    const std::int64_t length = length_of(league);
    LogoBytes bytes{};
    if (length < 0 || !read_logo_bytes(league, bytes)) {
        end_unreadable(LeagueOpening::failed);
    }
    const std::size_t in_place = print_entries(bytes);
    char summary[NAME_BUFFER_SIZE + 96];
    char count[8];
    format_number(count, sizeof count, static_cast<std::int64_t>(in_place), 0);
    std::snprintf(summary, sizeof summary, "%s of 29 logo numbers are in place in %s\n", count, league_name);
    print_text(summary);
    print_backup_verdict(league, length);
    static_cast<void>(std::fclose(league));
    end_run(in_place == LOGO_TABLE.size() ? EXIT_PATCHED : EXIT_NOT_IN_PLACE);
}
