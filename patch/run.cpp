#include "patch/run.h"

#include <cerrno>
#include <cstring>

#include "console/message.h"
#include "console/output.h"
#include "console/screen.h"
#include "patch/backup.h"
#include "patch/check.h"
#include "patch/naming_rule.h"
#include "patch/patch_writer.h"
#include "patch/process.h"
#include "patch/restore.h"
#include "patch/version.h"
#include "platform/files.h"
#include "platform/interrupts.h"

namespace {

// Clears the screen and shows how krestix is called: the first design's
// screen as it stands, its title "KRESTIX 1.0" included, whatever the version
// (which --version says).
void show_usage()
{
    clear_screen();
    print_text("\n                          KRESTIX 1.0\n\n");
    print_text("\n                 Writes a fixed set of logo numbers into a league file.");
    print_text("\n\n\n\nProgram Syntax is as followed:");
    print_text("\n\nkrestix <leaguename>");
    print_text("\n\nWhere <leaguename> is the path and prefix of your league.");
    print_text("\n\nIE: krestix \\LEAGUES\\GLIX\\GLIXLGE\n\n");
}

// Prints the line that names the league after the open for update.
void print_league_after_open()
{
    print_text(message_of("\nLeague file After Open -> ", league_name, "\n"));
}

// Prints the message for a league that cannot be opened for update, with the
// system's description of error on the error stream, and what the platform
// can tell of what keeps the league from being written.
void report_update_open_failure(int error)
{
    print_league_after_open();
    print_error(message_of("Error Opening LEAGUE File for Input: ", describe_error(error), "\n"));
    Message note;
    explain_unwritable_file(note, league_name);
    print_error(note);
}

// Prints the message for a league whose name led to another file at the open
// for update than at the backup, which nothing was written to.
void report_replaced_league()
{
    print_league_after_open();
    queue_note(message_of("krestix: ", league_name,
                          " was replaced during the run, after its backup was made; nothing was written to it, and ",
                          backup_name, " holds the league that was there before; run krestix again\n"));
}

// Runs the backup and the patch pass on league_name and backup_name from the
// cleared screen on, and ends the process.
[[noreturn]] void run_on_named_files()
{
    clear_screen();
    if (!make_backup(league_name, backup_name)) {
        print_text("Copy failed\n");
        end_run(EXIT_UNTOUCHED);
    }
    print_text("\nCopy successful");

    // The last point at which an interrupt stops the run: once the league is
    // open for update, the run goes on to its last text and ends by the
    // interrupt only then, so that a changed league is never left without the
    // restore message.
    defer_interrupts_to_end_of_run();
    if (interrupt_arrived()) {
        end_by_interrupt_leaving(league_name);
    }
    switch (open_recorded_league_for_update()) {
    case UpdateOpening::opened:
        break;
    case UpdateOpening::failed:
        report_update_open_failure(errno);
        end_run(EXIT_UNTOUCHED);
    case UpdateOpening::replaced:
        report_replaced_league();
        end_run(EXIT_UNTOUCHED);
    }
    patch_logo_table();
    close_and_verify_league_or_stop();
    print_text("\nLogo operation Complete!");
    end_run(EXIT_PATCHED);
}

// Names the files from the league argument and ends the run with EXIT_USAGE
// when the naming rule refuses it.
void name_files_or_end(const char* argument)
{
    if (!name_league_files(argument, NameSource::argument)) {
        end_run(EXIT_USAGE);
    }
    league_argument = argument;
}

// Catches the interrupts, and says so on the error stream when the system
// refused; then only a command that writes nothing goes on.
bool catch_interrupts_or_report()
{
    if (catch_interrupts()) {
        return true;
    }
    print_error(message_of("krestix: cannot catch interrupts: ", describe_error(errno),
                           "; krestix writes nothing without them, since an interrupt could then stop it half-way\n"));
    return false;
}

} // namespace

void run_krestix(int argument_count, char** arguments)
{
    const bool interrupts_caught = catch_interrupts_or_report();
    if (argument_count == 3 && std::strcmp(arguments[1], "--check") == 0) {
        name_files_or_end(arguments[2]);
        check_league();
    }
    if (argument_count == 3 && std::strcmp(arguments[1], "--restore") == 0) {
        name_files_or_end(arguments[2]);
        if (!interrupts_caught) {
            end_run(EXIT_UNTOUCHED);
        }
        restore_league();
    }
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
            end_after_answer();
        }
        if (std::strcmp(argument, "--version") == 0) {
            print_text("krestix " KRESTIX_VERSION "\n");
            end_after_answer();
        }
        if (std::strcmp(argument, "--") == 0 || std::strcmp(argument, "--check") == 0 ||
            std::strcmp(argument, "--restore") == 0) {
            show_usage();
            end_run(EXIT_USAGE);
        }
    }
    name_files_or_end(argument);
    if (!interrupts_caught) {
        end_run(EXIT_UNTOUCHED);
    }
    run_on_named_files();
}

void run_krestix_on_league_file(const char* file_name)
{
    if (!catch_interrupts_or_report()) {
        end_run(EXIT_UNTOUCHED);
    }
    if (!name_league_files(file_name, NameSource::file_name)) {
        end_run(EXIT_USAGE);
    }
    run_on_named_files();
}
