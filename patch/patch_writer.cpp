#include "patch/patch_writer.h"

#include <cstdio>

#include "console/output.h"
#include "console/screen.h"
#include "patch/logo_table.h"
#include "patch/process.h"

namespace {

// Prints first_message, then the restore message naming the league and its
// backup, and ends the run: bytes written before this point stay in the league.
[[noreturn]] void stop_with_restore(const char* first_message)
{
    print_text(first_message);
    char restore_message[2 * NAME_BUFFER_SIZE + 64];
    std::snprintf(restore_message, sizeof restore_message, "\nPlease restore the corrupted league: \n%s to %s",
                  league_name, backup_name);
    print_text(restore_message);
    end_run(EXIT_RESTORE);
}

// Ends the run with the positioning message for offset.
[[noreturn]] void stop_after_seek_failure(std::int32_t offset)
{
    char message[64];
    std::snprintf(message, sizeof message, "\nError using fseek at address _%d_.", static_cast<int>(offset));
    stop_with_restore(message);
}

// Positions league_stream at position from origin for the entry at
// entry_offset, and ends the run with the positioning message when it fails.
void seek_league(long position, int origin, std::int32_t entry_offset)
{
    if (std::fseek(league_stream, position, origin) != 0) {
        stop_after_seek_failure(entry_offset);
    }
}

// The league file's length, measured at the first entry. krestix never changes
// the length, so the measure holds for the whole pass.
long league_length = -1;

// Returns the league file's length, measuring it at the first call and leaving
// the stream at offset.
long league_length_from(std::int32_t offset)
{
    if (league_length < 0) {
        seek_league(0, SEEK_END, offset);
        league_length = std::ftell(league_stream);
        if (league_length < 0) {
            stop_after_seek_failure(offset);
        }
        seek_league(offset, SEEK_SET, offset);
    }
    return league_length;
}

} // namespace

void stop_after_write_failure(std::int32_t offset)
{
    char message[64];
    std::snprintf(message, sizeof message, "\nError writing at address _%d_.", static_cast<int>(offset));
    stop_with_restore(message);
}

int patch_logo(std::int32_t offset, std::uint8_t logo_number, const char* label)
{
    seek_league(offset, SEEK_SET, offset);
    if (offset >= league_length_from(offset)) {
        stop_with_restore("\nEnd Of File Reached before completion of writing.");
    }
    if (std::fputc(logo_number, league_stream) == EOF) {
        stop_after_write_failure(offset);
    }
    set_cursor(PROGRESS_ROW, 0);
    print_text(label);
    return 0;
}

void patch_logo_table()
{
    for (const LogoAssignment& entry : LOGO_TABLE) {
        patch_logo(entry.offset, entry.logo_number, entry.label);
    }
}
