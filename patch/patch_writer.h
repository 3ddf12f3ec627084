// The patch writer: opens the league that was backed up for update, puts the
// logo table into it one byte per entry while it shows each entry's label,
// makes it durable and reads the bytes back.
#pragma once

#include <cstdint>
#include <cstdio>

#include "patch/logo_table.h"

// Records the file open as league as the one the patch pass is to write, and
// its length, as the backup does when it reads the league. Returns false,
// with errno set, on failure.
bool record_league_to_patch(std::FILE* league);

// What open_recorded_league_for_update found.
enum class UpdateOpening { opened, failed, replaced };

// Opens league_name for update as league_stream, unbuffered, so that each logo
// byte reaches the file in the write of its own entry and a failed write is
// seen at that entry. Returns failed, with errno set, when it cannot be
// opened, and replaced, with nothing open, when the name now leads to another
// file than the recorded one.
UpdateOpening open_recorded_league_for_update();

// Writes every entry of LOGO_TABLE in order into league_stream. Returns only
// when all 29 bytes have been handed to the stream; any failure ends the run.
void patch_logo_table();

// The byte that a league holds at each entry's offset, in table order, and
// whether it holds one there at all (the league may end before the offset).
struct LogoBytes {
    std::uint8_t value[LOGO_TABLE.size()];
    bool present[LOGO_TABLE.size()];
};

// True when the league open as league_stream, at its start, holds every logo
// number, read through that stream; false when it lacks one or cannot be read.
bool league_stream_holds_every_logo_number();

// Shows each entry's label as the patch pass does, writing nothing: the run
// of a league that needs nothing.
void show_logo_labels();

// Reads into bytes what the file open as stream, from its start, holds at
// the table's offsets, in a few block reads. Returns false, with errno set,
// when a read fails.
bool read_logo_bytes(std::FILE* stream, LogoBytes& bytes);

// What sync_close_and_read_back found.
enum class ReadBack { read, not_durable, replaced, unreadable };

// Syncs league_stream's file to stable storage, closes it, and reads its
// length and what it holds at the table's offsets back into length and bytes
// through a new open of the same file, from the device where the system
// allows. Returns read, or not_durable when the sync or the close failed,
// replaced when the name now leads to another file (or to anything but a
// regular file), and unreadable, with errno set, when the new open or its
// read failed.
ReadBack sync_close_and_read_back(LogoBytes& bytes, std::int64_t& length);

// Keeps the note for a league whose name led to another file at the
// read-back than the one krestix wrote, during doing ("the run", "the
// restore"): the file now there was not written by krestix, and backup_name
// holds the league as it was.
void queue_replaced_after_writing_note(const char* doing);

// Syncs league_stream's file to stable storage, closes it, and reads the 29
// bytes back through a new open of the same file. Returns only when every one
// holds its logo number; otherwise it ends the run with the restore message,
// since none of the bytes written can be vouched for on disk, or, when the
// name now leads to a file krestix did not write, with EXIT_UNTOUCHED and no
// advice to copy anything over it.
void close_and_verify_league_or_stop();
