// krestix --check: what a league holds at the table's offsets, and whether its
// backup could put it back, with nothing written.
#pragma once

// Reads league_name and backup_name, prints for each entry the byte the league
// holds and the logo number krestix writes, how many are in place, and whether
// the backup holds this league as it was, and ends the process: EXIT_IN_PLACE
// when all 29 are in place, EXIT_NOT_IN_PLACE when not, and EXIT_UNTOUCHED
// when the league cannot be read.
[[noreturn]] void check_league();
