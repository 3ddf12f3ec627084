// The patch writer: puts the logo table into the open league stream, one byte
// per entry, and shows each entry's label while it writes.
#pragma once

#include <cstdint>

// Writes one logo byte at offset and shows its label at the progress row.
// Returns 0; when the league cannot be positioned, is too short for the entry
// or refuses the byte, it prints why with the restore message and ends the run.
int patch_logo(std::int32_t offset, std::uint8_t logo_number, const char* label);

// Writes every entry of LOGO_TABLE in order into league_stream. Returns only
// when all 29 bytes have been handed to the stream; any failure ends the run.
void patch_logo_table();

// Ends the run after a byte at offset failed to reach the league file, with the
// restore message, since earlier bytes may already be in place.
[[noreturn]] void stop_after_write_failure(std::int32_t offset);
