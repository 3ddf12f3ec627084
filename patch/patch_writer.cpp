#include "patch/patch_writer.h"

#include <cstdio>

#include "console/output.h"
#include "console/screen.h"
#include "patch/logo_table.h"
#include "patch/process.h"
#include "platform/files.h"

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
    char command[2 * NAME_BUFFER_SIZE + 64];
    format_copy_command(command, sizeof command, backup_name, league_name);
    char note[sizeof command + 64];
    std::snprintf(note, sizeof note, "krestix: to restore the league from its backup, run: %s\n", command);
    print_note(note);
    end_run(EXIT_RESTORE);
}

// Ends the run with the positioning message for offset.
[[noreturn]] void stop_after_seek_failure(std::int32_t offset)
{
    char message[64];
    std::snprintf(message, sizeof message, "\nError using fseek at address _%d_.", static_cast<int>(offset));
    stop_with_restore(message);
}

// Positions league_stream at offset, and ends the run with the positioning
// message when it fails.
void seek_league(std::int32_t offset)
{
    if (!seek_to(league_stream, offset)) {
        stop_after_seek_failure(offset);
    }
}

// The league file's length, measured at the first entry. krestix never changes
// the length, so the measure holds for the whole pass.
std::int64_t league_length = -1;

// Returns the league file's length, measuring it at the first call for the
// entry at offset; a length that cannot be measured ends the run with that
// entry's positioning message.
std::int64_t league_length_for(std::int32_t offset)
{
    if (league_length < 0) {
        league_length = length_of(league_stream);
        if (league_length < 0) {
            stop_after_seek_failure(offset);
        }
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
    seek_league(offset);
    if (offset >= league_length_for(offset)) {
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
