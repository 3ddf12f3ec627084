#include "patch/run.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/output.h"
#include "console/screen.h"
#include "patch/files.h"
#include "patch/interrupts.h"
#include "patch/logo_table.h"
#include "patch/version.h"

char league_name[NAME_BUFFER_SIZE];
char backup_name[NAME_BUFFER_SIZE];
std::FILE* league_stream = nullptr;

namespace {

std::FILE* backup_source = nullptr;
std::FILE* backup_target = nullptr;

// The new file that the copy goes into before it replaces the backup, and
// whether it still stands under that name, so that a failed or interrupted
// copy removes it.
char new_backup_name[NAME_BUFFER_SIZE + 16];
bool new_backup_exists = false;

// The longest argument that still leaves room for an extension and the terminator.
constexpr std::size_t MAX_ARGUMENT_LENGTH = NAME_BUFFER_SIZE - sizeof(".LGE");
static_assert(MAX_ARGUMENT_LENGTH == 75);

// Clears the screen and shows how krestix is called.
void show_usage()
{
    clear_screen();
    print_text("\n                          KRESTIX " KRESTIX_VERSION "\n\n");
    print_text("\n                 Writes a fixed set of logo numbers into a league file.");
    print_text("\n\n\n\nProgram Syntax is as followed:");
    print_text("\n\nkrestix <leaguename>");
    print_text("\n\nWhere <leaguename> is the path and prefix of your league.");
    print_text("\n\nIE: krestix \\LEAGUES\\GLIX\\GLIXLGE\n\n");
}

// The copy moves the league through this buffer in blocks as large as a plain
// copy tool's, and the two streams use it in place of buffers of their own, so
// every byte is read once and written once.
constexpr std::size_t COPY_BLOCK_SIZE = 128 * 1024;
char copy_block[COPY_BLOCK_SIZE];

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
        backup_target = create_new_file(new_backup_name);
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
        const std::size_t read = std::fread(copy_block, 1, COPY_BLOCK_SIZE, backup_source);
        if (read > 0 && std::fwrite(copy_block, 1, read, backup_target) != read) {
            return false;
        }
        stop_if_interrupted();
        if (read < COPY_BLOCK_SIZE) {
            return std::feof(backup_source) != 0 && std::ferror(backup_source) == 0;
        }
    }
}

// Prints the message for a league that cannot be opened for update, with the
// system's description of error on the error stream.
void report_update_open_failure(int error)
{
    char message[NAME_BUFFER_SIZE + 64];
    std::snprintf(message, sizeof message, "\nLeague file After Open -> %s\n", league_name);
    print_text(message);
    char report[256];
    std::snprintf(report, sizeof report, "Error Opening LEAGUE File for Input: %s\n", std::strerror(error));
    print_error(report);
}

} // namespace

std::int16_t make_backup(const char* league_file, const char* backup_file)
{
    print_text("\nMaking backup of .LGE file......");
    backup_source = open_file(league_file, "rb");
    if (backup_source == nullptr) {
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

bool open_league_for_update()
{
    league_stream = open_file(league_name, "r+b");
    if (league_stream == nullptr) {
        return false;
    }
    if (std::setvbuf(league_stream, nullptr, _IONBF, 0) != 0) {
        const int error = errno;
        static_cast<void>(std::fclose(league_stream));
        league_stream = nullptr;
        errno = error;
        return false;
    }
    return true;
}

void close_league_durably()
{
    const bool synced = sync_file(league_stream);
    const bool closed = std::fclose(league_stream) == 0;
    league_stream = nullptr;
    if (!synced || !closed) {
        stop_after_write_failure(LOGO_TABLE.front().offset);
    }
}

void end_run(int status)
{
    const int output_error = close_console_output();
    if (output_error != 0) {
        char report[256];
        std::snprintf(report, sizeof report, "krestix: standard output: %s\n", std::strerror(output_error));
        print_error(report);
    }
    if (interrupt_arrived()) {
        end_by_interrupt();
    }
    std::exit(status);
}

void run_krestix(int argument_count, char** arguments)
{
    catch_interrupts();
    if (argument_count != 2) {
        show_usage();
        end_run(EXIT_USAGE);
    }
    const char* argument = arguments[1];
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
        show_usage();
        end_run(EXIT_ANSWERED);
    }
    if (std::strcmp(argument, "--version") == 0) {
        print_text("krestix " KRESTIX_VERSION "\n");
        end_run(EXIT_ANSWERED);
    }
    if (std::strlen(argument) > MAX_ARGUMENT_LENGTH) {
        print_error("krestix: the league name is longer than 75 bytes\n");
        end_run(EXIT_USAGE);
    }
    std::snprintf(league_name, sizeof league_name, "%s.LGE", argument);
    std::snprintf(backup_name, sizeof backup_name, "%s.BAK", argument);

    clear_screen();
    if (make_backup(league_name, backup_name) != 0) {
        print_text("Copy failed\n");
        end_run(EXIT_UNTOUCHED);
    }
    print_text("\nCopy successful");

    // The last point at which an interrupt stops the run: once the league is
    // open for update, the run goes on to its last text and ends by the
    // interrupt only then, so that a changed league is never left without the
    // restore message.
    stop_if_interrupted();
    if (!open_league_for_update()) {
        report_update_open_failure(errno);
        end_run(EXIT_UNTOUCHED);
    }
    patch_logo_table();
    close_league_durably();
    print_text("\nLogo operation Complete!");
    end_run(EXIT_PATCHED);
}
