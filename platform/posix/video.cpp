// When the POSIX build sends the terminal's control sequences: only to a
// terminal whose TERM is not dumb.
#include "platform/posix_wasi/ecma48_video.h"

#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

// Whether standard output takes control sequences: found out at the first
// call, and the same for the rest of the run.
enum class Control { unknown, off, on };
Control control = Control::unknown;

} // namespace

// Asks once, at the first call.
bool terminal_takes_control()
{
    if (control == Control::unknown) {
        const char* terminal = std::getenv("TERM");
        const bool smart = isatty(STDOUT_FILENO) == 1 && terminal != nullptr && std::strcmp(terminal, "dumb") != 0;
        control = smart ? Control::on : Control::off;
    }
    return control == Control::on;
}
