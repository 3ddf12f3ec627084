#include "patch/process.h"

#include <cstdlib>

#include "console/output.h"
#include "message/message.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/video.h"

char league_name[NAME_BUFFER_SIZE];
char backup_name[NAME_BUFFER_SIZE];
const char* league_argument = nullptr;
std::FILE* league_stream = nullptr;
FileIdentity league_identity{};
std::int64_t league_length = -1;

namespace {

// Writes the commands that put the league back, each on a line of its own.
void print_restore_commands()
{
    if (league_argument != nullptr) {
        Message restore = message_of("krestix: to put back the bytes this run changed, run: ");
        format_restore_command(restore, "--restore", league_argument);
        append(restore, "\n");
        print_error_on_a_row_of_its_own(restore);
    }
    Message copy = message_of("krestix: to restore the league from its backup, run: ");
    format_copy_command(copy, backup_name, league_name);
    append(copy, "\n");
    print_error_on_a_row_of_its_own(copy);
}

// Writes the kept notes, and after them the restore commands where
// with_restore_commands says so, closes standard output and reports on the
// error stream when it could not be written, since the user may not have seen
// what happened. Returns whether all output was written.
bool finish_output(bool with_restore_commands = false)
{
    write_queued_notes();
    if (with_restore_commands) {
        print_restore_commands();
    }
    video_end_of_run();
    const int output_error = close_console_output();
    if (output_error != 0) {
        print_error(message_of("krestix: standard output: ", describe_error(output_error), "\n"));
    }
    return output_error == 0;
}

// Ends the process with status, or by the interrupt that arrived during the
// run, if one did.
[[noreturn]] void exit_with(int status)
{
    if (interrupt_arrived()) {
        end_by_interrupt();
    }
    std::exit(status);
}

} // namespace

void end_run(int status)
{
    static_cast<void>(finish_output());
    exit_with(status);
}

void end_by_interrupt_leaving(const char* untouched_file)
{
    queue_note(message_of("krestix: stopped; ", untouched_file, " is untouched\n"));
    write_queued_notes();
    end_by_interrupt();
}

void end_run_with_restore_commands()
{
    static_cast<void>(finish_output(true));
    exit_with(EXIT_RESTORE_NEEDED);
}

void end_after_answer(int status)
{
    exit_with(finish_output() ? status : EXIT_UNWRITTEN);
}
