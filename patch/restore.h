// krestix --restore: the league put back as its backup holds it, only where
// the backup proves to be this league before krestix's own writes.
#pragma once

// Puts league_name back as backup_name holds it and ends the process:
// EXIT_RESTORED once the bytes are back and read back, or the league, when it
// is gone, is made again from the backup; EXIT_UNTOUCHED, with nothing
// changed, when it is not safe; EXIT_RESTORE when a write failed part way.
[[noreturn]] void restore_league();
