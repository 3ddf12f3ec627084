#include "patch/backup.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console/output.h"
#include "patch/logo_table.h"
#include "patch/process.h"
#include "platform/files.h"
#include "platform/interrupts.h"

namespace {

std::FILE* backup_source = nullptr;
std::FILE* backup_target = nullptr;

// The new file that the copy goes into before it replaces the backup, and
// whether it still stands under that name, so that a failed or interrupted
// copy removes it.
char new_backup_name[NAME_BUFFER_SIZE + 16];
bool new_backup_exists = false;

// Closes backup_target, if it is open, and removes the new backup file, if it
// still stands. A file that cannot be removed is named in a note for the
// error stream, so that the user can remove it.
void discard_new_backup()
{
    if (backup_target != nullptr) {
        static_cast<void>(std::fclose(backup_target));
        backup_target = nullptr;
    }
    if (new_backup_exists) {
        new_backup_exists = false;
        if (!remove_file(new_backup_name)) {
            char report[sizeof new_backup_name + 128];
            std::snprintf(report, sizeof report, "krestix: cannot remove %s: %s\n", new_backup_name,
                          std::strerror(errno));
            print_note(report);
        }
    }
}

// Ends the run by the interrupt that has arrived, if one has, with the new
// backup file removed. Called at every point of the backup where stopping
// leaves the league and the old backup as they were, and for the last time
// just before the league is opened for update: from there on an interrupt
// waits for the end of the run.
void stop_if_interrupted()
{
    if (interrupt_arrived()) {
        discard_new_backup();
        print_notes();
        end_by_interrupt();
    }
}

// Keeps, for the error stream, the line that says which step of the copy
// failed on which file and why: "krestix: cannot STEP NAME: REASON", with the
// system's description of errno. An interrupt that made the step fail ends
// the run here instead, since the failure is then its doing.
void report_failure(const char* step, const char* name)
{
    const int error = errno;
    stop_if_interrupted();
    char report[2 * NAME_BUFFER_SIZE + 128];
    std::snprintf(report, sizeof report, "krestix: cannot %s %s: %s\n", step, name, std::strerror(error));
    print_note(report);
}

// Creates the new file for the copy beside backup_file, under the first free
// one of the ten names the platform gives it (backup_file followed by ".new",
// ".new1" to ".new9"), so that a file left by an earlier run that was cut off
// is never written. Returns false when
// none can be created, with the reason kept for the error stream.
bool create_new_backup(const char* backup_file)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (!name_new_file(new_backup_name, sizeof new_backup_name, backup_file, attempt)) {
            errno = EINVAL;
            report_failure("create a new file beside", backup_file);
            return false;
        }
        backup_target = create_new_file(new_backup_name, backup_source);
        if (backup_target != nullptr) {
            new_backup_exists = true;
            return true;
        }
        if (errno != EEXIST) {
            report_failure("create", new_backup_name);
            return false;
        }
    }
    char first[sizeof new_backup_name];
    static_cast<void>(name_new_file(first, sizeof first, backup_file, 0));
    char report[2 * sizeof new_backup_name + 160];
    std::snprintf(report, sizeof report,
                  "krestix: cannot create %s: it and the nine names after it (up to %s) are all taken by copies "
                  "that earlier runs left unfinished; remove them\n",
                  first, new_backup_name);
    print_note(report);
    return false;
}

// Copies backup_source to backup_target block by block until the source
// reports its end. Returns false at the first read or write error, with the
// reason kept, so that an error never passes for the end of the file and
// never keeps the loop running. An interrupt stops the copy between blocks.
bool copy_blocks(const char* league_file)
{
    for (;;) {
        const std::size_t read = std::fread(league_block, 1, COPY_BLOCK_SIZE, backup_source);
        if (read > 0 && std::fwrite(league_block, 1, read, backup_target) != read) {
            report_failure("write", new_backup_name);
            return false;
        }
        stop_if_interrupted();
        if (read < COPY_BLOCK_SIZE) {
            if (std::ferror(backup_source) != 0 || std::feof(backup_source) == 0) {
                report_failure("read", league_file);
                return false;
            }
            return true;
        }
    }
}

// Copies the league into the new file: by the system's own means where the
// file system offers them, and block by block otherwise. Returns false, with
// the reason kept, on any failure.
bool copy_league(const char* league_file)
{
    if (std::setvbuf(backup_target, nullptr, _IONBF, 0) != 0) {
        report_failure("write", new_backup_name);
        return false;
    }
    switch (copy_by_system(backup_source, backup_target)) {
    case SystemCopy::copied:
        return true;
    case SystemCopy::failed:
        report_failure("copy into", new_backup_name);
        return false;
    case SystemCopy::not_offered:
        break;
    }
    return copy_blocks(league_file);
}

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

// True when the len bytes of league_bytes, from position on in the league,
// equal those of backup_bytes except at table offsets where the league holds
// that entry's logo number.
bool differ_only_by_logos(const char* league_bytes, const char* backup_bytes, std::size_t len, std::int64_t position)
{
    if (std::memcmp(league_bytes, backup_bytes, len) == 0) {
        return true;
    }
    for (std::size_t index = 0; index < len; ++index) {
        if (league_bytes[index] != backup_bytes[index] &&
            logo_written_at(position + static_cast<std::int64_t>(index)) !=
                static_cast<unsigned char>(league_bytes[index])) {
            return false;
        }
    }
    return true;
}

// What a comparison of the league with an old backup found.
enum class Comparison { same, differs, league_unreadable, backup_unreadable };

// Compares old_backup, read whole, with the league open as backup_source: same
// when it is the league as it was before krestix wrote its logo numbers (the
// same length, and the same bytes but at table offsets where the league holds
// that entry's logo number). Reads both files once, in the copy's blocks, and
// stops at the first byte that rules it out. A read that fails is reported as
// the file it failed on, so that a backup is never kept, nor replaced, on a
// comparison that did not see it whole.
Comparison compare_with_league(std::FILE* old_backup)
{
    const std::int64_t league_length = length_of(backup_source);
    if (league_length < 0) {
        return Comparison::league_unreadable;
    }
    const std::int64_t backup_length = length_of(old_backup);
    if (backup_length < 0 || std::setvbuf(old_backup, nullptr, _IONBF, 0) != 0) {
        return Comparison::backup_unreadable;
    }
    if (backup_length != league_length) {
        return Comparison::differs;
    }
    std::int64_t position = 0;
    for (;;) {
        const std::size_t league_read = std::fread(league_block, 1, COPY_BLOCK_SIZE, backup_source);
        if (std::ferror(backup_source) != 0) {
            return Comparison::league_unreadable;
        }
        const std::size_t backup_read = std::fread(backup_block, 1, COPY_BLOCK_SIZE, old_backup);
        if (std::ferror(old_backup) != 0) {
            return Comparison::backup_unreadable;
        }
        if (league_read != backup_read || !differ_only_by_logos(league_block, backup_block, league_read, position)) {
            return Comparison::differs;
        }
        position += static_cast<std::int64_t>(league_read);
        stop_if_interrupted();
        if (league_read < COPY_BLOCK_SIZE) {
            return position == league_length ? Comparison::same : Comparison::differs;
        }
    }
}

// What became of an old backup.
enum class OldBackup { kept, replace, failed };

// Decides on backup_file: kept when it is a regular file of its own (no link)
// that holds the league as it was before krestix changed it, as an earlier run
// made it, since it is then the one copy of that league; replace when there is
// none or it holds something else, with backup_source put back at its start
// for the copy; failed, with the reason kept, when it or the league could not
// be read whole.
OldBackup judge_old_backup(const char* league_file, const char* backup_file)
{
    std::FILE* old_backup = open_lone_regular_file(backup_file);
    if (old_backup == nullptr) {
        if (errno != 0) {
            report_failure("read", backup_file);
            return OldBackup::failed;
        }
        return OldBackup::replace;
    }
    const Comparison comparison = compare_with_league(old_backup);
    const int error = errno;
    if (std::fclose(old_backup) != 0 && comparison != Comparison::league_unreadable) {
        report_failure("read", backup_file);
        return OldBackup::failed;
    }
    errno = error;
    switch (comparison) {
    case Comparison::same:
        return OldBackup::kept;
    case Comparison::league_unreadable:
        report_failure("read", league_file);
        return OldBackup::failed;
    case Comparison::backup_unreadable:
        report_failure("read", backup_file);
        return OldBackup::failed;
    case Comparison::differs:
        break;
    }
    std::clearerr(backup_source);
    if (!seek_to(backup_source, 0)) {
        report_failure("read", league_file);
        return OldBackup::failed;
    }
    return OldBackup::replace;
}

// Opens the league for the copy as backup_source and says on the error stream
// why that failed, if it did. Returns false on failure.
bool open_league_for_copy(const char* league_file)
{
    char report[NAME_BUFFER_SIZE + 64];
    switch (open_league_for_reading(league_file, &backup_source)) {
    case LeagueOpening::opened:
        if (std::setvbuf(backup_source, nullptr, _IONBF, 0) != 0) {
            report_failure("read", league_file);
            return false;
        }
        return true;
    case LeagueOpening::not_a_regular_file:
        std::snprintf(report, sizeof report, "krestix: %s is not a regular file\n", league_file);
        print_note(report);
        return false;
    case LeagueOpening::in_use:
        std::snprintf(report, sizeof report, "krestix: %s is in use by another run\n", league_file);
        print_note(report);
        return false;
    case LeagueOpening::failed:
        break;
    }
    report_failure("read", league_file);
    return false;
}

// Closes backup_source after the copy. Returns false, with the reason kept,
// when the close fails.
bool close_league_after_copy(const char* league_file)
{
    const bool closed = std::fclose(backup_source) == 0;
    backup_source = nullptr;
    if (!closed) {
        report_failure("read", league_file);
    }
    return closed;
}

// Copies the league into a new file beside backup_file, gives it the league's
// modification time, syncs and closes it, and closes the league. Returns false,
// with the reason kept, at the first step that fails.
bool write_new_backup(const char* league_file, const char* backup_file)
{
    bool written = create_new_backup(backup_file) && copy_league(league_file);
    if (written && !copy_modification_time(backup_source, backup_target)) {
        report_failure("set the modification time of", new_backup_name);
        written = false;
    }
    if (written && !sync_file(backup_target)) {
        report_failure("sync", new_backup_name);
        written = false;
    }
    if (backup_target != nullptr) {
        const bool closed = std::fclose(backup_target) == 0;
        backup_target = nullptr;
        if (written && !closed) {
            report_failure("write", new_backup_name);
            written = false;
        }
    }
    return close_league_after_copy(league_file) && written;
}

} // namespace

std::int16_t make_backup(const char* league_file, const char* backup_file)
{
    print_text("\nMaking backup of .LGE file......");
    if (!open_league_for_copy(league_file)) {
        return -1;
    }
    stop_if_interrupted();
    const OldBackup old_backup = judge_old_backup(league_file, backup_file);
    if (old_backup == OldBackup::failed) {
        static_cast<void>(close_league_after_copy(league_file));
        return -1;
    }
    if (old_backup == OldBackup::kept) {
        if (!close_league_after_copy(league_file)) {
            return -1;
        }
        char report[2 * NAME_BUFFER_SIZE + 128];
        std::snprintf(report, sizeof report,
                      "krestix: %s already holds %s as it was before its logo numbers were written; it is kept\n",
                      backup_file, league_file);
        print_note(report);
        print_text("done!");
        return 0;
    }
    const bool written = write_new_backup(league_file, backup_file);
    stop_if_interrupted();
    if (!written) {
        discard_new_backup();
        return -1;
    }
    if (!replace_file(new_backup_name, backup_file)) {
        char report[3 * NAME_BUFFER_SIZE + 128];
        std::snprintf(report, sizeof report, "krestix: cannot rename %s to %s: %s\n", new_backup_name, backup_file,
                      std::strerror(errno));
        print_note(report);
        discard_new_backup();
        return -1;
    }
    new_backup_exists = false;
    stop_if_interrupted();
    if (!sync_folder_of(backup_file)) {
        report_failure("sync the folder of", backup_file);
        return -1;
    }
    print_text("done!");
    return 0;
}
