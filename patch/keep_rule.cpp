/*
 * Compares a league with its backup block by block and turns the result into a decision on whether
 * the backup stays. The comparison sorts differing bytes into those at table offsets and those
 * elsewhere, and judge_old_backup keeps a backup only when no difference breaks the rule. A
 * separate check tells how much of an original a cut-off copy holds. Both comparisons fill the
 * shared copy_block and comparison_block, so neither may run while another user still needs what
 * those blocks hold.
 */
#include "patch/keep_rule.h"

#include <cerrno>
#include <cstring>

#include "console/output.h"
#include "patch/copy_buffers.h"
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
bool compare_block(BackupComparison& comparison, const char* league_bytes, const char* backup_bytes, std::size_t count,
                   std::int64_t position, bool stop_at_first)
{
    if (std::memcmp(league_bytes, backup_bytes, count) == 0) {
        return true;
    }
    for (std::size_t index = 0; index < count; ++index) {
        // Equal stretches are passed over a stretch at a time.
        if (index % STRETCH == 0 && count - index >= STRETCH &&
            std::memcmp(league_bytes + index, backup_bytes + index, STRETCH) == 0) {
            // The loop's own increment adds the last step: from index 128 this gives 191, and the
            // next round starts at 192. A tail shorter than a stretch is compared byte by byte.
            index += STRETCH - 1;
            continue;
        }
        if (league_bytes[index] == backup_bytes[index]) {
            continue;
        }
        const std::int64_t at = position + static_cast<std::int64_t>(index);
        const int logo_number = logo_written_at(at);
        if (logo_number >= 0) {
            // The cast matters where char is signed: a stored 236 would read as -20 and never
            // equal the logo number 236.
            if (static_cast<unsigned char>(league_bytes[index]) != logo_number) {
                comparison.logo_numbers_only = false;
                if (stop_at_first) {
                    return false;
                }
            }
            // A league byte that is the entry's logo number is a permitted difference whatever the
            // backup holds there, so it is not counted as outside. At offset 315, a league byte of
            // 236 passes and 237 clears logo_numbers_only.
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

// Keeps in comparison what the count bytes of each block, from position on,
// hold at the table's offsets.
void note_table_bytes(BackupComparison& comparison, std::size_t count, std::int64_t position)
{
    // The blocks past the table's last offset hold none, which saves a slow
    // PC the look at every offset in every block.
    if (position >= static_cast<std::int64_t>(TABLE_SPAN)) {
        return;
    }
    for (std::size_t index = 0; index < LOGO_TABLE.size(); ++index) {
        const std::int64_t at = LOGO_TABLE[index].offset - position;
        // A negative value means that the entry lies in an earlier block, and one of count or more
        // that it lies in a later block or past the bytes read; either way present stays as it
        // was.
        if (at >= 0 && at < static_cast<std::int64_t>(count)) {
            const auto in_block = static_cast<std::size_t>(at);
            comparison.league_bytes.present[index] = true;
            comparison.league_bytes.value[index] = static_cast<std::uint8_t>(copy_block[in_block]);
            comparison.backup_bytes.present[index] = true;
            comparison.backup_bytes.value[index] = static_cast<std::uint8_t>(comparison_block[in_block]);
        }
    }
}

} // namespace

// Reads the two streams in step, so a byte's index in copy_block and in comparison_block stands
// for the same file position. Both streams must stand at their start, since position counts from
// 0. The outcome compared says only that no read or length problem was met; whether the bytes
// agree is in the other fields.
BackupComparison compare_league_with_backup(std::FILE* league, std::int64_t length, std::FILE* backup,
                                            bool stop_at_first)
{
    BackupComparison comparison{BackupComparison::Outcome::compared, 0, -1, true, {}, {}};
    const std::int64_t backup_length = length_of(backup);
    // setvbuf has to come before the first read of the stream, so it stands ahead of the loop.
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
        const std::size_t league_read = std::fread(copy_block, 1, COPY_BLOCK_SIZE, league);
        if (std::ferror(league) != 0) {
            comparison.outcome = BackupComparison::Outcome::league_unreadable;
            return comparison;
        }
        const std::size_t backup_read = std::fread(comparison_block, 1, COPY_BLOCK_SIZE, backup);
        if (std::ferror(backup) != 0) {
            comparison.outcome = BackupComparison::Outcome::backup_unreadable;
            return comparison;
        }
        if (league_read != backup_read) {
            comparison.outcome = BackupComparison::Outcome::other_length;
            return comparison;
        }
        // Noted before the comparison, so that the table bytes of this block are recorded even
        // when compare_block ends the run through the files here.
        note_table_bytes(comparison, league_read, position);
        if (!compare_block(comparison, copy_block, comparison_block, league_read, position, stop_at_first)) {
            return comparison;
        }
        position += static_cast<std::int64_t>(league_read);
        if (interrupt_arrived()) {
            end_by_interrupt_leaving(league_name);
        }
        // A short block marks the end of both files. When the length is an exact multiple of the
        // block size, one more round reads 0 bytes and ends here. The total is then checked
        // against length, which catches files that changed size together since they were measured.
        if (league_read < COPY_BLOCK_SIZE) {
            if (position != length) {
                comparison.outcome = BackupComparison::Outcome::other_length;
            }
            return comparison;
        }
    }
}

std::FILE* open_own_backup(const char* backup_file, Message& why)
{
    std::FILE* backup = open_lone_regular_file(backup_file);
    if (backup != nullptr) {
        return backup;
    }
    // A null stream with errno at 0 means that the name could be looked at but holds no lone
    // regular file; file_exists then tells a link or folder from a missing name.
    if (errno != 0) {
        append_all(why, backup_file, CANNOT_BE_READ, describe_error(errno));
    } else if (file_exists(backup_file)) {
        append_all(why, backup_file,
                   " is not a backup of its own (a link, a second name of a file, a folder or a device)");
    } else {
        append_all(why, backup_file, " is missing");
    }
    return nullptr;
}

// Assumes the best and lets the bytes disprove it: same falls at the first difference, holes_alone
// at the first differing byte that is not zero, which also ends the loop. For an original "ABCD",
// "AB" is start, "A", zero, "CD" is with_holes, and "AXCD" is other. An empty file is start, or
// whole when the original is empty too.
PartOfCopy part_of_copy(std::FILE* file, std::FILE* original)
{
    const std::int64_t length = length_of(file);
    const std::int64_t original_length = length_of(original);
    if (length < 0 || original_length < 0 || length > original_length || !seek_to(file, 0) || !seek_to(original, 0)) {
        return PartOfCopy::other;
    }
    bool same = true;
    bool holes_alone = true;
    for (std::int64_t left = length; holes_alone && left > 0;) {
        const std::size_t count =
            left < static_cast<std::int64_t>(COPY_BLOCK_SIZE) ? static_cast<std::size_t>(left) : COPY_BLOCK_SIZE;
        if (std::fread(copy_block, 1, count, original) != count ||
            std::fread(comparison_block, 1, count, file) != count) {
            holes_alone = false;
            break;
        }
        if (std::memcmp(copy_block, comparison_block, count) != 0) {
            same = false;
            for (std::size_t index = 0; holes_alone && index < count; ++index) {
                holes_alone = comparison_block[index] == copy_block[index] || comparison_block[index] == 0;
            }
        }
        left -= static_cast<std::int64_t>(count);
    }
    // A failed read leaves its error flag on the stream, where the caller's next ferror on
    // original would find it.
    std::clearerr(original);
    if (!seek_to(original, 0) || !holes_alone) {
        return PartOfCopy::other;
    }
    if (same) {
        return length == original_length ? PartOfCopy::whole : PartOfCopy::start;
    }
    // Reached with a shorter file as well: holes take precedence over start, so with_holes does
    // not promise the full length.
    return PartOfCopy::with_holes;
}

OldBackup judge_old_backup(std::FILE* league, std::int64_t length, const char* league_file, const char* backup_file)
{
    std::FILE* old_backup = open_lone_regular_file(backup_file);
    if (old_backup == nullptr) {
        return errno != 0 ? OldBackup::backup_unreadable : OldBackup::replace;
    }
    const BackupComparison comparison = compare_league_with_backup(league, length, old_backup, true);
    // Saved because fclose may change errno, and the caller reports the reason that the comparison
    // met.
    const int error = errno;
    const bool closed = std::fclose(old_backup) == 0;
    if (comparison.outcome == BackupComparison::Outcome::league_unreadable) {
        errno = error;
        return OldBackup::league_unreadable;
    }
    // Here errno is left as fclose set it; the saved value is put back only once the close has
    // succeeded.
    if (!closed) {
        return OldBackup::backup_unreadable;
    }
    errno = error;
    if (comparison.outcome == BackupComparison::Outcome::backup_unreadable) {
        return OldBackup::backup_unreadable;
    }
    // All three conditions are needed, since a comparison stopped at its first forbidden byte also
    // reports compared. A backup identical to the league passes too, having no differences at all.
    if (comparison.outcome == BackupComparison::Outcome::compared && comparison.differing_outside == 0 &&
        comparison.logo_numbers_only) {
        queue_note(message_of("krestix: ", backup_file, " already holds ", league_file,
                              " as it was before its logo numbers were written; it is kept\n"));
        return OldBackup::kept;
    }
    // The comparison may have stopped anywhere in the league, its end included. If it cannot be
    // put back at the start, a copy would miss its first bytes, so replace is not returned.
    std::clearerr(league);
    return seek_to(league, 0) ? OldBackup::replace : OldBackup::league_unreadable;
}
