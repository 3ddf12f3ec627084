#include "patch/backup.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console/output.h"
#include "patch/blocks.h"
#include "patch/keep_rule.h"
#include "patch/patch_writer.h"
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

// The file that copy_file_durably is making, for the messages of its steps.
const char* backup_being_made = "";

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
                          describe_error(errno));
            queue_note(report);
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
        write_queued_notes();
        end_by_interrupt();
    }
}

// Keeps, for the error stream, the line that says which step of the copy
// failed on which file and why: "krestix: cannot STEP NAME: REASON", with the
// system's description of errno. An interrupt that made the step fail ends
// the run here instead, since the failure is then its doing.
void queue_failure_note_or_end_by_interrupt(const char* step, const char* name)
{
    const int error = errno;
    stop_if_interrupted();
    char report[2 * NAME_BUFFER_SIZE + 128];
    std::snprintf(report, sizeof report, "krestix: cannot %s %s: %s\n", step, name, describe_error(error));
    queue_note(report);
}

// Keeps the note for a backup that could not be written for lack of space:
// how much room it needs, and that the old backup's room can be had.
void queue_full_disk_note()
{
    char needed[24];
    format_number(needed, sizeof needed, length_of(backup_source), 0);
    char room[NAME_BUFFER_SIZE + 64] = "";
    if (file_exists(backup_being_made)) {
        std::snprintf(room, sizeof room, "; deleting or moving the old %s makes room", backup_being_made);
    }
    char report[3 * NAME_BUFFER_SIZE + 192];
    std::snprintf(report, sizeof report, "krestix: cannot write %s: %s; the copy needs %s bytes free beside it%s\n",
                  backup_being_made, describe_error(ENOSPC), needed, room);
    queue_note(report);
}

// Keeps the note for a step of writing the new backup that failed: for lack of
// space, what the backup needs; otherwise as queue_failure_note_or_end_by_interrupt.
void queue_write_failure_note_or_end_by_interrupt(const char* step, const char* name)
{
    if (errno == ENOSPC) {
        stop_if_interrupted();
        queue_full_disk_note();
        return;
    }
    queue_failure_note_or_end_by_interrupt(step, name);
}

// Creates the new file for the copy beside backup_file, under the first free
// one of the ten names the platform gives it (backup_file followed by ".new",
// ".new1" to ".new9"), so that a file left by an earlier run that was cut off
// is never written. Returns false when
// none can be created, with the reason kept for the error stream.
bool create_new_backup(const char* backup_file)
{
    for (int attempt = 0; attempt < NAMES_BESIDE_A_FILE; ++attempt) {
        if (!name_new_file(new_backup_name, sizeof new_backup_name, backup_file, attempt)) {
            errno = EINVAL;
            queue_failure_note_or_end_by_interrupt("create a new file beside", backup_file);
            return false;
        }
        backup_target = create_new_file(new_backup_name, backup_source, new_backup_exists);
        if (backup_target != nullptr) {
            return true;
        }
        if (errno != EEXIST) {
            queue_write_failure_note_or_end_by_interrupt("create", new_backup_name);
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
    queue_note(report);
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
            queue_write_failure_note_or_end_by_interrupt("write", new_backup_name);
            return false;
        }
        stop_if_interrupted();
        if (read < COPY_BLOCK_SIZE) {
            if (std::ferror(backup_source) != 0 || std::feof(backup_source) == 0) {
                queue_failure_note_or_end_by_interrupt("read", league_file);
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
        queue_write_failure_note_or_end_by_interrupt("write", new_backup_name);
        return false;
    }
    switch (copy_by_system(backup_source, backup_target)) {
    case SystemCopy::copied:
        return true;
    case SystemCopy::failed:
        queue_write_failure_note_or_end_by_interrupt("copy into", new_backup_name);
        return false;
    case SystemCopy::not_offered:
        break;
    }
    return copy_blocks(league_file);
}

// Opens the league for the copy as backup_source, records which file it is
// and its length, and says on the error stream why that failed, if it did. A
// league whose name leads through a link to its own backup is refused: the
// backup's replacement would then be the file patched. Returns false on failure.
bool open_league_for_copy(const char* league_file, const char* backup_file)
{
    char report[2 * NAME_BUFFER_SIZE + 64];
    const LeagueOpening opening = open_league_for_reading(league_file, &backup_source, LeagueLock::take);
    switch (opening) {
    case LeagueOpening::opened:
        if (std::setvbuf(backup_source, nullptr, _IONBF, 0) != 0 || !record_league_to_patch(backup_source)) {
            queue_failure_note_or_end_by_interrupt("read", league_file);
            return false;
        }
        if (is_link_to_own_backup(league_file, backup_file)) {
            std::snprintf(report, sizeof report,
                          "krestix: %s is a link to its own backup %s; no backup could be kept apart from it\n",
                          league_file, backup_file);
            queue_note(report);
            return false;
        }
        return true;
    case LeagueOpening::not_a_regular_file:
    case LeagueOpening::in_use:
        describe_unopened_league(report, sizeof report, league_file, opening);
        queue_note(report);
        return false;
    case LeagueOpening::failed:
        break;
    }
    queue_failure_note_or_end_by_interrupt("read", league_file);
    return false;
}

// Closes backup_source after the copy. Returns false, with the reason kept,
// when the close fails.
bool close_league_after_copy(const char* league_file)
{
    const bool closed = std::fclose(backup_source) == 0;
    backup_source = nullptr;
    if (!closed) {
        queue_failure_note_or_end_by_interrupt("read", league_file);
    }
    return closed;
}

// Copies the league into a new file beside backup_file, gives it the league's
// modification time, syncs and closes it, and closes the league; made takes
// the new file's identity. Returns false, with the reason kept, at the first
// step that fails.
bool write_new_backup(const char* league_file, const char* backup_file, FileIdentity& made)
{
    bool written = create_new_backup(backup_file) && copy_league(league_file);
    if (written && !identify_file(backup_target, made)) {
        queue_failure_note_or_end_by_interrupt("identify", new_backup_name);
        written = false;
    }
    if (written && !copy_modification_time(backup_source, backup_target)) {
        queue_failure_note_or_end_by_interrupt("set the modification time of", new_backup_name);
        written = false;
    }
    if (written && !sync_file(backup_target)) {
        queue_write_failure_note_or_end_by_interrupt("sync", new_backup_name);
        written = false;
    }
    if (backup_target != nullptr) {
        const bool closed = std::fclose(backup_target) == 0;
        backup_target = nullptr;
        if (written && !closed) {
            queue_write_failure_note_or_end_by_interrupt("write", new_backup_name);
            written = false;
        }
    }
    return close_league_after_copy(league_file) && written;
}

// True when the file open as file holds the first bytes of the file open as
// original, and no more: what a copy of it that was cut off leaves. The
// original is read from its start and put back there.
bool holds_start_of(std::FILE* file, std::FILE* original)
{
    const std::int64_t length = length_of(file);
    const std::int64_t original_length = length_of(original);
    if (length < 0 || original_length < 0 || length > original_length || !seek_to(file, 0) || !seek_to(original, 0) ||
        std::setvbuf(file, nullptr, _IONBF, 0) != 0) {
        return false;
    }
    bool same = true;
    for (std::int64_t position = 0; same && position < length;) {
        const std::int64_t left = length - position;
        const std::size_t count =
            left < static_cast<std::int64_t>(COPY_BLOCK_SIZE) ? static_cast<std::size_t>(left) : COPY_BLOCK_SIZE;
        same = std::fread(league_block, 1, count, original) == count &&
               std::fread(backup_block, 1, count, file) == count && std::memcmp(league_block, backup_block, count) == 0;
        position += static_cast<std::int64_t>(count);
    }
    std::clearerr(original);
    return seek_to(original, 0) && same;
}

// True when the file open as file is the file open as other.
bool is_same_file(std::FILE* file, std::FILE* other)
{
    FileIdentity one{};
    FileIdentity two{};
    return other != nullptr && identify_file(file, one) && identify_file(other, two) && one == two;
}

// Removes the leftover name where it is an unfinished copy of league or of
// backup (either may be nullptr), and names it in a note otherwise.
void clear_leftover(const char* name, std::FILE* league, std::FILE* backup, const char* league_file)
{
    std::FILE* leftover = open_lone_regular_file(name);
    char report[3 * NAME_BUFFER_SIZE + 160];
    if (leftover != nullptr && (is_same_file(leftover, league) || is_same_file(leftover, backup))) {
        static_cast<void>(std::fclose(leftover));
        std::snprintf(report, sizeof report,
                      "krestix: %s is not an unfinished copy: it is the file that %s or its backup leads to; it is "
                      "kept\n",
                      name, league_file);
        queue_note(report);
        return;
    }
    const bool unfinished = leftover != nullptr && ((league != nullptr && holds_start_of(leftover, league)) ||
                                                    (backup != nullptr && holds_start_of(leftover, backup)));
    const bool closed = leftover == nullptr || std::fclose(leftover) == 0;
    if (unfinished && closed && remove_file(name)) {
        return;
    }
    std::snprintf(report, sizeof report,
                  "krestix: %s is not an unfinished copy of %s that krestix can remove; it is kept\n", name,
                  league_file);
    queue_note(report);
}

} // namespace

void clear_unfinished_copies(std::FILE* league, const char* league_file, const char* backup_file)
{
    // The backup is opened only when a leftover stands to be compared with it.
    std::FILE* backup = nullptr;
    bool backup_opened = false;
    const auto clear = [&](const char* name) {
        if (!backup_opened) {
            backup = open_lone_regular_file(backup_file);
            backup_opened = true;
        }
        clear_leftover(name, league, backup, league_file);
    };
    for (int attempt = 0; attempt < NAMES_BESIDE_A_FILE; ++attempt) {
        char name[sizeof new_backup_name];
        if (name_new_file(name, sizeof name, backup_file, attempt) && file_exists(name)) {
            clear(name);
        }
    }
    // The league's new files, which --restore makes the league again in; on
    // DOS they are the backup's names, already looked at.
    for (int attempt = 0; attempt < NAMES_BESIDE_A_FILE; ++attempt) {
        char name[sizeof new_backup_name];
        char backup_twin[sizeof new_backup_name];
        const bool twin = name_new_file(backup_twin, sizeof backup_twin, backup_file, attempt);
        if (name_new_file(name, sizeof name, league_file, attempt) && !(twin && std::strcmp(name, backup_twin) == 0) &&
            file_exists(name)) {
            clear(name);
        }
    }
    if (backup != nullptr) {
        static_cast<void>(std::fclose(backup));
    }
    if (league != nullptr) {
        std::clearerr(league);
        static_cast<void>(seek_to(league, 0));
    }
}

namespace {

// Gives backup_file back its old backup where a run cut off while the new one
// was taking its name left that old one set aside and backup_file missing, and
// names in a note any set-aside backup it leaves where it is. Where the
// platform never sets a file aside (POSIX, the page), name_set_aside_file
// gives no name, and this finds nothing and does nothing.
void bring_back_set_aside_backup(const char* backup_file)
{
    char found[sizeof new_backup_name] = "";
    int count = 0;
    for (int attempt = 0; attempt < NAMES_BESIDE_A_FILE; ++attempt) {
        char name[sizeof new_backup_name];
        if (name_set_aside_file(name, sizeof name, backup_file, attempt) && file_exists(name)) {
            std::snprintf(found, sizeof found, "%s", name);
            ++count;
        }
    }
    if (count == 0) {
        return;
    }
    char report[3 * sizeof found + 160];
    Replacement replacement{};
    if (count == 1 && !file_exists(backup_file) && replace_file(found, backup_file, replacement) &&
        sync_folder_of(backup_file)) {
        std::snprintf(report, sizeof report,
                      "krestix: %s was missing after a run that was cut off; its old backup %s is %s again\n",
                      backup_file, found, backup_file);
        queue_note(report);
        return;
    }
    std::snprintf(report, sizeof report,
                  "krestix: %s is an older backup that an earlier run set aside; it is kept (%s is the backup)\n",
                  found, backup_file);
    queue_note(report);
}

// Keeps the notes for a new backup that could not take its name: first the
// step of the platform's own that failed on the way, if one did, then the
// rename itself.
void queue_replace_failure_notes(const char* target_file, const Replacement& replacement)
{
    const int error = errno;
    char report[4 * NAME_BUFFER_SIZE + 192];
    char last[sizeof replacement.aside];
    switch (replacement.failed_step) {
    case Replacement::Step::moving_aside:
        std::snprintf(report, sizeof report, "krestix: cannot rename %s to %s: %s\n", replacement.old_name,
                      replacement.aside, describe_error(replacement.error));
        queue_note(report);
        break;
    case Replacement::Step::no_name_aside:
        if (!name_set_aside_file(last, sizeof last, replacement.old_name, NAMES_BESIDE_A_FILE - 1)) {
            last[0] = '\0';
        }
        std::snprintf(report, sizeof report,
                      "krestix: cannot move %s aside: %s and the nine names after it (up to %s) are all taken by "
                      "old backups that earlier runs left; remove them\n",
                      replacement.old_name, replacement.aside, last);
        queue_note(report);
        break;
    case Replacement::Step::putting_back:
        std::snprintf(report, sizeof report, "krestix: cannot rename %s back to %s: %s; %s holds the old backup\n",
                      replacement.aside, replacement.old_name, describe_error(replacement.error), replacement.aside);
        queue_note(report);
        break;
    case Replacement::Step::none:
    case Replacement::Step::removing_aside:
        break;
    }
    std::snprintf(report, sizeof report, "krestix: cannot rename %s to %s: %s\n", new_backup_name, target_file,
                  describe_error(error));
    queue_note(report);
}

} // namespace

void describe_unopened_league(char* report, std::size_t size, const char* league_file, LeagueOpening opening)
{
    if (opening == LeagueOpening::not_a_regular_file) {
        std::snprintf(report, size, "krestix: %s is not a regular file\n", league_file);
    } else if (opening == LeagueOpening::in_use) {
        std::snprintf(report, size, "krestix: %s is in use by another run\n", league_file);
    } else {
        std::snprintf(report, size, "krestix: cannot read %s: %s\n", league_file, describe_error(errno));
    }
}

DurableCopy copy_file_durably(std::FILE* source, const char* source_file, const char* target_file, Placing placing,
                              FileIdentity& made)
{
    backup_source = source;
    backup_being_made = target_file;
    const bool written = write_new_backup(source_file, target_file, made);
    stop_if_interrupted();
    if (!written) {
        discard_new_backup();
        return DurableCopy::failed;
    }
    Replacement replacement{};
    if (placing == Placing::only_free) {
        if (!move_to_free_name(new_backup_name, target_file)) {
            const int error = errno;
            discard_new_backup();
            if (error == EEXIST) {
                return DurableCopy::name_taken;
            }
            errno = error;
            queue_failure_note_or_end_by_interrupt("rename the new copy to", target_file);
            return DurableCopy::failed;
        }
    } else if (!replace_file(new_backup_name, target_file, replacement)) {
        queue_replace_failure_notes(target_file, replacement);
        discard_new_backup();
        return DurableCopy::failed;
    }
    new_backup_exists = false;
    if (replacement.failed_step == Replacement::Step::removing_aside) {
        char report[3 * NAME_BUFFER_SIZE + 96];
        std::snprintf(report, sizeof report, "krestix: cannot remove %s, the old backup that %s replaced: %s\n",
                      replacement.aside, replacement.old_name, describe_error(replacement.error));
        queue_note(report);
    }
    stop_if_interrupted();
    if (!sync_folder_of(target_file)) {
        queue_failure_note_or_end_by_interrupt("sync the folder of", target_file);
        return DurableCopy::folder_unsynced;
    }
    return DurableCopy::made;
}

std::int16_t make_backup(const char* league_file, const char* backup_file)
{
    print_text("\nMaking backup of .LGE file......");
    if (!open_league_for_copy(league_file, backup_file)) {
        if (backup_source != nullptr) {
            static_cast<void>(close_league_after_copy(league_file));
        }
        return -1;
    }
    stop_if_interrupted();
    clear_unfinished_copies(backup_source, league_file, backup_file);
    bring_back_set_aside_backup(backup_file);
    switch (judge_old_backup(backup_source, league_length, league_file, backup_file)) {
    case OldBackup::kept:
        if (!close_league_after_copy(league_file)) {
            return -1;
        }
        print_text("done!");
        return 0;
    case OldBackup::league_unreadable:
        queue_failure_note_or_end_by_interrupt("read", league_file);
        static_cast<void>(close_league_after_copy(league_file));
        return -1;
    case OldBackup::backup_unreadable:
        queue_failure_note_or_end_by_interrupt("read", backup_file);
        static_cast<void>(close_league_after_copy(league_file));
        return -1;
    case OldBackup::replace:
        break;
    }
    FileIdentity made{};
    if (copy_file_durably(backup_source, league_file, backup_file, Placing::replacing, made) != DurableCopy::made) {
        return -1;
    }
    print_text("done!");
    return 0;
}
