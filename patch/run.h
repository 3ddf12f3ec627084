// The run sequence: the command line, the two file names, the backup copy and
// the process-wide state that the patch writer shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

inline constexpr std::size_t NAME_BUFFER_SIZE = 80;

// Exit statuses, so that a calling program can tell what became of the league.
inline constexpr int EXIT_PATCHED = 0;   // all 29 bytes written and the league closed cleanly
inline constexpr int EXIT_UNTOUCHED = 1; // the run stopped before the league was opened for update
inline constexpr int EXIT_USAGE = 2;     // the command line was wrong; no file was touched
inline constexpr int EXIT_RESTORE = 3;   // the league may be changed; restore it from the backup
inline constexpr int EXIT_ANSWERED = 0;  // --help or --version was answered; no file was touched

// The argument followed by ".LGE" and by ".BAK".
extern char league_name[NAME_BUFFER_SIZE];
extern char backup_name[NAME_BUFFER_SIZE];

// The league file opened "r+b" for the patch pass.
extern std::FILE* league_stream;

// Copies league_file byte for byte to backup_file, printing its progress. The
// copy goes into a new file beside backup_file, which is synced and then
// replaces backup_file in one step, and the folder is synced after it. Returns
// 0 when all of that succeeded, and -1 when a file cannot be opened or any
// read, write, sync, close or the replacement fails: then the new file is
// removed, and backup_file is as it was unless only the folder's sync failed.
// An interrupt ends the process here, with the new file removed.
std::int16_t make_backup(const char* league_file, const char* backup_file);

// Opens league_name for update as league_stream, unbuffered, so that each logo
// byte reaches the file in the write of its own entry and a failed write is
// seen at that entry. Returns false, with errno set, on failure.
bool open_league_for_update();

// Syncs league_stream's file to stable storage and closes it. Any failure ends
// the run with the write failure for the first entry, since none of the bytes
// written can be vouched for on disk.
void close_league_durably();

// Runs krestix on its command line and ends the process with one of the exit
// statuses above; it never returns. The one argument is a league's path and
// prefix, except for "--help" and "-h", which show the usage screen, and
// "--version"; a league of such a name is reached as "./--help".
[[noreturn]] void run_krestix(int argument_count, char** arguments);

// Ends the process with status after the last output has been flushed. A
// standard output that could not be written is reported on the error stream,
// since the user may not have seen what happened.
[[noreturn]] void end_run(int status);
