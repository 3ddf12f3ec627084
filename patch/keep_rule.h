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

// The words between a file's name and the system's reason when it cannot be
// read: "NAME cannot be read: REASON".
inline constexpr char CANNOT_BE_READ[] = " cannot be read: ";
