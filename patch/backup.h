// The backup copy: the league copied byte for byte to its backup, in one
// durable step, before any byte of the league changes.
#pragma once

#include <cstdio>

#include "message/message.h"
#include "platform/files.h"

// Copies league_file byte for byte to backup_file, printing its progress. The
// copy goes into a new file beside backup_file, which is synced and then
// replaces backup_file in one step, and the folder is synced after it. Returns
// true when all of that succeeded, and false when a file cannot be opened or
// any read, write, sync, close or the replacement fails: then the new file is
// removed, and backup_file is as it was unless only the folder's sync failed.
// An interrupt ends the process here, with the new file removed.
// A league that already holds every logo number needs nothing: where a file
// stands at backup_file, whatever it holds, it is kept as it is, a note says
// so, and league_needed_nothing is set, so that the run writes nothing; with
// no file there the backup is made as for any league. An old backup that the
// keep rule does not keep is replaced, and a note says so.
bool make_backup(const char* league_file, const char* backup_file);

// Set by make_backup when it kept the file at the backup's name because the
// league already held every logo number.
extern bool league_needed_nothing;

// Appends to report the error stream's line for a league that
// open_league_for_reading did not open: not a regular file, in use by another
// run, or the system's reason (errno) it could not be read.
void describe_unopened_league(Message& report, const char* league_file, LeagueOpening opening);

// How copy_file_durably puts its new file at the target's name.
enum class Placing {
    replacing, // in the place of whatever has the name
    only_free, // only while nothing stands at the name
};

// What copy_file_durably made of a copy.
enum class DurableCopy {
    made,           // the copy is in place and its folder synced
    failed,         // a step failed: the new file is removed, the reason kept
    name_taken,     // only_free, and something took the name meanwhile: it is left alone, the new file removed
    not_placeable,  // only_free, and the file system offers no move that never replaces: the new file removed
    unfinished,     // made at its own name, but a later step failed: what was written stays, the reason kept
    folder_unsynced // the copy is in place, but its folder could not be synced: the reason kept
};

// Copies the file open as source, named source_file, to target_file in the
// same durable step: a new file beside target_file, written, given the
// source's modification time, synced, closed and put at target_file's name as
// placing says, then the folder synced. Closes source. Fills made with the
// identity of the new file. An interrupt ends the process here, with the new
// file removed.
DurableCopy copy_file_durably(std::FILE* source, const char* source_file, const char* target_file, Placing placing,
                              FileIdentity& made);

// Copies source_file to target_file where the file system offers no move that
// never replaces, after copy_file_durably said so (DurableCopy::not_placeable)
// and kept its whole new copy beside target_file as a mark: the folder is
// synced, so that the mark's name is on the disk first, then target_file is
// created while nothing stands at it (name_taken, with nothing made,
// otherwise), locked against other runs, written, given the source's
// modification time and synced, and its folder synced. Fills made with the
// new file's identity. Where nothing was made, the mark is removed; where the
// league was made, it stays for the caller to remove once the league reads
// back whole (clear_unfinished_copies removes it). Once the file is created,
// an interrupt waits for the end of the run, and a step that fails leaves what
// was written at target_file beside the mark (unfinished): part of the source
// (its start, or its bytes with holes where a write never reached the disk),
// which the next restore finishes.
DurableCopy make_file_at_free_name(const char* source_file, const char* target_file, FileIdentity& made);

// True when the league open as league, named league_file, may be part of a
// copy of the backup open as backup that a restore left, by lengths and names
// alone: shorter than the backup, or as long beside a new file of the
// league's, where the mark of its making would stand; so that the comparison
// that tells (part_of_copy) reads the two only where it may. True, too, when
// a length cannot be had, so that the comparison says why.
bool may_be_made_in_part(std::FILE* league, std::FILE* backup, const char* league_file);

// True when the mark of a league being made at its own name stands beside
// league_file (make_file_at_free_name): one of the league's new files that
// holds the whole of the backup open as backup. A league that is part of a
// copy of its backup beside it is one that a restore did not finish. When a
// new file there cannot be read, returns false with errno set and unreadable
// naming it; unreadable is nullptr otherwise.
bool mark_of_making_stands(const char* league_file, std::FILE* backup, const char*& unreadable);

// Removes each new file that a copy cut off by a crash or a power cut left
// beside league_file or backup_file (the backup's and, from --restore, the
// league's), where it holds the start of the league open as league (nullptr
// when there is none) or of the backup, which only an unfinished copy of one
// of them can; names in a note whatever else stands at those names, the
// league's or the backup's own file among them, and keeps it. The league is
// put back at its start.
void clear_unfinished_copies(std::FILE* league, const char* league_file, const char* backup_file);
