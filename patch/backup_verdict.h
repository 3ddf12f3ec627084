// What a backup is to the league beside it, for --check and --restore alike,
// and the words that both say of it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "message/message.h"
#include "patch/keep_rule.h"
#include "patch/patch_writer.h"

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
