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

// Starts the error stream's line for a restore that is refused.
void print_refusal_start()
{
    char start[NAME_BUFFER_SIZE + 48];
    std::snprintf(start, sizeof start, "krestix: cannot restore %s: ", league_name);
    print_error(start);
}

// Says on the error stream why nothing was restored, and ends the process
// with EXIT_UNTOUCHED.
[[noreturn]] void refuse(const char* why)
{
    print_refusal_start();
    print_error(why);
    print_error("\n");
    end_run(EXIT_UNTOUCHED);
}

// Ends report, of size bytes, with the words for a restore that stopped part
// way, says it on the error stream and ends the process with EXIT_RESTORE: the
// backup is whole, and the restore can be run again.
[[noreturn]] void end_partly_restored(char* report, std::size_t size)
{
    const std::size_t used = std::strlen(report);
    std::snprintf(report + used, size - used,
                  "; the league may be partly restored, %s is kept: run krestix --restore again\n", backup_name);
    print_error(report);
    end_run(EXIT_RESTORE);
}

// Says on the error stream that a write of the restore failed part way, and
// ends the process as end_partly_restored does.
[[noreturn]] void stop_part_way(const char* step)
{
    char report[3 * NAME_BUFFER_SIZE + 200];
    std::snprintf(report, sizeof report, "krestix: cannot %s %s: %s", step, league_name,
                  describe_error(errno != 0 ? errno : EIO));
    end_partly_restored(report, sizeof report);
}

// Says on the error stream which byte did not read back as the backup holds
// it (index LOGO_TABLE.size(): the length alone), and ends the process as
// end_partly_restored does.
[[noreturn]] void stop_at_mismatch(std::size_t index, const LogoBytes& read_back, std::int64_t length,
                                   const LogoBytes& backup_bytes)
{
    char offset[16];
    char held[24];
    char kept[24];
    char report[3 * NAME_BUFFER_SIZE + 256];
    if (index == LOGO_TABLE.size()) {
        format_number(held, sizeof held, length, 0);
        format_number(kept, sizeof kept, league_length, 0);
        std::snprintf(report, sizeof report,
                      "krestix: %s was reported written, but it reads back %s bytes long, not %s", league_name, held,
                      kept);
        end_partly_restored(report, sizeof report);
    }
    format_number(offset, sizeof offset, LOGO_TABLE[index].offset, 0);
    format_number(kept, sizeof kept, backup_bytes.value[index], 0);
    if (read_back.present[index]) {
        format_number(held, sizeof held, read_back.value[index], 0);
        std::snprintf(report, sizeof report,
                      "krestix: %s was reported written, but its byte at offset %s reads back as %s, not %s's %s",
                      league_name, offset, held, backup_name, kept);
    } else {
        format_number(held, sizeof held, length, 0);
        std::snprintf(report, sizeof report,
                      "krestix: %s was reported written, but it reads back %s bytes long, without its byte at offset "
                      "%s (%s's %s)",
                      league_name, held, offset, backup_name, kept);
    }
    end_partly_restored(report, sizeof report);
}

// Refuses the restore of a league that open_league_for_reading did not open,
// naming what stands at its name.
[[noreturn]] void refuse_unopened(LeagueOpening opening)
{
    const int error = errno;
    char why[NAME_BUFFER_SIZE + 128];
    const char* kind = kind_of_file_at(league_name);
    if (opening == LeagueOpening::in_use) {
        refuse("it is in use by another run");
    }
    if (opening == LeagueOpening::not_a_regular_file || (kind != nullptr && std::strcmp(kind, "a file") != 0)) {
        std::snprintf(why, sizeof why, "it is %s, not a league file; krestix changes nothing there",
                      kind != nullptr ? kind : "not a regular file");
        refuse(why);
    }
    refuse(describe_error(error));
}

// Opens backup_name as a regular file of its own, or ends the process saying
// why it cannot be the league's backup; missing says that the league is gone
// too.
std::FILE* open_backup_or_refuse(bool league_missing)
{
    char why[2 * NAME_BUFFER_SIZE + 128];
    std::FILE* backup = open_own_backup(backup_name, why, sizeof why);
    if (backup != nullptr) {
        return backup;
    }
    if (league_missing) {
        char both[sizeof why + 32];
        if (file_exists(backup_name)) {
            std::snprintf(both, sizeof both, "it is missing, and %s", why);
        } else {
            std::snprintf(both, sizeof both, "it is missing, and so is %s", backup_name);
        }
        refuse(both);
    }
    refuse(why);
}

// Refuses a backup that holds the logo numbers wherever it reaches: the
// backup of a league krestix had already patched, not of the league as it was.
[[noreturn]] void refuse_backup_of_patched_league(const LogoBytes& backup_bytes)
{
    char text[NAME_BUFFER_SIZE + 32];
    print_refusal_start();
    std::snprintf(text, sizeof text, "%s holds the logo numbers ", backup_name);
    print_error(text);
    print_logo_reach(backup_bytes, true);
    print_error(" krestix writes: it is a backup of a league that krestix had already patched, not of the league as "
                "it was, so it cannot put back what the league held before\n");
    end_run(EXIT_UNTOUCHED);
}

// Checks the re-made league against the backup, both read whole, and ends the
// process unless the name leads to the new file made and it holds the
// backup's bytes.
void verify_made_league_or_stop(const FileIdentity& made)
{
    errno = 0;
    std::FILE* league = open_file_for_read_back(league_name);
    FileIdentity identity{};
    if (league == nullptr || !identify_file(league, identity) || !(identity == made)) {
        const int error = errno;
        if (league != nullptr) {
            static_cast<void>(std::fclose(league));
        }
        if (error != 0 && league == nullptr) {
            errno = error;
            stop_part_way("read back");
        }
        queue_replaced_after_writing_note("the restore");
        end_run(EXIT_UNTOUCHED);
    }
    std::FILE* backup = open_lone_regular_file(backup_name);
    const std::int64_t length = length_of(league);
    BackupComparison comparison{BackupComparison::Outcome::backup_unreadable, 0, -1, false, {}, {}};
    if (backup != nullptr) {
        comparison = compare_league_with_backup(league, length, backup, false);
    }
    const int error = errno;
    const bool closed = std::fclose(league) == 0 && (backup == nullptr || std::fclose(backup) == 0);
    const bool same =
        comparison.outcome == BackupComparison::Outcome::compared && comparison.differing_outside == 0 &&
        std::memcmp(&comparison.league_bytes, &comparison.backup_bytes, sizeof comparison.league_bytes) == 0;
    if (!same || !closed) {
        errno = error != 0 ? error : EIO;
        char report[5 * NAME_BUFFER_SIZE + 160];
        std::snprintf(report, sizeof report,
                      "krestix: %s was made again from %s, but it does not read back as %s holds it; %s is kept: "
                      "remove %s and run krestix --restore again\n",
                      league_name, backup_name, backup_name, backup_name, league_name);
        print_error(report);
        end_run(EXIT_RESTORE);
    }
}

// Locks backup_name against other runs and restores until the process ends,
// as a run locks its league, so that two restores never make the league again
// at once, nor one take the other's new copy for a leftover; or ends the
// process saying why it cannot.
void lock_backup_or_refuse()
{
    std::FILE* locked = nullptr;
    const LeagueOpening opening = open_league_for_reading(backup_name, &locked, LeagueLock::take);
    if (opening == LeagueOpening::opened && std::fclose(locked) == 0) {
        return;
    }
    char why[NAME_BUFFER_SIZE + 96];
    if (opening == LeagueOpening::in_use) {
        std::snprintf(why, sizeof why, "it is missing, and %s is in use by another run", backup_name);
    } else {
        std::snprintf(why, sizeof why, "it is missing, and %s cannot be read: %s", backup_name, describe_error(errno));
    }
    refuse(why);
}

// Makes league_name again from backup_name, when the league is gone, and ends
// the process.
[[noreturn]] void make_league_again()
{
    std::FILE* backup = open_backup_or_refuse(true);
    lock_backup_or_refuse();
    clear_unfinished_copies(nullptr, league_name, backup_name);
    LogoBytes backup_bytes{};
    const BackupVerdict verdict = judge_backup_alone(backup, backup_bytes);
    if (verdict == BackupVerdict::of_patched_league) {
        refuse_backup_of_patched_league(backup_bytes);
    }
    if (verdict != BackupVerdict::restorable) {
        char why[NAME_BUFFER_SIZE + 96];
        std::snprintf(why, sizeof why, "it is missing, and %s cannot be read: %s", backup_name, describe_error(errno));
        refuse(why);
    }
    FileIdentity made{};
    const DurableCopy copy = copy_file_durably(backup, backup_name, league_name, Placing::only_free, made);
    write_queued_notes();
    char line[3 * NAME_BUFFER_SIZE + 160];
    switch (copy) {
    case DurableCopy::made:
    case DurableCopy::folder_unsynced:
        break;
    case DurableCopy::failed:
        refuse("its new copy could not be made");
    case DurableCopy::name_taken:
        std::snprintf(line, sizeof line,
                      "it was missing, but a file took its name while krestix made it again from %s; that file is "
                      "left as it is, and the new copy is removed",
                      backup_name);
        refuse(line);
    }
    verify_made_league_or_stop(made);
    std::snprintf(line, sizeof line, "krestix: %s was missing; it is made again from %s, which is kept\n", league_name,
                  backup_name);
    print_text(line);
    if (copy == DurableCopy::folder_unsynced) {
        std::snprintf(line, sizeof line,
                      "krestix: %s is in place, but its folder could not be synced: its name may not survive a power "
                      "cut; run krestix --check on it after a restart\n",
                      league_name);
        print_error(line);
        end_run(EXIT_RESTORE);
    }
    end_run(EXIT_PATCHED);
}

// Writes into advice, of size bytes, how the backup can still be copied over
// a league that was changed since it was made.
void format_copy_advice(char* advice, std::size_t size)
{
    Message command;
    format_copy_command(command, backup_name, league_name);
    std::snprintf(advice, size, "copy the backup over it by hand (%s) only if that change should be thrown away",
                  command.text);
}

// Ends the process, refusing, unless comparison shows the backup to be this
// league before krestix's own writes.
void refuse_unless_backup_of_league(const BackupComparison& comparison, std::int64_t length, std::FILE* backup)
{
    char why[6 * NAME_BUFFER_SIZE + 256];
    char advice[3 * NAME_BUFFER_SIZE + 128];
    char count[24];
    char first[24];
    switch (judge_backup_of_league(comparison)) {
    case BackupVerdict::restorable:
        return;
    case BackupVerdict::changed_outside:
        format_number(count, sizeof count, comparison.differing_outside, 0);
        format_number(first, sizeof first, comparison.first_outside, 0);
        format_copy_advice(advice, sizeof advice);
        std::snprintf(why, sizeof why,
                      "%s %s from %s outside the 29 offsets krestix writes, the first at offset %s: the "
                      "league was changed since the backup was made; %s",
                      count, comparison.differing_outside == 1 ? "byte differs" : "bytes differ", backup_name, first,
                      advice);
        refuse(why);
    case BackupVerdict::changed_at_offsets:
        format_copy_advice(advice, sizeof advice);
        print_refusal_start();
        print_error("it was changed since the backup was made ");
        print_changed_offsets(comparison, true);
        std::snprintf(why, sizeof why, "; a restore would throw that change away: %s\n", advice);
        print_error(why);
        end_run(EXIT_UNTOUCHED);
    case BackupVerdict::of_patched_league:
        refuse_backup_of_patched_league(comparison.backup_bytes);
    case BackupVerdict::other_length:
        format_number(count, sizeof count, length_of(backup), 0);
        format_number(first, sizeof first, length, 0);
        std::snprintf(why, sizeof why, "%s is %s bytes long and the league %s, so it is not this league's backup",
                      backup_name, count, first);
        refuse(why);
    case BackupVerdict::league_unreadable:
        std::snprintf(why, sizeof why, "it cannot be read: %s", describe_error(errno));
        refuse(why);
    case BackupVerdict::backup_unreadable:
        std::snprintf(why, sizeof why, "%s cannot be read: %s", backup_name, describe_error(errno));
        refuse(why);
    }
}

// Writes back each byte of backup_bytes where the league differs, syncs and
// closes the league and reads its length and those bytes back; returns how
// many bytes it wrote.
std::size_t put_back(const LogoBytes& league_bytes, const LogoBytes& backup_bytes)
{
    switch (open_recorded_league_for_update()) {
    case UpdateOpening::opened:
        break;
    case UpdateOpening::failed: {
        char why[NAME_BUFFER_SIZE + 96];
        std::snprintf(why, sizeof why, "it cannot be opened for update: %s", describe_error(errno));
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
    std::int64_t length = -1;
    switch (sync_close_and_read_back(read_back, length)) {
    case ReadBack::read:
        break;
    case ReadBack::not_durable:
        stop_part_way("sync");
    case ReadBack::replaced:
        queue_replaced_after_writing_note("the restore");
        end_run(EXIT_UNTOUCHED);
    case ReadBack::unreadable:
        stop_part_way("read back");
    }
    for (std::size_t index = 0; index < LOGO_TABLE.size(); ++index) {
        if (read_back.present[index] != backup_bytes.present[index] ||
            read_back.value[index] != backup_bytes.value[index]) {
            stop_at_mismatch(index, read_back, length, backup_bytes);
        }
    }
    if (length != league_length) {
        stop_at_mismatch(LOGO_TABLE.size(), read_back, length, backup_bytes);
    }
    return written;
}

} // namespace

void restore_league()
{
    std::FILE* league = nullptr;
    LeagueOpening opening = open_league_for_reading(league_name, &league, LeagueLock::take);
    if (opening == LeagueOpening::failed && errno == ENOENT) {
        if (!file_exists(league_name)) {
            make_league_again();
        }
        // A league that stands at the name by now was made again meanwhile,
        // by another restore: it is restored in place, as any other.
        opening = open_league_for_reading(league_name, &league, LeagueLock::take);
    }
    if (opening != LeagueOpening::opened) {
        refuse_unopened(opening);
    }
    if (is_link_to_own_backup(league_name, backup_name)) {
        char why[NAME_BUFFER_SIZE + 64];
        std::snprintf(why, sizeof why, "it is a link to its own backup %s", backup_name);
        refuse(why);
    }
    if (!record_league_to_patch(league)) {
        refuse(describe_error(errno));
    }
    clear_unfinished_copies(league, league_name, backup_name);
    std::FILE* backup = open_backup_or_refuse(false);
    FileIdentity backup_identity{};
    if (!identify_file(backup, backup_identity)) {
        refuse(describe_error(errno));
    }
    if (backup_identity == league_identity) {
        refuse("it and its backup are the same file under two names");
    }
    const BackupComparison comparison = compare_league_with_backup(league, league_length, backup, false);
    refuse_unless_backup_of_league(comparison, league_length, backup);
    if (std::fclose(backup) != 0 || std::fclose(league) != 0) {
        refuse(describe_error(errno));
    }
    // From here on an interrupt waits until the league is whole again.
    defer_interrupts_to_end_of_run();
    const std::size_t written = put_back(comparison.league_bytes, comparison.backup_bytes);
    char count[8];
    format_number(count, sizeof count, static_cast<std::int64_t>(written), 0);
    char line[2 * NAME_BUFFER_SIZE + 128];
    std::snprintf(line, sizeof line, "krestix: put back %s %s of %s from %s, which is kept\n", count,
                  written == 1 ? "byte" : "bytes", league_name, backup_name);
    print_text(line);
    end_run(EXIT_PATCHED);
}
