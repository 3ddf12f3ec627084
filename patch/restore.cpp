#include "patch/restore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/output.h"
#include "patch/backup.h"
#include "patch/backup_verdict.h"
#include "patch/copy_buffers.h"
#include "patch/keep_rule.h"
#include "patch/logo_table.h"
#include "patch/patch_writer.h"
#include "patch/process.h"
#include "platform/files.h"
#include "platform/interrupts.h"

namespace {

// What a refusal restores ("" for the league, "the logo bytes of " for
// --restore-logos), and the option that finishes a restore that stopped part
// way.
const char* restoring = "";
const char* restore_option = "--restore";

// Starts the error stream's line for a restore that is refused.
void print_refusal_start()
{
    print_error(message_of("krestix: cannot restore ", restoring, league_name, ": "));
}

// Says on the error stream why nothing was restored, why and the reason
// after it, and ends the process with EXIT_UNTOUCHED.
[[noreturn]] void refuse(const char* why, const char* reason = "")
{
    print_refusal_start();
    print_error(why);
    print_error(reason);
    print_error("\n");
    end_run(EXIT_UNTOUCHED);
}

// Refuses, as refuse does, with why built as a message.
[[noreturn]] void refuse(const Message& why)
{
    refuse(why.text);
}

// Refuses, as refuse does, with words before the system's description of
// error: why a step on the league failed.
[[noreturn]] void refuse_for_error(const char* words, int error)
{
    refuse(words, describe_error(error));
}

// Ends report with the words for a restore that stopped part way, says it on
// the error stream and ends the process with EXIT_RESTORE_NEEDED: the backup is
// whole, and the restore can be run again.
[[noreturn]] void end_partly_restored(Message& report)
{
    append_all(report, "; the league may be partly restored, ", backup_name, " is kept: run krestix ", restore_option,
               " again\n");
    print_error(report);
    end_run(EXIT_RESTORE_NEEDED);
}

// Says on the error stream that a write of the restore failed part way, and
// ends the process as end_partly_restored does.
[[noreturn]] void stop_part_way(const char* step)
{
    Message report =
        message_of("krestix: cannot ", step, " ", league_name, ": ", describe_error(errno != 0 ? errno : EIO));
    end_partly_restored(report);
}

// Says on the error stream which byte did not read back as the backup holds
// it (index LOGO_TABLE.size(): the length alone), and ends the process as
// end_partly_restored does.
[[noreturn]] void stop_at_mismatch(std::size_t index, const LogoBytes& read_back, std::int64_t length,
                                   const LogoBytes& backup_bytes)
{
    Message report = message_of("krestix: ", league_name, " was reported written, but ");
    if (index == LOGO_TABLE.size()) {
        append_all(report, "it reads back ", length, " bytes long, not ", league_length);
    } else if (read_back.present[index]) {
        append_all(report, "its byte at offset ", LOGO_TABLE[index].offset, " reads back as ", read_back.value[index],
                   ", not ", backup_name, "'s ", backup_bytes.value[index]);
    } else {
        append_all(report, "it reads back ", length, " bytes long, without its byte at offset ",
                   LOGO_TABLE[index].offset, " (", backup_name, "'s ", backup_bytes.value[index], ")");
    }
    end_partly_restored(report);
}

// Refuses the restore of a league that open_league_for_reading did not open,
// naming what stands at its name.
[[noreturn]] void refuse_unopened(LeagueOpening opening)
{
    const int error = errno;
    const char* kind = kind_of_file_at(league_name);
    if (opening == LeagueOpening::in_use) {
        refuse("it is in use by another run");
    }
    if (opening == LeagueOpening::not_a_regular_file || (kind != nullptr && std::strcmp(kind, "a file") != 0)) {
        refuse(message_of("it is ", kind != nullptr ? kind : "not a regular file",
                          ", not a league file; krestix changes nothing there"));
    }
    refuse_for_error("", error);
}

// Refuses, after the words before, since backup_name cannot be read for the
// reason errno gives.
[[noreturn]] void refuse_unreadable_backup(const char* before)
{
    refuse(message_of(before, backup_name, CANNOT_BE_READ, describe_error(errno)));
}

// Opens backup_name as a regular file of its own, or ends the process saying
// why it cannot be the league's backup; missing says that the league is gone
// too.
std::FILE* open_backup_or_refuse(bool league_missing)
{
    Message why = message_of(league_missing ? "it is missing, and " : "");
    std::FILE* backup = open_own_backup(backup_name, why);
    if (backup != nullptr) {
        return backup;
    }
    if (league_missing && !file_exists(backup_name)) {
        refuse(message_of("it is missing, and so is ", backup_name));
    }
    refuse(why);
}

// Refuses a backup that holds the logo numbers wherever it reaches: the
// backup of a league krestix had already patched, not of the league as it was.
[[noreturn]] void refuse_backup_of_patched_league(const LogoBytes& backup_bytes)
{
    Message why;
    append_logo_numbers_held(why, backup_bytes);
    append_all(why, " krestix writes: it is ", BACKUP_OF_PATCHED_LEAGUE,
               ", not of the league as it was, so it cannot put back what the league held before");
    refuse(why);
}

// Checks the re-made league against the backup, both read whole, and ends the
// process unless the name leads to the new file made and it holds the
// backup's bytes. A mismatch removes a league that made_where_nothing_stood,
// and keeps one being finished for the next restore.
void verify_made_league_or_stop(const FileIdentity& made, bool made_where_nothing_stood)
{
    errno = 0;
    std::FILE* league = open_file_for_read_back(league_name, WHOLE_FILE);
    FileIdentity identity{};
    // Only a file known to be another is a replacement; a read-back that
    // failed says nothing of what the name leads to, and the league was made.
    const bool identified = league != nullptr && identify_file(league, identity);
    if (!identified || identity != made) {
        const int error = errno;
        if (league != nullptr) {
            static_cast<void>(std::fclose(league));
        }
        if (!identified && error != 0) {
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
        // Five names: more than one message holds, so the line goes in two.
        print_error(message_of("krestix: ", league_name, " was made again from ", backup_name,
                               ", but it does not read back as ", backup_name, " holds it; "));
        // A league that a cut-off restore left in part stays, with the mark
        // of its making, for the next restore to finish.
        if (!made_where_nothing_stood) {
            print_error(message_of(backup_name, " is kept: run krestix --restore again, which finishes it\n"));
            end_run(EXIT_RESTORE_NEEDED);
        }
        // The file is the one this restore made where nothing stood: it goes
        // again, so that no league but the backup's bytes stands at the name.
        if (remove_file(league_name) && sync_folder_of(league_name)) {
            print_error(message_of("it is removed again and ", backup_name, " is kept: run krestix --restore again\n"));
        } else {
            print_error(
                message_of(backup_name, " is kept: remove ", league_name, " and run krestix --restore again\n"));
        }
        end_run(EXIT_RESTORE_NEEDED);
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
    if (opening == LeagueOpening::in_use) {
        refuse(message_of("it is missing, and ", backup_name, " is in use by another run"));
    }
    refuse_unreadable_backup("it is missing, and ");
}

// Ends the process for a league made again in its own name that could not be
// finished, with the reason already said: what was written stays at the name,
// and the next restore finishes it.
[[noreturn]] void end_unfinished()
{
    print_error(message_of("krestix: ", league_name, " is made again from ", backup_name,
                           " only in part: do not use it; ", backup_name,
                           " is kept: run krestix --restore again, which finishes it\n"));
    end_run(EXIT_RESTORE_NEEDED);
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
        refuse_unreadable_backup("it is missing, and ");
    }
    FileIdentity made{};
    DurableCopy copy = copy_file_durably(backup, backup_name, league_name, Placing::only_free, made);
    if (LEAGUES_MAY_BE_MADE_AT_THEIR_NAMES && copy == DurableCopy::not_placeable) {
        copy = make_file_at_free_name(backup_name, league_name, made);
        if (copy == DurableCopy::unfinished) {
            write_queued_notes();
            end_unfinished();
        }
    }
    write_queued_notes();
    switch (copy) {
    case DurableCopy::made:
    case DurableCopy::folder_unsynced:
        break;
    case DurableCopy::failed:
    case DurableCopy::not_placeable:
    case DurableCopy::unfinished:
        refuse("its new copy could not be made");
    case DurableCopy::name_taken:
        refuse(message_of("it was missing, but a file took its name while krestix made it again from ", backup_name,
                          "; that file is left as it is, and the new copy is removed"));
    }
    verify_made_league_or_stop(made, true);
    // Where the league was made at its own name, the mark of its making goes
    // only now that it reads back whole.
    clear_unfinished_copies(nullptr, league_name, backup_name);
    print_text(
        message_of("krestix: ", league_name, " was missing; it is made again from ", backup_name, ", which is kept\n"));
    if (copy == DurableCopy::folder_unsynced) {
        print_error(message_of("krestix: ", league_name,
                               " is in place, but its folder could not be synced: its name may not survive a power "
                               "cut; run krestix --check on it after a restart\n"));
        end_run(EXIT_RESTORE_NEEDED);
    }
    end_run(EXIT_RESTORED);
}

// Writes the whole of backup into the unfinished league open for update as
// league_stream, from the start: the start it holds already is written again
// with the same bytes, since some file systems (fusefat) refuse a write that
// begins at the end of a file shorter than a sector. Returns false, with
// errno set, when a read or a write fails.
bool write_backup_into_league(std::FILE* backup)
{
    if (!seek_to(backup, 0)) {
        return false;
    }
    // Each block goes to its own offset, so that one that the system reports
    // written and never writes leaves a hole, not the next block in its place.
    for (std::int64_t position = 0;; position += static_cast<std::int64_t>(COPY_BLOCK_SIZE)) {
        const std::size_t read = std::fread(copy_block, 1, COPY_BLOCK_SIZE, backup);
        if (read > 0 &&
            (!seek_to(league_stream, position) || std::fwrite(copy_block, 1, read, league_stream) != read)) {
            return false;
        }
        if (read < COPY_BLOCK_SIZE) {
            return std::ferror(backup) == 0 && std::feof(backup) != 0;
        }
    }
}

// Finishes the league open as league, which is part of a copy of the backup
// open as backup (finish_league_if_made_again_in_part): a league that a
// restore began to make again in its own name and did not finish. The backup
// is written into it, synced and read back whole, and the process ends.
[[noreturn]] void finish_league_made_again(std::FILE* league, std::FILE* backup)
{
    LogoBytes backup_bytes{};
    const BackupVerdict verdict = judge_backup_alone(backup, backup_bytes);
    if (verdict == BackupVerdict::of_patched_league) {
        refuse_backup_of_patched_league(backup_bytes);
    }
    if (verdict != BackupVerdict::restorable) {
        refuse_unreadable_backup("");
    }
    if (std::fclose(league) != 0) {
        refuse(describe_error(errno));
    }
    // From here on an interrupt waits until the league is whole.
    defer_interrupts_to_end_of_run();
    switch (open_recorded_league_for_update()) {
    case UpdateOpening::opened:
        break;
    case UpdateOpening::failed:
        refuse(message_of("it cannot be opened for update: ", describe_error(errno)));
    case UpdateOpening::replaced:
        refuse("it was replaced while krestix compared it with its backup; nothing was written");
    }
    errno = 0;
    if (!write_backup_into_league(backup)) {
        stop_part_way("write");
    }
    errno = 0;
    const bool synced = sync_file(league_stream);
    const bool closed = std::fclose(league_stream) == 0;
    league_stream = nullptr;
    static_cast<void>(std::fclose(backup));
    if (!synced || !closed) {
        stop_part_way("sync");
    }
    verify_made_league_or_stop(league_identity, false);
    if (!sync_folder_of(league_name)) {
        print_error(message_of("krestix: ", league_name,
                               " is whole, but its folder could not be synced: its name may not survive a power "
                               "cut; run krestix --check on it after a restart\n"));
        end_run(EXIT_RESTORE_NEEDED);
    }
    // Only now that the league is whole may the mark of its making go.
    clear_unfinished_copies(nullptr, league_name, backup_name);
    print_text(message_of("krestix: ", league_name, " was left unfinished by a restore that was cut off; it is ",
                          "finished from ", backup_name, ", which is kept\n"));
    end_run(EXIT_RESTORED);
}

// Finishes the league open as league, as finish_league_made_again does, when
// it is the start of backup_name and no more, or, beside the mark of its
// making, part of a copy of it with holes where writes never reached the
// disk; puts it back at its start otherwise. The leftovers beside it, the
// mark among them, are looked at only once it is whole.
void finish_league_if_made_again_in_part(std::FILE* league)
{
    errno = 0;
    std::FILE* backup = open_lone_regular_file(backup_name);
    if (backup == nullptr) {
        // No backup of its own: the restore refuses it below, as any other.
        if (errno != 0) {
            refuse_unreadable_backup("");
        }
        return;
    }
    errno = 0;
    const PartOfCopy part =
        may_be_made_in_part(league, backup, league_name) ? part_of_copy(league, backup) : PartOfCopy::other;
    // A comparison that could not read either file tells nothing, and the
    // leftovers, the mark of a league made in part among them, stay.
    if (part == PartOfCopy::other && errno != 0) {
        refuse(describe_error(errno));
    }
    const char* unreadable = nullptr;
    if (part == PartOfCopy::start ||
        (part == PartOfCopy::with_holes && mark_of_making_stands(league_name, backup, unreadable))) {
        finish_league_made_again(league, backup);
    }
    if (unreadable != nullptr) {
        refuse(message_of(unreadable, CANNOT_BE_READ, describe_error(errno)));
    }
    static_cast<void>(std::fclose(backup));
    std::clearerr(league);
    if (!seek_to(league, 0)) {
        refuse(describe_error(errno));
    }
}

// Says on the error stream, after the words for how a league and its backup
// differ, that either of the two may have changed: the command that puts back
// the logo bytes alone and keeps every other byte, where the backup has them,
// and the copy of the backup over the league only with that caution.
void print_changed_since_advice(const LogoBytes& backup_bytes)
{
    print_error(": either may have changed since the backup was made; ");
    if (backup_holds_logo_bytes_to_put_back(backup_bytes)) {
        Message logos;
        append_restore_logos_advice(logos);
        append(logos, "; ");
        print_error(logos);
    }
    Message advice = message_of("copy the backup over it by hand (");
    format_copy_command(advice, backup_name, league_name);
    append_all(advice, ") only if ", backup_name,
               " is the league as it was and the league's changes should be thrown away\n");
    print_error(advice);
}

// Ends the process, refusing, unless comparison shows the backup to be this
// league before krestix's own writes.
void refuse_unless_backup_of_league(const BackupComparison& comparison, std::int64_t length, std::FILE* backup)
{
    switch (judge_backup_of_league(comparison)) {
    case BackupVerdict::restorable:
        return;
    case BackupVerdict::changed_outside:
        print_refusal_start();
        print_error(message_of("it and ", backup_name, " differ outside the ", LOGO_TABLE.size(),
                               " offsets krestix writes (", comparison.differing_outside,
                               differ_words(comparison.differing_outside), ", the first at offset ",
                               comparison.first_outside, ")"));
        print_changed_since_advice(comparison.backup_bytes);
        end_run(EXIT_UNTOUCHED);
    case BackupVerdict::changed_at_offsets:
        print_refusal_start();
        print_error(message_of("it and ", backup_name, " differ "));
        print_changed_offsets(comparison.league_bytes, comparison.backup_bytes, true);
        print_changed_since_advice(comparison.backup_bytes);
        end_run(EXIT_UNTOUCHED);
    case BackupVerdict::of_patched_league:
        refuse_backup_of_patched_league(comparison.backup_bytes);
    case BackupVerdict::other_length:
        refuse(message_of(backup_name, " is ", length_of(backup), " bytes long and the league ", length,
                          ", so it is not this league's backup"));
    case BackupVerdict::league_unreadable:
        refuse_for_error("it cannot be read: ", errno);
    case BackupVerdict::backup_unreadable:
        refuse_unreadable_backup("");
    }
}

// Why a restore refuses a league whose name led to another file, or whose
// bytes changed, between the comparison and the writes.
constexpr char CHANGED_MEANWHILE[] =
    "it was changed or replaced while krestix compared it with its backup; nothing was written";

// Opens league_name for update as league_stream and records its length, and
// ends the process, refusing, when the name now leads to another file than
// the one the restore looked at. Returns failed, with errno set, when it
// cannot be opened.
UpdateOpening open_league_for_put_back()
{
    const UpdateOpening opening = open_recorded_league_for_update();
    if (opening == UpdateOpening::replaced) {
        refuse(CHANGED_MEANWHILE);
    }
    if (opening == UpdateOpening::opened && !record_league_to_patch(league_stream)) {
        refuse_for_error("", errno);
    }
    return opening;
}

// Writes back into league_stream, open for update, the byte of backup_bytes
// at each table offset where the league, as league_bytes holds it, differs
// from it, or with logos_only only where the league holds the logo number
// there; then syncs and closes the league and reads its length and the bytes
// written back (with logos_only; all that the backup reaches otherwise), and
// ends the process, as a restore that stopped part way, at the first write
// or byte that fails. Returns how many bytes it wrote.
std::size_t put_back(const LogoBytes& league_bytes, const LogoBytes& backup_bytes, bool logos_only)
{
    bool written_at[LOGO_TABLE.size()] = {};
    std::size_t written = 0;
    for (std::size_t index = 0; index < LOGO_TABLE.size(); ++index) {
        if (!backup_bytes.present[index] || !league_bytes.present[index] ||
            league_bytes.value[index] == backup_bytes.value[index] ||
            (logos_only && league_bytes.value[index] != LOGO_TABLE[index].logo_number)) {
            continue;
        }
        errno = 0;
        if (!seek_to(league_stream, LOGO_TABLE[index].offset) ||
            std::fputc(backup_bytes.value[index], league_stream) == EOF) {
            stop_part_way("write");
        }
        written_at[index] = true;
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
        if ((written_at[index] || !logos_only) && (read_back.present[index] != backup_bytes.present[index] ||
                                                   read_back.value[index] != backup_bytes.value[index])) {
            stop_at_mismatch(index, read_back, length, backup_bytes);
        }
    }
    if (length != league_length) {
        stop_at_mismatch(LOGO_TABLE.size(), read_back, length, backup_bytes);
    }
    return written;
}

// Closes backup, opens the league, open as league, for update and reads the
// bytes to write over through that handle, under the lock, right before the
// writes, so that no byte its owner saved since is overwritten from an older
// look; where compared holds what an earlier look read, the restore is
// refused unless they are the same. Then puts back backup_bytes as put_back
// does, logos_only or not, says what it put back and ends the process.
[[noreturn]] void put_back_and_end(std::FILE* league, std::FILE* backup, const LogoBytes* compared,
                                   const LogoBytes& backup_bytes, bool logos_only)
{
    if (std::fclose(backup) != 0) {
        refuse_unreadable_backup("");
    }
    const std::int64_t compared_length = league_length;
    if (open_league_for_put_back() == UpdateOpening::failed) {
        // A read-only league gets the note that a run gives it, after the line.
        const int error = errno;
        {
            Message note;
            explain_unwritable_file(note, league_name);
            queue_note(note);
        }
        refuse_for_error("it cannot be opened for update: ", error);
    }
    LogoBytes league_bytes{};
    if (!read_logo_bytes(league_stream, league_bytes)) {
        refuse_for_error("it cannot be read: ", errno);
    }
    if (compared != nullptr &&
        (std::memcmp(&league_bytes, compared, sizeof league_bytes) != 0 || league_length != compared_length)) {
        refuse(CHANGED_MEANWHILE);
    }
    if (std::fclose(league) != 0) {
        refuse_for_error("", errno);
    }
    // From here on an interrupt waits until the bytes are back and synced.
    // They are synced and read back even when none is written: a run cut
    // short after its writes must not leave them in the system's cache alone.
    defer_interrupts_to_end_of_run();
    const std::size_t written = put_back(league_bytes, backup_bytes, logos_only);
    if (logos_only && changed_at_some_offset(league_bytes, backup_bytes)) {
        print_error(message_of("krestix: ", league_name, " keeps what it holds "));
        print_changed_offsets(league_bytes, backup_bytes, true);
        print_error(": its owner changed those bytes since krestix wrote to it\n");
    }
    print_text(message_of("krestix: put back ", written, logos_only ? " logo" : "", written == 1 ? " byte" : " bytes",
                          " of ", league_name, " from ", backup_name, ", which is kept",
                          logos_only ? "; every other byte is kept as it is\n" : "\n"));
    end_run(EXIT_RESTORED);
}

// Checks the league open as league, locked, before a restore in place: no
// link to its own backup, not its backup under a second name; records it,
// clears what cut copies left beside it, and returns its backup open as a
// regular file of its own. Ends the process, refusing, at the first that fails.
std::FILE* open_backup_beside_league_or_refuse(std::FILE* league)
{
    if (is_link_to_own_backup(league_name, backup_name)) {
        refuse(message_of("it is a link to its own backup ", backup_name));
    }
    if (!record_league_to_patch(league)) {
        refuse_for_error("", errno);
    }
    if (LEAGUES_MAY_BE_MADE_AT_THEIR_NAMES) {
        finish_league_if_made_again_in_part(league);
    }
    clear_unfinished_copies(league, league_name, backup_name);
    std::FILE* backup = open_backup_or_refuse(false);
    FileIdentity backup_identity{};
    if (!identify_file(backup, backup_identity)) {
        refuse_for_error("", errno);
    }
    if (backup_identity == league_identity) {
        refuse("it and its backup are the same file under two names");
    }
    return backup;
}

} // namespace

void restore_logo_bytes()
{
    restoring = "the logo bytes of ";
    restore_option = "--restore-logos";
    std::FILE* league = nullptr;
    const LeagueOpening opening = open_league_for_reading(league_name, &league, LeagueLock::take);
    if (opening != LeagueOpening::opened) {
        refuse_unopened(opening);
    }
    std::FILE* backup = open_backup_beside_league_or_refuse(league);
    LogoBytes backup_bytes{};
    const BackupVerdict verdict = judge_backup_alone(backup, backup_bytes);
    if (verdict == BackupVerdict::backup_unreadable) {
        refuse_unreadable_backup("");
    }
    if (!backup_bytes.present[LOGO_TABLE.size() - 1]) {
        refuse(backup_name, " is too short to hold the logo bytes");
    }
    if (verdict == BackupVerdict::of_patched_league) {
        refuse_backup_of_patched_league(backup_bytes);
    }
    put_back_and_end(league, backup, nullptr, backup_bytes, true);
}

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
    std::FILE* backup = open_backup_beside_league_or_refuse(league);
    const BackupComparison comparison = compare_league_with_backup(league, league_length, backup, false);
    refuse_unless_backup_of_league(comparison, league_length, backup);
    put_back_and_end(league, backup, &comparison.league_bytes, comparison.backup_bytes, false);
}
