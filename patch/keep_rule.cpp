#include "patch/keep_rule.h"

#include <cerrno>
#include <cstring>

#include "console/output.h"
#include "patch/blocks.h"
#include "patch/logo_table.h"
#include "patch/process.h"
#include "platform/files.h"
#include "platform/interrupts.h"

namespace {

// Returns the logo number that the table writes at position, or -1 where it
// writes none.
int logo_written_at(std::int64_t position)
{
    for (const LogoAssignment& entry : LOGO_TABLE) {
        if (entry.offset == position) {
            return entry.logo_number;
        }
    }
    return -1;
}

// The bytes compared at a time where two blocks differ somewhere.
constexpr std::size_t STRETCH = 64;

// Adds to comparison what the count bytes of league_bytes and backup_bytes,
// from position on, show; returns false once stop_at_first has seen enough.
bool compare_block(BackupComparison& comparison, const char* league_bytes, const char* backup_bytes,
                   std::size_t count, std::int64_t position, bool stop_at_first)
{
    if (std::memcmp(league_bytes, backup_bytes, count) == 0) {
        return true;
    }
    for (std::size_t index = 0; index < count; ++index) {
        // Equal stretches are passed over a stretch at a time.
        if (index % STRETCH == 0 && count - index >= STRETCH &&
            std::memcmp(league_bytes + index, backup_bytes + index, STRETCH) == 0) {
            index += STRETCH - 1;
            continue;
        }
        if (league_bytes[index] == backup_bytes[index]) {
            continue;
        }
        const std::int64_t at = position + static_cast<std::int64_t>(index);
        const int logo_number = logo_written_at(at);
        if (logo_number >= 0) {
            if (static_cast<unsigned char>(league_bytes[index]) != logo_number) {
                comparison.logo_numbers_only = false;
                if (stop_at_first) {
                    return false;
                }
            }
            continue;
        }
        if (comparison.differing_outside == 0) {
            comparison.first_outside = at;
        }
        ++comparison.differing_outside;
        if (stop_at_first) {
            return false;
        }
    }
    return true;
}

} // namespace

BackupComparison compare_league_with_backup(std::FILE* league, std::int64_t length, std::FILE* backup,
                                            bool stop_at_first)
{
    BackupComparison comparison{BackupComparison::Outcome::compared, 0, -1, true};
    const std::int64_t backup_length = length_of(backup);
    if (backup_length < 0 || std::setvbuf(backup, nullptr, _IONBF, 0) != 0) {
        comparison.outcome = BackupComparison::Outcome::backup_unreadable;
        return comparison;
    }
    if (backup_length != length) {
        comparison.outcome = BackupComparison::Outcome::other_length;
        return comparison;
    }
    std::int64_t position = 0;
    for (;;) {
        const std::size_t league_read = std::fread(league_block, 1, COPY_BLOCK_SIZE, league);
        if (std::ferror(league) != 0) {
            comparison.outcome = BackupComparison::Outcome::league_unreadable;
            return comparison;
        }
        const std::size_t backup_read = std::fread(backup_block, 1, COPY_BLOCK_SIZE, backup);
        if (std::ferror(backup) != 0) {
            comparison.outcome = BackupComparison::Outcome::backup_unreadable;
            return comparison;
        }
        if (league_read != backup_read) {
            comparison.outcome = BackupComparison::Outcome::other_length;
            return comparison;
        }
        if (!compare_block(comparison, league_block, backup_block, league_read, position, stop_at_first)) {
            return comparison;
        }
        position += static_cast<std::int64_t>(league_read);
        if (interrupt_arrived()) {
            write_queued_notes();
            end_by_interrupt();
        }
        if (league_read < COPY_BLOCK_SIZE) {
            if (position != length) {
                comparison.outcome = BackupComparison::Outcome::other_length;
            }
            return comparison;
        }
    }
}

std::FILE* open_own_backup(const char* backup_file, char* why, std::size_t size)
{
    std::FILE* backup = open_lone_regular_file(backup_file);
    if (backup != nullptr) {
        return backup;
    }
    if (errno != 0) {
        std::snprintf(why, size, "%s cannot be read: %s", backup_file, std::strerror(errno));
    } else if (file_exists(backup_file)) {
        std::snprintf(why, size,
                      "%s is not a backup of its own (a link, a second name of a file, a folder or a device)",
                      backup_file);
    } else {
        std::snprintf(why, size, "%s is missing", backup_file);
    }
    return nullptr;
}

OldBackup judge_old_backup(std::FILE* league, std::int64_t length, const char* league_file, const char* backup_file)
{
    std::FILE* old_backup = open_lone_regular_file(backup_file);
    if (old_backup == nullptr) {
        return errno != 0 ? OldBackup::backup_unreadable : OldBackup::replace;
    }
    const BackupComparison comparison = compare_league_with_backup(league, length, old_backup, true);
    const int error = errno;
    const bool closed = std::fclose(old_backup) == 0;
    if (comparison.outcome == BackupComparison::Outcome::league_unreadable) {
        errno = error;
        return OldBackup::league_unreadable;
    }
    if (!closed) {
        return OldBackup::backup_unreadable;
    }
    errno = error;
    if (comparison.outcome == BackupComparison::Outcome::backup_unreadable) {
        return OldBackup::backup_unreadable;
    }
    if (comparison.outcome == BackupComparison::Outcome::compared && comparison.differing_outside == 0 &&
        comparison.logo_numbers_only) {
        char note[2 * NAME_BUFFER_SIZE + 128];
        std::snprintf(note, sizeof note,
                      "krestix: %s already holds %s as it was before its logo numbers were written; it is kept\n",
                      backup_file, league_file);
        queue_note(note);
        return OldBackup::kept;
    }
    std::clearerr(league);
    return seek_to(league, 0) ? OldBackup::replace : OldBackup::league_unreadable;
}
