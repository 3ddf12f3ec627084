#include "patch/run.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/output.h"
#include "console/screen.h"
#include "patch/backup.h"
#include "patch/logo_table.h"
#include "patch/patch_writer.h"
#include "patch/process.h"
#include "patch/version.h"
#include "platform/files.h"
#include "platform/interrupts.h"

namespace {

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

// True when text ends in ".LGE", in any case.
bool ends_in_league_extension(const char* text)
{
    const std::size_t length = std::strlen(text);
    if (length < 4 || text[length - 4] != '.') {
        return false;
    }
    const char* extension = text + length - 3;
    for (std::size_t index = 0; index < 3; ++index) {
        const char upper = static_cast<char>(
            extension[index] >= 'a' && extension[index] <= 'z' ? extension[index] - 'a' + 'A' : extension[index]);
        if (upper != "LGE"[index]) {
            return false;
        }
    }
    return true;
}

// Fills league_name and backup_name from the argument: the argument followed
// by ".LGE" and ".BAK". An argument that is itself the league's file name (it
// ends in ".LGE" in any case and names a file, while the argument followed by
// ".LGE" names none), as tab completion or a file dropped onto krestix gives
// it, is the league, and its backup is the argument with ".BAK" in place of
// its last four characters.
void name_files(const char* argument)
{
    std::snprintf(league_name, sizeof league_name, "%s.LGE", argument);
    std::snprintf(backup_name, sizeof backup_name, "%s.BAK", argument);
    if (ends_in_league_extension(argument) && !file_exists(league_name) && file_exists(argument)) {
        const auto stem_length = static_cast<int>(std::strlen(argument) - 4);
        std::snprintf(league_name, sizeof league_name, "%s", argument);
        std::snprintf(backup_name, sizeof backup_name, "%.*s.BAK", stem_length, argument);
    }
}

} // namespace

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

void run_krestix(int argument_count, char** arguments)
{
    catch_interrupts();
    // "--" ends the options, so that any name, "--help" among them, can be
    // given as the league.
    const bool options_ended = argument_count == 3 && std::strcmp(arguments[1], "--") == 0;
    if (argument_count != 2 && !options_ended) {
        show_usage();
        end_run(EXIT_USAGE);
    }
    const char* argument = arguments[argument_count - 1];
    if (!options_ended) {
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            show_usage();
            end_answer();
        }
        if (std::strcmp(argument, "--version") == 0) {
            print_text("krestix " KRESTIX_VERSION "\n");
            end_answer();
        }
        if (std::strcmp(argument, "--") == 0) {
            show_usage();
            end_run(EXIT_USAGE);
        }
    }
    if (std::strlen(argument) > MAX_ARGUMENT_LENGTH) {
        print_error("krestix: the league name is longer than 75 bytes; run krestix from the league's folder "
                    "and give the league's name alone (cd FOLDER, then krestix NAME)\n");
        end_run(EXIT_USAGE);
    }
    name_files(argument);
    run_on_files();
}

void run_on_files()
{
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
    hold_interrupts();
    if (interrupt_arrived()) {
        end_by_interrupt();
    }
    if (!open_league_for_update()) {
        report_update_open_failure(errno);
        end_run(EXIT_UNTOUCHED);
    }
    patch_logo_table();
    close_league_durably();
    print_text("\nLogo operation Complete!");
    end_run(EXIT_PATCHED);
}
