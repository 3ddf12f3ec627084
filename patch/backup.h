// The backup copy: the league copied byte for byte to its backup, in one
// durable step, before any byte of the league changes.
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstdio>

#include "platform/files.h"

// Copies league_file byte for byte to backup_file, printing its progress. The
// copy goes into a new file beside backup_file, which is synced and then
// replaces backup_file in one step, and the folder is synced after it. Returns
// 0 when all of that succeeded, and -1 when a file cannot be opened or any
// read, write, sync, close or the replacement fails: then the new file is
// removed, and backup_file is as it was unless only the folder's sync failed.
// An interrupt ends the process here, with the new file removed.
std::int16_t make_backup(const char* league_file, const char* backup_file);

// Writes into report, of size bytes, the error stream's line for a league that
// open_league_for_reading did not open: not a regular file, in use by another
// run, or the system's reason (errno) it could not be read.
void describe_unopened_league(char* report, std::size_t size, const char* league_file, LeagueOpening opening);

// Copies the file open as source, named source_file, to target_file in the
// same durable step: a new file beside target_file, written, given the
// source's modification time, synced, closed and put in target_file's place,
// then the folder synced. Closes source. Returns false, with the reason kept
// for the error stream and the new file removed, when any step fails. An
// interrupt ends the process here, with the new file removed.
bool copy_file_durably(std::FILE* source, const char* source_file, const char* target_file);
