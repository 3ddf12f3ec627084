#include "patch/run.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "console/output.h"
#include "console/screen.h"
#include "message/message.h"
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

// The run's last text.
constexpr char COMPLETE[] = "\nLogo operation Complete!";

// Says that the league, which held every logo number at the backup, lacked
// one at the open for update: changed during the run, while its old backup
// was kept as it was, so nothing was written to it.
void report_league_changed_during_run()
{
    queue_note(message_of("krestix: ", league_name,
                          " was changed during the run; nothing was written to it: run krestix again\n"));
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
        // A league that needs nothing and cannot be written now (read-only,
        // or held by another program) is left as it is.
        if (league_needed_nothing) {
            show_logo_labels();
            print_text(COMPLETE);
            end_run(EXIT_PATCHED);
        }
        report_update_open_failure(errno);
        end_run(EXIT_UNTOUCHED);
    case UpdateOpening::replaced:
        report_replaced_league();
        end_run(EXIT_UNTOUCHED);
    }
    // The league that needed nothing at the backup is read again through the
    // handle that would write it, and synced and read back all the same: a
    // run cut short after its writes must not leave them in the cache alone.
    if (!league_needed_nothing) {
        patch_logo_table();
    } else if (league_stream_holds_every_logo_number()) {
        show_logo_labels();
    } else {
        report_league_changed_during_run();
        end_run(EXIT_UNTOUCHED);
    }
    close_and_verify_league_or_stop();
    print_text(COMPLETE);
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

// What a command of the command line does.
enum class Action { check, restore, restore_logos, version, help };

// A command: the option that names it, whether the league's name follows
// the option, and what it does, for its line after the usage screen, which a
// second spelling of the command before it goes without (nullptr).
struct Command {
    const char* option;
    bool names_league;
    Action action;
    const char* does;
};

// The commands, for the option parsing and for --help alike.
constexpr auto COMMANDS = std::to_array<Command>({
    {"--check",         true,  Action::check,         "shows the logo bytes and the backup"     },
    {"--restore",       true,  Action::restore,       "puts the league back from its backup"    },
    {"--restore-logos", true,  Action::restore_logos, "puts back the logo bytes, keeps the rest"},
    {"--version",       false, Action::version,       "shows the version"                       },
    {"--help",          false, Action::help,          "shows this screen (-h too)"              },
    {"-h",              false, Action::help,          nullptr                                   },
});

// The words after the option on a command's line, and the column where what
// it does starts, past the longest command.
constexpr char LEAGUE_WORD[] = " <leaguename>";
constexpr std::size_t DOES_COLUMN = 38;
constexpr char BLANKS[DOES_COLUMN + 1] = "                                      ";
static_assert(sizeof BLANKS - 1 == DOES_COLUMN, "the blanks reach the column");

// The length of text, when krestix is built.
constexpr std::size_t length_of_text(const char* text)
{
    std::size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

constexpr bool lines_fit_the_screen()
{
    for (const Command& command : COMMANDS) {
        const std::size_t used = sizeof "krestix " - 1 + length_of_text(command.option) +
                                 (command.names_league ? sizeof LEAGUE_WORD - 1 : 0);
        if (command.does != nullptr && (used >= DOES_COLUMN || DOES_COLUMN + length_of_text(command.does) >= 80)) {
            return false;
        }
    }
    return true;
}
static_assert(lines_fit_the_screen(), "each command's line fits 79 columns, what it does in a column of its own");

// Whether the platform's users type options in any case, as DOS users do,
// whose own programs take them so (KRESTIX_OPTIONS_IN_ANY_CASE, from the
// platform's platform.cmake).
#ifndef KRESTIX_OPTIONS_IN_ANY_CASE
#define KRESTIX_OPTIONS_IN_ANY_CASE 0
#endif
constexpr bool OPTIONS_IN_ANY_CASE = KRESTIX_OPTIONS_IN_ANY_CASE != 0;

// True when typed is option, in any case of its letters where the platform's
// users type options so.
bool is_option(const char* typed, const char* option)
{
    for (; *option != '\0'; ++typed, ++option) {
        char letter = *typed;
        if (OPTIONS_IN_ANY_CASE && letter >= 'A' && letter <= 'Z') {
            letter = static_cast<char>(letter - 'A' + 'a');
        }
        if (letter != *option) {
            return false;
        }
    }
    return *typed == '\0';
}

// The command that typed names, or nullptr when it names none.
const Command* command_named(const char* typed)
{
    for (const Command& command : COMMANDS) {
        if (is_option(typed, command.option)) {
            return &command;
        }
    }
    return nullptr;
}

// Shows the usage screen and then one line for each command, in pieces, so
// that no message's room is taken on the stack of every run.
void show_help()
{
    show_usage();
    for (const Command& command : COMMANDS) {
        if (command.does != nullptr) {
            const char* league_word = command.names_league ? LEAGUE_WORD : "";
            print_text("krestix ");
            print_text(command.option);
            print_text(league_word);
            print_text(BLANKS + (sizeof "krestix " - 1 + std::strlen(command.option) + std::strlen(league_word)));
            print_text(command.does);
            print_text("\n");
        }
    }
}

// Runs command on the league named league, if it names one, and ends the
// process; a command that writes runs only where the interrupts are caught.
void run_command(const Command& command, const char* league, bool interrupts_caught)
{
    if (command.names_league) {
        name_files_or_end(league);
    }
    if (command.action != Action::check && command.names_league && !interrupts_caught) {
        end_run(EXIT_UNTOUCHED);
    }
    switch (command.action) {
    case Action::check:
        check_league();
    case Action::restore:
        restore_league();
    case Action::restore_logos:
        restore_logo_bytes();
    case Action::version:
        print_text("krestix " KRESTIX_VERSION "\n");
        end_after_answer();
    case Action::help:
        show_help();
        end_after_answer();
    }
}

} // namespace

void run_krestix(int argument_count, char** arguments)
{
    const bool interrupts_caught = catch_interrupts_or_report();
    const Command* command = argument_count >= 2 ? command_named(arguments[1]) : nullptr;
    if (command != nullptr) {
        // "--" may stand between a command and its league, so that a name
        // that begins with a dash is taken as the league's.
        const int league_at = argument_count == 4 && is_option(arguments[2], "--") ? 3 : 2;
        if (argument_count == (command->names_league ? league_at + 1 : 2)) {
            run_command(*command, arguments[argument_count - 1], interrupts_caught);
        }
    }
    // "--" ends the options, so that any name, "--help" among them, can be
    // given as the league.
    const bool options_ended = argument_count == 3 && is_option(arguments[1], "--");
    if (command != nullptr || (argument_count != 2 && !options_ended) ||
        (argument_count == 2 && is_option(arguments[1], "--"))) {
        show_usage();
        end_run(EXIT_USAGE);
    }
    name_files_or_end(arguments[argument_count - 1]);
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
