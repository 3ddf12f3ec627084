// The entry point on Windows. The system hands a program its command line as
// UTF-16; the narrow arguments of main would pass through the system's code
// page, which turns every letter outside it into "?" or a look-alike. So
// krestix takes the wide arguments and runs on their UTF-8 form.
#include <cstdio>
#include <cstring>

#include <windows.h>

#include "patch/run.h"
#include "platform/video.h"
#include "platform/windows/video.h"

namespace {

// Room for the longest command line Windows allows, 32767 UTF-16 units, each
// of which takes at most three bytes in UTF-8, with the terminators.
constexpr int ARGUMENT_TEXT_SIZE = 3 * 32768;
constexpr int ARGUMENT_COUNT_LIMIT = 32768;

char argument_text[ARGUMENT_TEXT_SIZE];
char* utf8_arguments[ARGUMENT_COUNT_LIMIT + 1];
char help_option[] = "--help";

} // namespace

// Runs krestix on the UTF-8 form of the arguments. An argument that is not
// valid UTF-16 (a lone surrogate) names no file krestix could open by its
// text, so it is refused as a wrong command line, status 2, after the message
// has been read in a console window of krestix's own.
int wmain(int argument_count, wchar_t** wide_arguments)
{
    put_standard_streams_in_binary_mode();
    // The command line's limit keeps the count well below the limit here.
    const int count = argument_count < ARGUMENT_COUNT_LIMIT ? argument_count : ARGUMENT_COUNT_LIMIT;
    int used = 0;
    for (int index = 0; index < count; ++index) {
        const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide_arguments[index], -1,
                                               argument_text + used, ARGUMENT_TEXT_SIZE - used, nullptr, nullptr);
        if (length == 0) {
            std::fputs("krestix: an argument is not valid Unicode\n", stderr);
            static_cast<void>(std::fflush(stderr));
            video_end_of_run();
            return EXIT_USAGE;
        }
        utf8_arguments[index] = argument_text + used;
        used += length;
    }
    // "/?" is how a Windows program is asked for help, and it can name no
    // league there, since "?" is not allowed in a file name.
    if (count == 2 && std::strcmp(utf8_arguments[1], "/?") == 0) {
        utf8_arguments[1] = help_option;
    }
    run_krestix(count, utf8_arguments);
}
