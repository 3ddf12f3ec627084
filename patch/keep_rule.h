// The keep rule: when an old backup is the league as it was before krestix
// wrote its logo numbers, and is therefore kept, never replaced by a copy of
// the league as it stands.
#pragma once

#include <cstdint>
#include <cstdio>

#include "message/message.h"
#include "patch/patch_writer.h"

// How a league and a backup of it compare.
struct BackupComparison {
    enum class Outcome { compared, other_length, league_unreadable, backup_unreadable };
    Outcome outcome;
    // Bytes that differ outside the table's offsets, and the first of them
    // (-1 when none). With stop_at_first, the count stops at 1.
    std::int64_t differing_outside;
    std::int64_t first_outside;
    // Whether the league holds its entry's logo number at every table offset
    // where the two differ.
    bool logo_numbers_only;
    // What the two hold at the table's offsets, as the comparison read them
    // (whole only when it compared the two to their ends).
    LogoBytes league_bytes;
    LogoBytes backup_bytes;
};

// Compares the league open as league, length bytes long, with the backup open
// as backup, both read whole from where they stand in the core's blocks. With
// stop_at_first it stops at the first byte that rules out the keep rule.
// An unreadable file, or a backup of another length, ends the comparison. An
// interrupt ends the process between blocks.
BackupComparison compare_league_with_backup(std::FILE* league, std::int64_t length, std::FILE* backup,
                                            bool stop_at_first);

// Opens backup_file for reading as a backup of its own: a regular file with
// this one name. Returns nullptr, with the words appended to why that say what
// stands there instead ("NAME is missing", "NAME cannot be read: REASON",
// "NAME is not a backup of its own (...)").
std::FILE* open_own_backup(const char* backup_file, Message& why);

// What the file open as file is of the file open as original, as a copy of it
// that was cut off may leave it: whole; the start of it, and no more; no
// longer than it, holding at each byte its byte or a zero, where a write of
// the copy never reached the disk (with_holes); or other. A read that fails
// gives other, with errno set. Both are read from their start, and original
// is put back there.
enum class PartOfCopy { whole, start, with_holes, other };
PartOfCopy part_of_copy(std::FILE* file, std::FILE* original);

// What the keep rule decided on an old backup.
enum class OldBackup { kept, replace, league_unreadable, backup_unreadable };

// Decides on backup_file for the league open as league at its start, length
// bytes long: kept when it is a regular file of its own (no link) of the
// league's length that differs from it only at table offsets where the league
// holds that entry's logo number, as an earlier run made it, since it is then
// the one copy of that league, and says so in a note; replace when there is
// none or it holds anything else, with league put back at its start for the
// copy. A file that could not be read whole is unreadable, with errno set, so
// that a backup is never kept, nor replaced, on a comparison that did not see
// it whole.
OldBackup judge_old_backup(std::FILE* league, std::int64_t length, const char* league_file, const char* backup_file);

// What a backup is to the league beside it, for --check and --restore alike.
enum class BackupVerdict {
    restorable,         // the league as it was: each table offset holds its byte or the logo number
    changed_outside,    // bytes differ outside the table's offsets
    changed_at_offsets, // a table offset holds neither the backup's byte nor the logo number
    of_patched_league,  // the backup holds the logo number at every table offset it reaches
    other_length,
    league_unreadable,
    backup_unreadable,
};

// Judges a whole comparison of a league with its backup.
BackupVerdict judge_backup_of_league(const BackupComparison& comparison);

// Judges the backup open as backup, at its start, as the source that a gone
// league could be made again from: restorable, of_patched_league, or
// backup_unreadable with errno set; bytes takes what it holds at the table's
// offsets. The backup is put back at its start.
BackupVerdict judge_backup_alone(std::FILE* backup, LogoBytes& bytes);

// The words that --check and --restore alike say of a backup verdict.

// True when league_bytes hold at some table offset neither the byte that
// backup_bytes hold nor the logo number: a change made since the backup.
bool changed_at_some_offset(const LogoBytes& league_bytes, const LogoBytes& backup_bytes);

// Writes the table offsets at which league_bytes show the league changed since
// the backup, each in decimal and hexadecimal with the three values, to
// standard output or to the error stream: "at offsets krestix writes, to
// values that are neither the backup's nor the logo numbers (at offset 315
// (0x013B) it holds 7, where NAME.BAK holds 12 and krestix writes 236; ...)".
void print_changed_offsets(const LogoBytes& league_bytes, const LogoBytes& backup_bytes, bool to_error_stream);

// Appends, for a backup judged of_patched_league, how far its logo numbers
// reach: "NAME.BAK holds the logo numbers at all 29 offsets", or "... at all 15
// offsets that it reaches of the 29".
void append_logo_numbers_held(Message& text, const LogoBytes& backup_bytes);

// True when bytes, a league's at the table's offsets, hold every entry's logo
// number: a league that needs nothing.
bool holds_every_logo_number(const LogoBytes& bytes);

// True when backup_bytes, a backup's bytes at the table's offsets, can give
// --restore-logos what it puts back: the backup reaches every offset and does
// not hold the logo number at all of them.
bool backup_holds_logo_bytes_to_put_back(const LogoBytes& backup_bytes);

// Appends the command line that runs krestix --restore-logos on the league as
// the command line named it, quoted as the platform's shell takes it, and
// what it does: "krestix --restore-logos 'L' puts back the logo bytes and
// keeps the rest".
void append_restore_logos_advice(Message& text);

// The words for what a backup judged of_patched_league is.
inline constexpr char BACKUP_OF_PATCHED_LEAGUE[] = "a backup of a league that krestix had already patched";

// The words after the count of bytes that differ: " byte differs" for 1,
// " bytes differ" for any other count.
const char* differ_words(std::int64_t count);

// The words between a file's name and the system's reason when it cannot be
// read: "NAME cannot be read: REASON".
inline constexpr char CANNOT_BE_READ[] = " cannot be read: ";
