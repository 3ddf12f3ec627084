// The run sequence: the command line, the two file names, the backup, the
// league opened for update, the patch pass and the last text.
#pragma once

#include "patch/process.h"

// Opens league_name for update as league_stream, unbuffered, so that each logo
// byte reaches the file in the write of its own entry and a failed write is
// seen at that entry. Returns false, with errno set, on failure.
bool open_league_for_update();

// Syncs league_stream's file to stable storage and closes it. Any failure ends
// the run with the write failure for the first entry, since none of the bytes
// written can be vouched for on disk.
void close_league_durably();

// Runs krestix on its command line and ends the process with one of the exit
// statuses of process.h; it never returns. The one argument is a league's path
// and prefix, except for "--help" and "-h", which show the usage screen, and
// "--version"; a league of such a name is reached as "./--help".
[[noreturn]] void run_krestix(int argument_count, char** arguments);

// Runs the backup and the patch pass on league_name and backup_name, which the
// caller has filled, from the cleared screen on, and ends the process with one
// of the exit statuses of process.h. For a caller that names the two files by
// a rule of its own (a league handed over by its file name).
[[noreturn]] void run_on_files();
