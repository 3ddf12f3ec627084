#include "patch/process.h"

#include <cstdlib>

#include "console/message.h"
#include "console/output.h"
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

// Writes the kept notes, closes standard output and reports on the error
// stream when it could not be written, since the user may not have seen what
// happened. Returns whether all output was written.
bool finish_output()
{
    write_queued_notes();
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

void end_after_answer()
{
    exit_with(finish_output() ? EXIT_ANSWERED : EXIT_UNWRITTEN);
}
