#include "patch/backup.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console/output.h"
#include "patch/backup_verdict.h"
#include "patch/copy_buffers.h"
#include "patch/format_rule.h"
#include "patch/keep_rule.h"
#include "patch/patch_writer.h"
#include "patch/process.h"
#include "platform/files.h"
#include "platform/interrupts.h"

namespace {

// The file that copy_file_durably copies, the league or the backup, and the
// new file that it writes the copy into.
std::FILE* copy_source = nullptr;
// The name of the file copy_source reads, which a stop leaves untouched.
const char* copy_source_name = "";
std::FILE* copy_target = nullptr;

// The name of the new file that the copy goes into before it takes the name
// of the file being made, and whether it still stands under that name, so
// that a failed or interrupted copy removes it.
char new_copy_name[NAME_BUFFER_SIZE + 16];
bool new_copy_exists = false;

// The file that copy_file_durably is making, the backup or the league, for the
// messages of its steps.
const char* file_being_made = "";

// Whether clear_unfinished_copies kept an unfinished copy that it could not
// remove, so that the names taken are not all files krestix did not make.
bool unfinished_copy_kept = false;

// Whether the copy is being written at the name of the file being made itself
// (make_file_at_free_name): what is written stays there, and an interrupt
// waits until the copy is whole.
bool copying_at_its_name = false;

// The whole new copy that could not take the league's name, kept beside it as
// the mark of a league being made at its own name until that league is whole,
// and whether it still stands: a league that holds only the start of its
// backup beside such a mark is one that a restore did not finish.
char mark_name[NAME_BUFFER_SIZE + 16];
bool mark_exists = false;

// Removes the mark, if it stands, naming it in a note when it cannot be.
void remove_mark()
{
    if (LEAGUES_MAY_BE_MADE_AT_THEIR_NAMES && mark_exists) {
        mark_exists = false;
        if (!remove_file(mark_name)) {
            queue_note(message_of("krestix: cannot remove ", mark_name, ": ", describe_error(errno), "\n"));
        }
    }
}

// Closes copy_target, if it is open, and removes the new file, if it still
// stands. A file that cannot be removed is named in a note for the error
// stream, so that the user can remove it.
void discard_new_copy()
{
    if (copy_target != nullptr) {
        static_cast<void>(std::fclose(copy_target));
        copy_target = nullptr;
    }
    if (new_copy_exists) {
        new_copy_exists = false;
        if (!remove_file(new_copy_name)) {
            queue_note(message_of("krestix: cannot remove ", new_copy_name, ": ", describe_error(errno), "\n"));
        }
    }
}

// Ends the run by the interrupt that has arrived, if one has, with the new
// file removed. Called at every point of the backup where stopping
// leaves the league and the old backup as they were, and for the last time
// just before the league is opened for update: from there on an interrupt
// waits for the end of the run.
void stop_if_interrupted()
{
    if (interrupt_arrived() && !(LEAGUES_MAY_BE_MADE_AT_THEIR_NAMES && copying_at_its_name)) {
        discard_new_copy();
        remove_mark();
        end_by_interrupt_leaving(copy_source_name);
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
    queue_note(message_of("krestix: cannot ", step, " ", name, ": ", describe_error(error), "\n"));
}

// Keeps the note for a copy that could not be written for lack of space: how
// much room it needs, and that the room of the old file of its name can be had.
void queue_full_disk_note()
{
    Message report =
        message_of("krestix: cannot write ", file_being_made, ": ", describe_error(ENOSPC), "; the copy needs ");
    append_number(report, length_of(copy_source));
    append(report, " bytes free beside it");
    if (file_exists(file_being_made) && !(LEAGUES_MAY_BE_MADE_AT_THEIR_NAMES && copying_at_its_name)) {
        append_all(report, "; deleting or moving the old ", file_being_made, " makes room");
    }
    append(report, "\n");
    queue_note(report);
}

// Keeps the note for a step of writing the new copy that failed: for lack of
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

// Creates the new file for the copy beside target_file, under the first free
// one of the ten names the platform gives it (target_file followed by ".new",
// ".new1" to ".new9"), so that a file left by an earlier run that was cut off
// is never written. Returns false when none can be created, with the reason
// kept for the error stream.
bool create_new_copy(const char* target_file)
{
    static_assert(NAMES_BESIDE_A_FILE == 10, "the texts say the first name and the nine after it");
    for (int attempt = 0; attempt < NAMES_BESIDE_A_FILE; ++attempt) {
        if (!name_new_file(new_copy_name, sizeof new_copy_name, target_file, attempt)) {
            errno = EINVAL;
            queue_failure_note_or_end_by_interrupt("create a new file beside", target_file);
            return false;
        }
        copy_target = create_new_file(new_copy_name, copy_source, new_copy_exists);
        if (copy_target != nullptr) {
            return true;
        }
        if (errno == EROFS) {
            // Nothing can be made on a drive that takes no writes: the note
            // names the file that the user knows.
            queue_failure_note_or_end_by_interrupt("make", target_file);
            return false;
        }
        if (errno != EEXIST) {
            // A create refused for lack of space wants a file entry, not
            // room for the copy's bytes.
            const bool no_file_entry = errno == ENOSPC;
            queue_failure_note_or_end_by_interrupt("create", new_copy_name);
            if (no_file_entry) {
                queue_note("krestix: the file system has no free file entry (inode) for a new file there, or no "
                           "room to grow its folder; removing a file frees one\n");
            }
            return false;
        }
    }
    char first[sizeof new_copy_name];
    static_cast<void>(name_new_file(first, sizeof first, target_file, 0));
    queue_note(message_of("krestix: cannot create ", first, ": it and the nine names after it (up to ", new_copy_name,
                          ") are all taken, by files that krestix did not make",
                          unfinished_copy_kept ? " or could not remove" : "", "; move or remove them\n"));
    return false;
}

// Copies copy_source to copy_target block by block until the source
// reports its end. Returns false at the first read or write error, with the
// reason kept, so that an error never passes for the end of the file and
// never keeps the loop running. An interrupt stops the copy between blocks.
// A copy at its own name is synced block by block, so that a power cut leaves
// it the source's start, which the next restore finishes, and no block after
// one that never reached the disk.
bool copy_blocks(const char* source_file)
{
    for (std::int64_t position = 0;; position += static_cast<std::int64_t>(COPY_BLOCK_SIZE)) {
        const std::size_t read = std::fread(copy_block, 1, COPY_BLOCK_SIZE, copy_source);
        // At its own name each block goes to its own offset, so that one that
        // the system reports written and never writes leaves a hole, which
        // the next restore fills, not the next block in its place.
        if (read > 0 &&
            ((LEAGUES_MAY_BE_MADE_AT_THEIR_NAMES && copying_at_its_name && !seek_to(copy_target, position)) ||
             std::fwrite(copy_block, 1, read, copy_target) != read)) {
            queue_write_failure_note_or_end_by_interrupt("write", new_copy_name);
            return false;
        }
        if (LEAGUES_MAY_BE_MADE_AT_THEIR_NAMES && copying_at_its_name && read > 0 && !sync_file(copy_target)) {
            queue_write_failure_note_or_end_by_interrupt("sync", new_copy_name);
            return false;
        }
        stop_if_interrupted();
        if (read < COPY_BLOCK_SIZE) {
            if (std::ferror(copy_source) != 0 || std::feof(copy_source) == 0) {
                queue_failure_note_or_end_by_interrupt("read", source_file);
                return false;
            }
            return true;
        }
    }
}

// Copies copy_source, named source_file, into the new file: by the system's
// own means where the file system offers them, and block by block otherwise.
// Returns false, with the reason kept, on any failure.
bool fill_new_copy(const char* source_file)
{
    if (std::setvbuf(copy_target, nullptr, _IONBF, 0) != 0) {
        queue_write_failure_note_or_end_by_interrupt("write", new_copy_name);
        return false;
    }
    switch (copy_by_system(copy_source, copy_target)) {
    case SystemCopy::copied:
        return true;
    case SystemCopy::failed:
        queue_write_failure_note_or_end_by_interrupt("copy into", new_copy_name);
        return false;
    case SystemCopy::not_offered:
        break;
    }
    return copy_blocks(source_file);
}

// Whether copy_source, named league_file, may be a league by its first bytes;
// a file of another kind is refused, with the kind named, before anything is
// written or removed.
bool is_league_by_format(const char* league_file)
{
    switch (judge_file_format(copy_source, league_file)) {
    case FileFormat::league:
        return true;
    case FileFormat::unreadable:
        queue_failure_note_or_end_by_interrupt("read", league_file);
        break;
    case FileFormat::other_kind:
        break;
    }
    return false;
}

// Opens the league for the copy as copy_source, records which file it is
// and its length, and says on the error stream why that failed, if it did. A
// league whose name leads through a link to its own backup is refused: the
// backup's replacement would then be the file patched. Returns false on failure.
bool open_league_for_copy(const char* league_file, const char* backup_file)
{
    const LeagueOpening opening = open_league_for_reading(league_file, &copy_source, LeagueLock::take);
    switch (opening) {
    case LeagueOpening::opened:
        if (std::setvbuf(copy_source, nullptr, _IONBF, 0) != 0 || !record_league_to_patch(copy_source)) {
            queue_failure_note_or_end_by_interrupt("read", league_file);
            return false;
        }
        if (is_link_to_own_backup(league_file, backup_file)) {
            queue_note(message_of("krestix: ", league_file, " is a link to its own backup ", backup_file,
                                  "; no backup could be kept apart from it\n"));
            return false;
        }
        return is_league_by_format(league_file);
    case LeagueOpening::not_a_regular_file:
    case LeagueOpening::in_use: {
        Message report;
        describe_unopened_league(report, league_file, opening);
        queue_note(report);
        return false;
    }
    case LeagueOpening::failed:
        break;
    }
    queue_failure_note_or_end_by_interrupt("read", league_file);
    return false;
}

// Closes copy_source, named source_file. Returns false, with the reason kept,
// when the close fails.
bool close_copy_source(const char* source_file)
{
    const bool closed = std::fclose(copy_source) == 0;
    copy_source = nullptr;
    if (!closed) {
        queue_failure_note_or_end_by_interrupt("read", source_file);
    }
    return closed;
}

// Locks the new file, open as copy_target, against other runs, so that the
// file it becomes is held from before it takes its name. Returns false, with
// the reason kept, when it cannot be locked.
bool lock_new_copy()
{
    switch (lock_new_file(new_copy_name, copy_target)) {
    case LeagueOpening::opened:
        return true;
    case LeagueOpening::in_use:
        queue_note(message_of("krestix: ", new_copy_name, " is in use by another run\n"));
        return false;
    case LeagueOpening::not_a_regular_file:
    case LeagueOpening::failed:
        break;
    }
    queue_failure_note_or_end_by_interrupt("lock", new_copy_name);
    return false;
}

// Fills the new file, open as copy_target, with copy_source, named
// source_file, gives it the source's modification time, syncs and closes it,
// and closes the source; made takes the new file's identity. written says
// whether the steps before went well: when not, the file is closed, and the
// source too. Returns false, with the reason kept, at the first step that
// fails.
bool finish_new_copy(bool written, const char* source_file, FileIdentity& made)
{
    written = written && fill_new_copy(source_file);
    if (written && !identify_file(copy_target, made)) {
        queue_failure_note_or_end_by_interrupt("identify", new_copy_name);
        written = false;
    }
    if (written && !copy_modification_time(copy_source, copy_target)) {
        queue_failure_note_or_end_by_interrupt("set the modification time of", new_copy_name);
        written = false;
    }
    if (written && !sync_file(copy_target)) {
        queue_write_failure_note_or_end_by_interrupt("sync", new_copy_name);
        written = false;
    }
    if (copy_target != nullptr) {
        const bool closed = std::fclose(copy_target) == 0;
        copy_target = nullptr;
        if (written && !closed) {
            queue_write_failure_note_or_end_by_interrupt("write", new_copy_name);
            written = false;
        }
    }
    return close_copy_source(source_file) && written;
}

// Copies copy_source, named source_file, into a new file beside target_file,
// locked against other runs where locked, as finish_new_copy does. Returns
// false, with the reason kept, at the first step that fails.
bool write_new_copy(const char* source_file, const char* target_file, bool locked, FileIdentity& made)
{
    const bool created = create_new_copy(target_file);
    return finish_new_copy(created && (!locked || lock_new_copy()), source_file, made);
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
    for (std::int64_t left = length; same && left > 0;) {
        const std::size_t count =
            left < static_cast<std::int64_t>(COPY_BLOCK_SIZE) ? static_cast<std::size_t>(left) : COPY_BLOCK_SIZE;
        same = std::fread(copy_block, 1, count, original) == count &&
               std::fread(comparison_block, 1, count, file) == count &&
               std::memcmp(copy_block, comparison_block, count) == 0;
        left -= static_cast<std::int64_t>(count);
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

// The leftovers that clear_unfinished_copies keeps as files krestix did not
// make, named in one note: as many names as it has room for, and a count of
// the rest, so that the note is never cut short.
struct KeptLeftovers {
    Message note;
    int named = 0;
    int unnamed = 0;
};

// The words that end the note of kept leftovers where some are not named:
// room for them, with the count, is kept in the note.
constexpr char MORE_LEFTOVERS[] = " and ";
constexpr char MORE_LEFTOVERS_END[] = " more\n";
constexpr std::size_t MORE_LEFTOVERS_ROOM = sizeof MORE_LEFTOVERS + sizeof MORE_LEFTOVERS_END + 4;

// Adds name to the note of kept leftovers, which starts with the words that
// say what they are, or counts it where the note has no room left for it.
void keep_leftover(KeptLeftovers& kept, const char* name, const char* league_file, const char* backup_file)
{
    if (kept.named == 0 && kept.unnamed == 0) {
        append_all(kept.note, "krestix: kept, as krestix did not make them (none holds the start of ", league_file,
                   " or of ", backup_file, "): ");
    }
    if (kept.unnamed != 0 || kept.note.length + std::strlen(name) + MORE_LEFTOVERS_ROOM >= MESSAGE_CAPACITY) {
        ++kept.unnamed;
        return;
    }
    append_all(kept.note, kept.named == 0 ? "" : ", ", name);
    ++kept.named;
}

// Removes the leftover name where it is an unfinished copy of league or of
// backup (either may be nullptr); adds it to kept where it is neither, and
// names it in a note of its own where it is the league's or the backup's own
// file, or an unfinished copy that cannot be removed.
void clear_leftover(const char* name, std::FILE* league, std::FILE* backup, const char* league_file,
                    const char* backup_file, KeptLeftovers& kept)
{
    std::FILE* leftover = open_lone_regular_file(name);
    if (leftover != nullptr && (is_same_file(leftover, league) || is_same_file(leftover, backup))) {
        static_cast<void>(std::fclose(leftover));
        queue_note(message_of("krestix: ", name, " is not an unfinished copy: it is the file that ", league_file,
                              " or its backup leads to; it is kept\n"));
        return;
    }
    const bool unfinished = leftover != nullptr && ((league != nullptr && holds_start_of(leftover, league)) ||
                                                    (backup != nullptr && holds_start_of(leftover, backup)));
    const bool closed = leftover == nullptr || std::fclose(leftover) == 0;
    if (!unfinished) {
        keep_leftover(kept, name, league_file, backup_file);
        return;
    }
    if (!closed || !remove_file(name)) {
        unfinished_copy_kept = true;
        queue_failure_note_or_end_by_interrupt("remove", name);
    }
}

} // namespace

void clear_unfinished_copies(std::FILE* league, const char* league_file, const char* backup_file)
{
    KeptLeftovers kept;
    // The backup is opened only when a leftover stands to be compared with it.
    std::FILE* backup = nullptr;
    bool backup_opened = false;
    const auto clear = [&](const char* name) {
        if (!backup_opened) {
            backup = open_lone_regular_file(backup_file);
            backup_opened = true;
        }
        clear_leftover(name, league, backup, league_file, backup_file, kept);
    };
    for (int attempt = 0; attempt < NAMES_BESIDE_A_FILE; ++attempt) {
        char name[sizeof new_copy_name];
        if (name_new_file(name, sizeof name, backup_file, attempt) && file_exists(name)) {
            clear(name);
        }
    }
    // The league's new files, which --restore makes the league again in; on
    // DOS they are the backup's names, already looked at.
    for (int attempt = 0; attempt < NAMES_BESIDE_A_FILE; ++attempt) {
        char name[sizeof new_copy_name];
        char backup_twin[sizeof new_copy_name];
        const bool twin = name_new_file(backup_twin, sizeof backup_twin, backup_file, attempt);
        if (name_new_file(name, sizeof name, league_file, attempt) && !(twin && std::strcmp(name, backup_twin) == 0) &&
            file_exists(name)) {
            clear(name);
        }
    }
    if (kept.unnamed != 0) {
        append_all(kept.note, MORE_LEFTOVERS, kept.unnamed, MORE_LEFTOVERS_END);
    } else if (kept.note.length != 0) {
        append(kept.note, "\n");
    }
    queue_note(kept.note);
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
    char found[sizeof new_copy_name] = "";
    int count = 0;
    for (int attempt = 0; attempt < NAMES_BESIDE_A_FILE; ++attempt) {
        char name[sizeof new_copy_name];
        if (name_set_aside_file(name, sizeof name, backup_file, attempt) && file_exists(name)) {
            std::memcpy(found, name, sizeof found);
            ++count;
        }
    }
    if (count == 0) {
        return;
    }
    Replacement replacement{};
    if (count == 1 && !file_exists(backup_file) && replace_file(found, backup_file, replacement) &&
        sync_folder_of(backup_file)) {
        queue_note(message_of("krestix: ", backup_file, " was missing after a run that was cut off; its old backup ",
                              found, " is ", backup_file, " again\n"));
        return;
    }
    queue_note(message_of("krestix: ", found, " is an older backup that an earlier run set aside; it is kept (",
                          backup_file, " is the backup)\n"));
}

// Keeps the notes for a new backup that could not take its name: first the
// step of the platform's own that failed on the way, if one did, then the
// rename itself.
void queue_replace_failure_notes(const char* target_file, const Replacement& replacement)
{
    const int error = errno;
    char last[sizeof replacement.aside];
    switch (replacement.failed_step) {
    case Replacement::Step::moving_aside:
        queue_note(message_of("krestix: cannot rename ", replacement.old_name, " to ", replacement.aside, ": ",
                              describe_error(replacement.error), "\n"));
        break;
    case Replacement::Step::no_name_aside:
        if (!name_set_aside_file(last, sizeof last, replacement.old_name, NAMES_BESIDE_A_FILE - 1)) {
            last[0] = '\0';
        }
        queue_note(message_of("krestix: cannot move ", replacement.old_name, " aside: ", replacement.aside,
                              " and the nine names after it (up to ", last,
                              ") are all taken by old backups that earlier runs left; remove them\n"));
        break;
    case Replacement::Step::putting_back:
        queue_note(message_of("krestix: cannot rename ", replacement.aside, " back to ", replacement.old_name, ": ",
                              describe_error(replacement.error), "; ", replacement.aside, " holds the old backup\n"));
        break;
    case Replacement::Step::none:
    case Replacement::Step::removing_aside:
        break;
    }
    queue_note(
        message_of("krestix: cannot rename ", new_copy_name, " to ", target_file, ": ", describe_error(error), "\n"));
}

// Sets needs_nothing to whether the league open as copy_source, at its
// start, holds every logo number, read in the few blocks that reach the
// table, and puts the league back at its start. A read that fails counts as a
// league that needs the run, whose copy then meets the failure itself.
// Returns false, with errno set, when the league cannot be put back at its
// start, which no copy may then begin from.
bool learn_whether_league_needs_nothing(bool& needs_nothing)
{
    LogoBytes bytes{};
    needs_nothing = read_logo_bytes(copy_source, bytes) && holds_every_logo_number(bytes);
    std::clearerr(copy_source);
    return seek_to(copy_source, 0);
}

// Keeps the note on the old backup of a run that found one: kept as it was
// beside a league that needs nothing, or replaced by the league as it is now.
// A function of its own, so that its message's room is not on the stack
// while the backup is copied.
void queue_old_backup_note(bool kept, const char* league_file, const char* backup_file)
{
    if (kept) {
        queue_note(message_of("krestix: ", league_file, " already has its logo numbers; nothing is written to it, and ",
                              backup_file, " is kept as it was\n"));
    } else {
        queue_note(message_of("krestix: the older ", backup_file, " was not ", league_file,
                              " as it was before its logo numbers were written; it is replaced by ", league_file,
                              " as it is now\n"));
    }
}

} // namespace

bool league_needed_nothing = false;

void describe_unopened_league(Message& report, const char* league_file, LeagueOpening opening)
{
    if (opening != LeagueOpening::not_a_regular_file && opening != LeagueOpening::in_use) {
        append_all(report, "krestix: cannot read ", league_file, ": ", describe_error(errno), "\n");
        return;
    }
    append_all(report, "krestix: ", league_file,
               opening == LeagueOpening::in_use ? " is in use by another run\n" : " is not a regular file\n");
}

DurableCopy copy_file_durably(std::FILE* source, const char* source_file, const char* target_file, Placing placing,
                              FileIdentity& made)
{
    copy_source = source;
    copy_source_name = source_file;
    file_being_made = target_file;
    // A file that takes a free name is a league made again, which is held
    // from the start, as any league that a run or a restore works on.
    const bool written = write_new_copy(source_file, target_file, placing == Placing::only_free, made);
    stop_if_interrupted();
    if (!written) {
        discard_new_copy();
        return DurableCopy::failed;
    }
    Replacement replacement{};
    if (placing == Placing::only_free) {
        if (!move_to_free_name(new_copy_name, target_file)) {
            const int error = errno;
            if (LEAGUES_MAY_BE_MADE_AT_THEIR_NAMES && error == ENOTSUP) {
                std::memcpy(mark_name, new_copy_name, sizeof mark_name);
                static_assert(sizeof mark_name == sizeof new_copy_name, "the mark is the new copy");
                mark_exists = true;
                new_copy_exists = false;
                return DurableCopy::not_placeable;
            }
            discard_new_copy();
            if (error == EEXIST) {
                return DurableCopy::name_taken;
            }
            errno = error;
            queue_failure_note_or_end_by_interrupt("rename the new copy to", target_file);
            return DurableCopy::failed;
        }
    } else if (!replace_file(new_copy_name, target_file, replacement)) {
        queue_replace_failure_notes(target_file, replacement);
        discard_new_copy();
        return DurableCopy::failed;
    }
    new_copy_exists = false;
    if (replacement.failed_step == Replacement::Step::removing_aside) {
        queue_note(message_of("krestix: cannot remove ", replacement.aside, ", the old backup that ",
                              replacement.old_name, " replaced: ", describe_error(replacement.error), "\n"));
    }
    stop_if_interrupted();
    if (!sync_folder_of(target_file)) {
        queue_failure_note_or_end_by_interrupt("sync the folder of", target_file);
        return DurableCopy::folder_unsynced;
    }
    return DurableCopy::made;
}

namespace {

// True when the file name reads back from the disk as a whole copy of the
// file open as source, which is put back at its start.
bool is_whole_copy_on_disk(const char* name, std::FILE* source)
{
    std::FILE* copy = open_file_for_read_back(name, WHOLE_FILE);
    if (copy == nullptr) {
        return false;
    }
    const bool whole = part_of_copy(copy, source) == PartOfCopy::whole;
    return std::fclose(copy) == 0 && whole;
}

} // namespace

DurableCopy make_file_at_free_name(const char* source_file, const char* target_file, FileIdentity& made)
{
    file_being_made = target_file;
    stop_if_interrupted();
    errno = 0;
    copy_source = open_lone_regular_file(source_file);
    // The mark must be a whole copy, as it reads back from the disk, and its
    // name on the disk, before the league's name can be.
    if (copy_source != nullptr && !is_whole_copy_on_disk(mark_name, copy_source)) {
        queue_note(
            message_of("krestix: ", mark_name, ", the new copy, does not read back as ", source_file, " holds it\n"));
        static_cast<void>(close_copy_source(source_file));
        remove_mark();
        return DurableCopy::failed;
    }
    if (copy_source == nullptr || !sync_folder_of(target_file)) {
        queue_failure_note_or_end_by_interrupt(copy_source == nullptr ? "read" : "sync the folder of",
                                               copy_source == nullptr ? source_file : target_file);
        if (copy_source != nullptr) {
            static_cast<void>(close_copy_source(source_file));
        }
        remove_mark();
        return DurableCopy::failed;
    }
    const int length = std::snprintf(new_copy_name, sizeof new_copy_name, "%s", target_file);
    bool created = false;
    copy_target = length > 0 && static_cast<std::size_t>(length) < sizeof new_copy_name
                      ? create_new_file(new_copy_name, copy_source, created)
                      : nullptr;
    if (!created) {
        const int error = errno;
        static_cast<void>(close_copy_source(source_file));
        remove_mark();
        if (error == EEXIST) {
            return DurableCopy::name_taken;
        }
        errno = error;
        queue_write_failure_note_or_end_by_interrupt("create", target_file);
        return DurableCopy::failed;
    }
    // From here on the file at the name is this copy, whole or not: an
    // interrupt waits until it is whole, and nothing removes it, since a file
    // that another program put in its place meanwhile would go instead. The
    // mark stays until it is whole.
    copying_at_its_name = true;
    defer_interrupts_to_end_of_run();
    if (copy_target == nullptr) {
        queue_write_failure_note_or_end_by_interrupt("write", target_file);
        static_cast<void>(close_copy_source(source_file));
        return DurableCopy::unfinished;
    }
    if (!finish_new_copy(lock_new_copy(), source_file, made)) {
        return DurableCopy::unfinished;
    }
    // The mark stays until the league reads back whole: the caller's to
    // remove then.
    mark_exists = false;
    if (!sync_folder_of(target_file)) {
        queue_failure_note_or_end_by_interrupt("sync the folder of", target_file);
        return DurableCopy::folder_unsynced;
    }
    return DurableCopy::made;
}

bool may_be_made_in_part(std::FILE* league, std::FILE* backup, const char* league_file)
{
    const std::int64_t length = length_of(league);
    const std::int64_t backup_length = length_of(backup);
    if (length < 0 || backup_length < 0 || length > backup_length) {
        return length < 0 || backup_length < 0;
    }
    if (length < backup_length) {
        return true;
    }
    // A name looked up and not found says nothing of the two files.
    const int error = errno;
    bool beside = false;
    for (int attempt = 0; !beside && attempt < NAMES_BESIDE_A_FILE; ++attempt) {
        char name[sizeof new_copy_name];
        beside = name_new_file(name, sizeof name, league_file, attempt) && file_exists(name);
    }
    errno = error;
    return beside;
}

bool mark_of_making_stands(const char* league_file, std::FILE* backup, const char*& unreadable)
{
    // The name of the mark that could not be read, for the caller's message.
    static char name[sizeof new_copy_name];
    unreadable = nullptr;
    const std::int64_t backup_length = length_of(backup);
    for (int attempt = 0; backup_length >= 0 && attempt < NAMES_BESIDE_A_FILE; ++attempt) {
        if (!name_new_file(name, sizeof name, league_file, attempt) || !file_exists(name)) {
            continue;
        }
        errno = 0;
        std::FILE* mark = open_lone_regular_file(name);
        const bool whole = mark != nullptr && part_of_copy(mark, backup) == PartOfCopy::whole;
        const int error = errno;
        if (mark != nullptr) {
            static_cast<void>(std::fclose(mark));
        }
        if (whole) {
            return true;
        }
        if (error != 0) {
            errno = error;
            unreadable = name;
            return false;
        }
    }
    return false;
}

namespace {

// What the league that a run is to back up is to its old backup.
enum class MadeInPart {
    no,        // a league of its own, as far as a run can tell
    yes,       // made again by a restore at its own name and not finished: the backup is its one whole copy
    unreadable // a file that would tell could not be read: the reason kept
};

// Judges the league open as league, named league_file: yes when it is part
// of a copy of backup_file (its start, or with holes) that is not whole,
// beside the mark that a restore making it at its own name keeps until it is
// whole. A league that is the start of a longer backup without that mark is a
// league of its own as far as a run can tell: one may be the start of an
// older backup of another length. A run that cannot read what would tell
// leaves the backup alone. The league is put back at its start.
MadeInPart judge_league_made_in_part(std::FILE* league, const char* league_file, const char* backup_file)
{
    errno = 0;
    std::FILE* backup = open_lone_regular_file(backup_file);
    if (backup == nullptr) {
        if (errno == 0) {
            return MadeInPart::no;
        }
        queue_failure_note_or_end_by_interrupt("read", backup_file);
        return MadeInPart::unreadable;
    }
    errno = 0;
    const PartOfCopy part =
        may_be_made_in_part(league, backup, league_file) ? part_of_copy(league, backup) : PartOfCopy::other;
    const char* unreadable = nullptr;
    if (part == PartOfCopy::other && errno != 0) {
        unreadable = std::ferror(league) != 0 ? league_file : backup_file;
    }
    const bool in_part = part == PartOfCopy::start || part == PartOfCopy::with_holes;
    const bool marked = in_part && mark_of_making_stands(league_file, backup, unreadable);
    const int error = errno;
    static_cast<void>(std::fclose(backup));
    std::clearerr(league);
    if (!seek_to(league, 0) && unreadable == nullptr) {
        unreadable = league_file;
    } else {
        errno = error;
    }
    if (unreadable != nullptr) {
        queue_failure_note_or_end_by_interrupt("read", unreadable);
        return MadeInPart::unreadable;
    }
    return marked ? MadeInPart::yes : MadeInPart::no;
}

} // namespace

bool make_backup(const char* league_file, const char* backup_file)
{
    print_text("\nMaking backup of .LGE file......");
    copy_source_name = league_file;
    if (!open_league_for_copy(league_file, backup_file)) {
        if (copy_source != nullptr) {
            static_cast<void>(close_copy_source(league_file));
        }
        return false;
    }
    stop_if_interrupted();
    switch (LEAGUES_MAY_BE_MADE_AT_THEIR_NAMES ? judge_league_made_in_part(copy_source, league_file, backup_file)
                                               : MadeInPart::no) {
    case MadeInPart::no:
        break;
    case MadeInPart::yes:
        // The backup is then the one whole copy of the league.
        queue_note(message_of("krestix: ", league_file, " is a league that krestix --restore began to make again from ",
                              backup_file, " and did not finish; ", backup_file,
                              " is kept, and krestix --restore finishes it\n"));
        static_cast<void>(close_copy_source(league_file));
        return false;
    case MadeInPart::unreadable:
        static_cast<void>(close_copy_source(league_file));
        return false;
    }
    clear_unfinished_copies(copy_source, league_file, backup_file);
    bring_back_set_aside_backup(backup_file);
    const bool old_backup_exists = file_exists(backup_file);
    if (old_backup_exists && !learn_whether_league_needs_nothing(league_needed_nothing)) {
        queue_failure_note_or_end_by_interrupt("read", league_file);
        static_cast<void>(close_copy_source(league_file));
        return false;
    }
    if (league_needed_nothing) {
        queue_old_backup_note(true, league_file, backup_file);
    }
    switch (league_needed_nothing ? OldBackup::kept
                                  : judge_old_backup(copy_source, league_length, league_file, backup_file)) {
    case OldBackup::kept:
        if (!close_copy_source(league_file)) {
            return false;
        }
        print_text("done!");
        return true;
    case OldBackup::league_unreadable:
        queue_failure_note_or_end_by_interrupt("read", league_file);
        static_cast<void>(close_copy_source(league_file));
        return false;
    case OldBackup::backup_unreadable:
        queue_failure_note_or_end_by_interrupt("read", backup_file);
        static_cast<void>(close_copy_source(league_file));
        return false;
    case OldBackup::replace:
        break;
    }
    FileIdentity made{};
    if (copy_file_durably(copy_source, league_file, backup_file, Placing::replacing, made) != DurableCopy::made) {
        return false;
    }
    if (old_backup_exists) {
        queue_old_backup_note(false, league_file, backup_file);
    }
    print_text("done!");
    return true;
}
