// The entry points: how each platform's main hands krestix its work.
#pragma once

#include "patch/process.h"

// Runs krestix on its command line and ends the process with one of the exit
// statuses of process.h; it never returns. The one argument is a league's path
// and prefix, except for the commands of run.cpp's table: "--help", "-h",
// "--version", "--check NAME", "--restore NAME" and "--restore-logos NAME"
// (on DOS in any case, "--" allowed before NAME); a league of such a name is
// reached as "./--help" or after "--".
[[noreturn]] void run_krestix(int argument_count, char** arguments);

// Runs the backup and the patch pass on the league whose own file name is
// file_name, whatever its extension, as the page hands it over, and ends the
// process as run_krestix does.
[[noreturn]] void run_krestix_on_league_file(const char* file_name);
