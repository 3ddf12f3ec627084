/*
 * Boils a league's and its backup's bytes at the table's offsets down to one verdict, and words
 * the findings for messages. The verdict on a pair and the printed list of changes rest on the
 * same per-offset test, so the list names just the offsets that led to the verdict. The other
 * judgements rest on one shared count of offsets reached and logo numbers held. Nothing is kept
 * between calls.
 */
#include "patch/backup_verdict.h"

#include <cstddef>

#include "console/output.h"
#include "patch/logo_table.h"
#include "patch/process.h"
#include "platform/files.h"

namespace {

// True when the league holds at entry index neither the backup's byte nor the
// logo number: a change made since the backup.
bool changed_at(const LogoBytes& league_bytes, const LogoBytes& backup_bytes, std::size_t index)
{
    const std::uint8_t held = league_bytes.value[index];
    // With backup byte 12 and logo number 236, a held 7 is a change, while 12 or 236 is not. An
    // offset past the league's end never counts as one.
    return league_bytes.present[index] && held != backup_bytes.value[index] && held != LOGO_TABLE[index].logo_number;
}

// A table offset in hexadecimal, four digits, as "0x013B": every offset is
// below 10000h.
DecimalText hexadecimal_text(std::int32_t offset)
{
    // Only the last entry is tested, so this speaks for all of them as long as the table ascends
    // by offset.
    static_assert(LOGO_TABLE.back().offset < 0x10000, "four digits hold every offset");
    DecimalText text{"0x0000"};
    // Fills from the right, lowest four bits first: 315 puts B at place 5, then 3, 1 and 0.
    // Stopping at place 2 keeps the "0x".
    for (std::size_t place = 5; place >= 2; --place, offset >>= 4) {
        text.digits[place] = "0123456789ABCDEF"[offset & 0xF];
    }
    return text;
}

// How many table offsets bytes holds, and how many of them hold their logo number.
void count_logo_numbers(const LogoBytes& bytes, std::size_t& present, std::size_t& logo_numbers)
{
    present = 0;
    logo_numbers = 0;
    for (std::size_t index = 0; index < LOGO_TABLE.size(); ++index) {
        if (bytes.present[index]) {
            ++present;
            logo_numbers += bytes.value[index] == LOGO_TABLE[index].logo_number ? 1U : 0U;
        }
    }
}

// True when bytes, of a backup, hold the logo number at every table offset
// they reach, and reach one: what a backup of a patched league holds.
bool holds_logo_numbers_throughout(const LogoBytes& bytes)
{
    std::size_t present = 0;
    std::size_t logo_numbers = 0;
    count_logo_numbers(bytes, present, logo_numbers);
    // Without the first test, a backup too short to reach any offset would pass as 0 == 0.
    return present > 0 && logo_numbers == present;
}

void print_to(const char* text, bool to_error_stream)
{
    if (to_error_stream) {
        print_error(text);
    } else {
        print_text(text);
    }
}

} // namespace

BackupVerdict judge_backup_of_league(const BackupComparison& comparison)
{
    switch (comparison.outcome) {
    case BackupComparison::Outcome::compared:
        break;
    case BackupComparison::Outcome::other_length:
        return BackupVerdict::other_length;
    case BackupComparison::Outcome::league_unreadable:
        return BackupVerdict::league_unreadable;
    case BackupComparison::Outcome::backup_unreadable:
        return BackupVerdict::backup_unreadable;
    }
    // Comes before the look at the offsets, so a difference outside them decides even when the
    // backup holds logo numbers throughout.
    if (comparison.differing_outside != 0) {
        return BackupVerdict::changed_outside;
    }
    // Must precede the last test: a patched league equal to its backup shows no change there and
    // would pass as restorable.
    if (holds_logo_numbers_throughout(comparison.backup_bytes)) {
        return BackupVerdict::of_patched_league;
    }
    return changed_at_some_offset(comparison.league_bytes, comparison.backup_bytes) ? BackupVerdict::changed_at_offsets
                                                                                    : BackupVerdict::restorable;
}

BackupVerdict judge_backup_alone(std::FILE* backup, LogoBytes& bytes)
{
    // Drops error and end-of-file flags left by earlier reads of the stream.
    std::clearerr(backup);
    if (!seek_to(backup, 0) || !read_logo_bytes(backup, bytes) || !seek_to(backup, 0)) {
        return BackupVerdict::backup_unreadable;
    }
    // With no league to compare, only the backup's own bytes count; one that reaches no offset is
    // restorable.
    return holds_logo_numbers_throughout(bytes) ? BackupVerdict::of_patched_league : BackupVerdict::restorable;
}

bool changed_at_some_offset(const LogoBytes& league_bytes, const LogoBytes& backup_bytes)
{
    for (std::size_t index = 0; index < LOGO_TABLE.size(); ++index) {
        if (changed_at(league_bytes, backup_bytes, index)) {
            return true;
        }
    }
    return false;
}

void print_changed_offsets(const LogoBytes& league_bytes, const LogoBytes& backup_bytes, bool to_error_stream)
{
    // Opens the bracket that the last line closes, so call this only when some offset changed, or
    // the brackets stay empty.
    print_to("at offsets krestix writes, to values that are neither the backup's nor the logo numbers (",
             to_error_stream);
    const char* separator = "at offset ";
    for (std::size_t index = 0; index < LOGO_TABLE.size(); ++index) {
        if (changed_at(league_bytes, backup_bytes, index)) {
            print_to(message_of(separator, LOGO_TABLE[index].offset, " (",
                                hexadecimal_text(LOGO_TABLE[index].offset).digits, ") it holds ",
                                league_bytes.value[index], ", where ", backup_name, " holds ",
                                backup_bytes.value[index], " and krestix writes ", LOGO_TABLE[index].logo_number)
                         .text,
                     to_error_stream);
            separator = "; at offset ";
        }
    }
    print_to(")", to_error_stream);
}

void append_logo_numbers_held(Message& text, const LogoBytes& backup_bytes)
{
    std::size_t present = 0;
    std::size_t logo_numbers = 0;
    count_logo_numbers(backup_bytes, present, logo_numbers);
    // Says "all" without comparing the two counts, hence the need for a backup already judged
    // of_patched_league.
    append_all(text, backup_name, " holds the logo numbers at all ", present, " offsets");
    if (present != LOGO_TABLE.size()) {
        append_all(text, " that it reaches of the ", LOGO_TABLE.size());
    }
}

bool holds_every_logo_number(const LogoBytes& bytes)
{
    std::size_t present = 0;
    std::size_t logo_numbers = 0;
    count_logo_numbers(bytes, present, logo_numbers);
    // Measured against the whole table, not present: a short league with 15 of 15 in place still
    // fails.
    return logo_numbers == LOGO_TABLE.size();
}

bool backup_holds_logo_bytes_to_put_back(const LogoBytes& backup_bytes)
{
    std::size_t present = 0;
    std::size_t logo_numbers = 0;
    count_logo_numbers(backup_bytes, present, logo_numbers);
    // With 29 entries, 29 reached and 28 logo numbers gives true; 29 and 29, or only 15 reached,
    // gives false.
    return present == LOGO_TABLE.size() && logo_numbers != present;
}

void append_restore_logos_advice(Message& text)
{
    format_restore_command(text, "--restore-logos", league_argument != nullptr ? league_argument : league_name);
    append(text, " puts back the logo bytes and keeps the rest");
}

const char* differ_words(std::int64_t count)
{
    return count == 1 ? " byte differs" : " bytes differ";
}
