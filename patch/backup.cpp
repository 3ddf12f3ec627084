#include "patch/backup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/output.h"
#include "patch/process.h"
#include "platform/files.h"
#include "platform/interrupts.h"

namespace {

std::FILE* backup_source = nullptr;
std::FILE* backup_target = nullptr;

// The new file that the copy goes into before it replaces the backup, and
// whether it still stands under that name, so that a failed or interrupted
// copy removes it.
char new_backup_name[NAME_BUFFER_SIZE + 16];
bool new_backup_exists = false;

// Closes backup_target, if it is open, and removes the new backup file, if it
// still stands. A file that cannot be removed is named on the error stream, so
// that the user can remove it.
void discard_new_backup()
{
    if (backup_target != nullptr) {
        static_cast<void>(std::fclose(backup_target));
        backup_target = nullptr;
    }
    if (new_backup_exists) {
        new_backup_exists = false;
        if (!remove_file(new_backup_name)) {
            char report[sizeof new_backup_name + 128];
            std::snprintf(report, sizeof report, "krestix: cannot remove %s: %s\n", new_backup_name,
                          std::strerror(errno));
            print_error(report);
        }
    }
}

// Ends the run by the interrupt that has arrived, if one has, with the new
// backup file removed. Called at every point of the backup where stopping
// leaves the league and the old backup as they were, and for the last time
// just before the league is opened for update: from there on an interrupt
// waits for the end of the run.
void stop_if_interrupted()
{
    if (interrupt_arrived()) {
        discard_new_backup();
        end_by_interrupt();
    }
}

// Creates the new file for the copy beside backup_file, under the first free
// name of backup_file followed by ".new", ".new1" to ".new9", so that a file
// left by an earlier run that was cut off is never written. Returns false when
// none can be created.
bool create_new_backup(const char* backup_file)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (attempt == 0) {
            std::snprintf(new_backup_name, sizeof new_backup_name, "%s.new", backup_file);
        } else {
            std::snprintf(new_backup_name, sizeof new_backup_name, "%s.new%d", backup_file, attempt);
        }
        backup_target = create_new_file(new_backup_name, backup_source);
        if (backup_target != nullptr) {
            new_backup_exists = true;
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

// Copies backup_source to backup_target until the source reports its end.
// Returns false at the first read or write error, so that an error never
// passes for the end of the file and never keeps the loop running. An
// interrupt stops the copy between blocks.
bool copy_source_to_target()
{
    if (std::setvbuf(backup_source, nullptr, _IONBF, 0) != 0 || std::setvbuf(backup_target, nullptr, _IONBF, 0) != 0) {
        return false;
    }
    for (;;) {
        const std::size_t read = std::fread(league_block, 1, COPY_BLOCK_SIZE, backup_source);
        if (read > 0 && std::fwrite(league_block, 1, read, backup_target) != read) {
            return false;
        }
        stop_if_interrupted();
        if (read < COPY_BLOCK_SIZE) {
            return std::feof(backup_source) != 0 && std::ferror(backup_source) == 0;
        }
    }
}

} // namespace

std::int16_t make_backup(const char* league_file, const char* backup_file)
{
    print_text("\nMaking backup of .LGE file......");
    if (open_league_for_reading(league_file, &backup_source) != LeagueOpening::opened) {
        return -1;
    }
    stop_if_interrupted();
    bool copied = create_new_backup(backup_file) && copy_source_to_target() && sync_file(backup_target);
    if (backup_target != nullptr) {
        copied = std::fclose(backup_target) == 0 && copied;
        backup_target = nullptr;
    }
    copied = std::fclose(backup_source) == 0 && copied;
    backup_source = nullptr;
    stop_if_interrupted();
    if (!copied || !replace_file(new_backup_name, backup_file)) {
        discard_new_backup();
        return -1;
    }
    new_backup_exists = false;
    stop_if_interrupted();
    if (!sync_folder_of(backup_file)) {
        return -1;
    }
    print_text("done!");
    return 0;
}
