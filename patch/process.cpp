#include "patch/process.h"

#include <cstdlib>
#include <cstring>

#include "console/output.h"
#include "platform/interrupts.h"
#include "platform/video.h"

char league_name[NAME_BUFFER_SIZE];
char backup_name[NAME_BUFFER_SIZE];
std::FILE* league_stream = nullptr;

void end_run(int status)
{
    video_end_of_run();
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
