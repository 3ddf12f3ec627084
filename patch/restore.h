// krestix --restore: the league put back as its backup holds it, only where
// the backup proves to be this league before krestix's own writes; and
// krestix --restore-logos: the logo bytes alone put back, every other byte of
// the league kept as its owner saved it since.
#pragma once

// Puts league_name back as backup_name holds it and ends the process:
// EXIT_RESTORED once the bytes are back and read back, or the league, when it
// is gone, is made again from the backup; EXIT_UNTOUCHED, with nothing
// changed, when it is not safe; EXIT_RESTORE_NEEDED when a write failed part way.
[[noreturn]] void restore_league();

// Puts back, at each table offset where league_name holds the logo number and
// backup_name another byte, the backup's byte, and keeps every other byte of
// the league as it is, naming the table offsets its owner changed since; ends
// the process: EXIT_RESTORED once the bytes are back and read back, or none
// needed it (the league synced all the same); EXIT_UNTOUCHED, with nothing
// changed, when the backup is missing, not a file of its own, shorter than the
// table or itself a backup of a patched league; EXIT_RESTORE_NEEDED when a write
// failed part way.
[[noreturn]] void restore_logo_bytes();
