// The process-wide state of a run, which the run sequence fills and the patch
// writer reads, and the one way in which every run ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/files.h"

inline constexpr std::size_t NAME_BUFFER_SIZE = 80;

// Exit statuses, so that a calling program can tell what became of the league.
inline constexpr int EXIT_PATCHED = 0;        // all 29 bytes written and the league closed cleanly
inline constexpr int EXIT_RESTORED = 0;       // --restore: the league is back as its backup holds it
inline constexpr int EXIT_IN_PLACE = 0;       // --check: all 29 logo numbers are in the league
inline constexpr int EXIT_UNTOUCHED = 1;      // nothing written: stopped before the update open, or refused
inline constexpr int EXIT_USAGE = 2;          // the command line was wrong; no file was touched
inline constexpr int EXIT_RESTORE_NEEDED = 3; // the league may be changed; restore it from the backup
inline constexpr int EXIT_NOT_IN_PLACE = 4;   // --check: not all 29 logo numbers are in the league
inline constexpr int EXIT_ANSWERED = 0;       // --help or --version was answered; no file was touched
inline constexpr int EXIT_UNWRITTEN = 1;      // the answer to --help, --version or --check could not be written

// The names of the league's file and of its backup, as the naming rule
// (naming_rule.h) makes them from what the user gives.
extern char league_name[NAME_BUFFER_SIZE];
extern char backup_name[NAME_BUFFER_SIZE];

// The league as the command line named it, for the restore command that a
// stopped run gives; nullptr where the league came by its file name (the page).
extern const char* league_argument;

// The league file opened "r+b" for the patch pass.
extern std::FILE* league_stream;

// The file that the backup read, and its length then: the patch pass writes
// into that file alone, and never past that length.
extern FileIdentity league_identity;
extern std::int64_t league_length;

// Ends the process with status after the last output has been flushed. A
// standard output that could not be written is reported on the error stream,
// since the user may not have seen what happened. An interrupt that arrived
// during the run ends the process by that interrupt instead.
[[noreturn]] void end_run(int status);

// Ends the process by the interrupt that arrived, after the kept notes and one
// that says untouched_file is as it was, so that a user who stopped krestix
// knows that nothing needs restoring.
[[noreturn]] void end_by_interrupt_leaving(const char* untouched_file);

// Ends the run with EXIT_RESTORE_NEEDED, as end_run does, with the commands that put
// the league back after the notes on the error stream: krestix --restore,
// where the league came by the command line, and the copy of the backup over
// it. They are written apart from the notes, so that no number of notes
// before them can crowd them out.
[[noreturn]] void end_run_with_restore_commands();

// Ends the process after an answer on standard output (--help, --version,
// --check): with status when the answer was written whole, and with
// EXIT_UNWRITTEN when it could not be, since then nothing was answered.
[[noreturn]] void end_after_answer(int status = EXIT_ANSWERED);
