#include "patch/run.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "console/output.h"
#include "console/screen.h"
#include "patch/logo_table.h"

char league_name[NAME_BUFFER_SIZE];
char backup_name[NAME_BUFFER_SIZE];
std::FILE* league_stream = nullptr;

namespace {

std::FILE* backup_source = nullptr;
std::FILE* backup_target = nullptr;

// The longest argument that still leaves room for an extension and the terminator.
constexpr std::size_t MAX_ARGUMENT_LENGTH = NAME_BUFFER_SIZE - sizeof(".LGE");
static_assert(MAX_ARGUMENT_LENGTH == 75);

// Clears the screen and shows how krestix is called.
void show_usage()
{
    clear_screen();
    print_text("\n                          KRESTIX 1.0\n\n");
    print_text("\n                 Writes a fixed set of logo numbers into a league file.");
    print_text("\n\n\n\nProgram Syntax is as followed:");
    print_text("\n\nkrestix <leaguename>");
    print_text("\n\nWhere <leaguename> is the path and prefix of your league.");
    print_text("\n\nIE: krestix \\SIERRA\\FBPRO95\\GLIX\\GLIXLGE\n\n");
}

// The copy moves the league through this buffer in blocks as large as a plain
// copy tool's, and the two streams use it in place of buffers of their own, so
// every byte is read once and written once.
constexpr std::size_t COPY_BLOCK_SIZE = 128 * 1024;
char copy_block[COPY_BLOCK_SIZE];

// Copies backup_source to backup_target until the source reports its end.
// Returns false at the first read or write error, so that an error never
// passes for the end of the file and never keeps the loop running.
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
    backup_source = std::fopen(league_file, "rb");
    if (backup_source == nullptr) {
        return -1;
    }
    backup_target = std::fopen(backup_file, "wb");
    if (backup_target == nullptr) {
        static_cast<void>(std::fclose(backup_source));
        backup_source = nullptr;
        return -1;
    }
    const bool copied = copy_source_to_target();
    const bool target_closed = std::fclose(backup_target) == 0;
    const bool source_closed = std::fclose(backup_source) == 0;
    backup_target = nullptr;
    backup_source = nullptr;
    if (!copied || !target_closed || !source_closed) {
        return -1;
    }
    print_text("done!");
    return 0;
}

void end_run(int status)
{
    const int output_error = close_console_output();
    if (output_error != 0) {
        char report[256];
        std::snprintf(report, sizeof report, "krestix: standard output: %s\n", std::strerror(output_error));
        print_error(report);
    }
    std::exit(status);
}

void run_krestix(int argument_count, char** arguments)
{
#ifdef SIGPIPE
    // A reader that has gone away must not end the run half-way through the
    // table; the lost output is reported when the run ends.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
#endif
    if (argument_count != 2) {
        show_usage();
        end_run(EXIT_USAGE);
    }
    const char* argument = arguments[1];
    if (std::strlen(argument) > MAX_ARGUMENT_LENGTH) {
        print_error("krestix: the league name is longer than 75 characters\n");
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

    league_stream = std::fopen(league_name, "r+b");
    if (league_stream == nullptr) {
        report_update_open_failure(errno);
        end_run(EXIT_UNTOUCHED);
    }
    patch_logo_table();
    const bool league_closed = std::fclose(league_stream) == 0;
    league_stream = nullptr;
    if (!league_closed) {
        stop_after_write_failure(LOGO_TABLE.back().offset);
    }
    print_text("\nLogo operation Complete!");
    end_run(EXIT_PATCHED);
}
