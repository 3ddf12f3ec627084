#include "patch/restore.h"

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
#include "platform/interrupts.h"

namespace {

// Says on the error stream why nothing was restored, and ends the process
// with EXIT_UNTOUCHED.
[[noreturn]] void refuse(const char* why)
{
    char report[4 * NAME_BUFFER_SIZE + 320];
    std::snprintf(report, sizeof report, "krestix: cannot restore %s: %s\n", league_name, why);
    print_error(report);
    end_run(EXIT_UNTOUCHED);
}

// Says on the error stream that a write of the restore failed part way, and
// ends the process with EXIT_RESTORE: the backup is whole, and the restore can
// be run again.
[[noreturn]] void stop_part_way(const char* step)
{
    char report[3 * NAME_BUFFER_SIZE + 200];
    std::snprintf(report, sizeof report,
                  "krestix: cannot %s %s: %s; the league may be partly restored, %s is kept: run krestix "
                  "--restore again\n",
                  step, league_name, std::strerror(errno != 0 ? errno : EIO), backup_name);
    print_error(report);
    end_run(EXIT_RESTORE);
}

// Opens backup_name as a regular file of its own, or ends the process saying
// why it cannot be the league's backup.
std::FILE* open_backup_or_refuse()
{
    char why[2 * NAME_BUFFER_SIZE + 128];
    std::FILE* backup = open_own_backup(backup_name, why, sizeof why);
    if (backup == nullptr) {
        refuse(why);
    }
    return backup;
}

// Makes league_name again from backup_name, when the league is gone, and ends
// the process.
[[noreturn]] void make_league_again()
{
    std::FILE* backup = nullptr;
    if (open_league_for_reading(backup_name, &backup) != LeagueOpening::opened) {
        char why[2 * NAME_BUFFER_SIZE + 64];
        std::snprintf(why, sizeof why, "it is missing, and so is %s", backup_name);
        if (file_exists(backup_name)) {
            std::snprintf(why, sizeof why, "it is missing, and %s cannot be read or is in use", backup_name);
        }
        refuse(why);
    }
    if (!copy_file_durably(backup, backup_name, league_name)) {
        write_queued_notes();
        refuse("its new copy could not be made");
    }
    char line[2 * NAME_BUFFER_SIZE + 96];
    std::snprintf(line, sizeof line, "krestix: %s was missing; it is made again from %s, which is kept\n",
                  league_name, backup_name);
    print_text(line);
    end_run(EXIT_PATCHED);
}

// Ends the process, refusing, unless comparison shows the backup to be this
// league before krestix's own writes.
void refuse_unless_backup_of_league(const BackupComparison& comparison, std::int64_t length, std::FILE* backup)
{
    char why[4 * NAME_BUFFER_SIZE + 256];
    char command[2 * NAME_BUFFER_SIZE + 64];
    char count[24];
    char first[24];
    switch (comparison.outcome) {
    case BackupComparison::Outcome::compared:
        if (comparison.differing_outside == 0) {
            return;
        }
        format_number(count, sizeof count, comparison.differing_outside, 0);
        format_number(first, sizeof first, comparison.first_outside, 0);
        format_copy_command(command, sizeof command, backup_name, league_name);
        std::snprintf(why, sizeof why,
                      "%s bytes differ from %s outside the 29 offsets krestix writes, the first at offset %s: the "
                      "league was changed since the backup was made; copy the backup over it by hand (%s) only if "
                      "that change should be thrown away",
                      count, backup_name, first, command);
        refuse(why);
    case BackupComparison::Outcome::other_length:
        format_number(count, sizeof count, length_of(backup), 0);
        format_number(first, sizeof first, length, 0);
        std::snprintf(why, sizeof why, "%s is %s bytes long and the league %s, so it is not this league's backup",
                      backup_name, count, first);
        refuse(why);
    case BackupComparison::Outcome::league_unreadable:
        std::snprintf(why, sizeof why, "it cannot be read: %s", std::strerror(errno));
        refuse(why);
    case BackupComparison::Outcome::backup_unreadable:
        std::snprintf(why, sizeof why, "%s cannot be read: %s", backup_name, std::strerror(errno));
        refuse(why);
    }
}

// Reads the table's bytes of the league and of the backup from their starts.
void read_both_or_refuse(std::FILE* league, std::FILE* backup, LogoBytes& league_bytes, LogoBytes& backup_bytes)
{
    std::clearerr(league);
    std::clearerr(backup);
    if (!seek_to(league, 0) || !read_logo_bytes(league, league_bytes)) {
        refuse(std::strerror(errno));
    }
    if (!seek_to(backup, 0) || !read_logo_bytes(backup, backup_bytes)) {
        char why[NAME_BUFFER_SIZE + 96];
        std::snprintf(why, sizeof why, "%s cannot be read: %s", backup_name, std::strerror(errno));
        refuse(why);
    }
}

// Writes back each byte of backup_bytes where the league differs, syncs and
// closes the league and reads it back; returns how many bytes it wrote.
std::size_t put_back(const LogoBytes& league_bytes, const LogoBytes& backup_bytes)
{
    switch (open_recorded_league_for_update()) {
    case UpdateOpening::opened:
        break;
    case UpdateOpening::failed: {
        char why[NAME_BUFFER_SIZE + 96];
        std::snprintf(why, sizeof why, "it cannot be opened for update: %s", std::strerror(errno));
        refuse(why);
    }
    case UpdateOpening::replaced:
        refuse("it was replaced while krestix compared it with its backup; nothing was written");
    }
    std::size_t written = 0;
    for (std::size_t index = 0; index < LOGO_TABLE.size(); ++index) {
        if (!backup_bytes.present[index] || league_bytes.value[index] == backup_bytes.value[index]) {
            continue;
        }
        errno = 0;
        if (!seek_to(league_stream, LOGO_TABLE[index].offset) ||
            std::fputc(backup_bytes.value[index], league_stream) == EOF) {
            stop_part_way("write");
        }
        ++written;
    }
    errno = 0;
    LogoBytes read_back{};
    switch (sync_close_and_read_back(read_back)) {
    case ReadBack::read:
        break;
    case ReadBack::not_durable:
        stop_part_way("sync");
    case ReadBack::replaced:
        errno = EIO;
        stop_part_way("read back");
    case ReadBack::unreadable:
        stop_part_way("read back");
    }
    if (std::memcmp(read_back.value, backup_bytes.value, sizeof read_back.value) != 0) {
        errno = EIO;
        stop_part_way("read back");
    }
    return written;
}

} // namespace

void restore_league()
{
    std::FILE* league = nullptr;
    const LeagueOpening opening = open_league_for_reading(league_name, &league);
    if (opening == LeagueOpening::failed && errno == ENOENT && !file_exists(league_name)) {
        make_league_again();
    }
    if (opening == LeagueOpening::not_a_regular_file) {
        refuse("it is not a regular file");
    }
    if (opening == LeagueOpening::in_use) {
        refuse("it is in use by another run");
    }
    if (opening != LeagueOpening::opened) {
        refuse(std::strerror(errno));
    }
    if (is_link_to_own_backup(league_name, backup_name)) {
        char why[NAME_BUFFER_SIZE + 64];
        std::snprintf(why, sizeof why, "it is a link to its own backup %s", backup_name);
        refuse(why);
    }
    std::FILE* backup = open_backup_or_refuse();
    FileIdentity backup_identity{};
    if (!record_league_to_patch(league) || !identify_file(backup, backup_identity)) {
        refuse(std::strerror(errno));
    }
    if (backup_identity.volume == league_identity.volume && backup_identity.index == league_identity.index) {
        refuse("it and its backup are the same file under two names");
    }
    refuse_unless_backup_of_league(compare_league_with_backup(league, league_length, backup, false), league_length,
                                   backup);
    LogoBytes league_bytes{};
    LogoBytes backup_bytes{};
    read_both_or_refuse(league, backup, league_bytes, backup_bytes);
    if (std::fclose(backup) != 0 || std::fclose(league) != 0) {
        refuse(std::strerror(errno));
    }
    // From here on an interrupt waits until the league is whole again.
    defer_interrupts_to_end_of_run();
    const std::size_t written = put_back(league_bytes, backup_bytes);
    char count[8];
    format_number(count, sizeof count, static_cast<std::int64_t>(written), 0);
    char line[2 * NAME_BUFFER_SIZE + 128];
    std::snprintf(line, sizeof line, "krestix: put back %s bytes of %s from %s, which is kept\n", count, league_name,
                  backup_name);
    print_text(line);
    end_run(EXIT_PATCHED);
}
