// The entry point on DOS, called by the start-up with the arguments of the
// command tail.
#include <cstring>

#include "patch/run.h"

namespace {

char help_option[] = "--help";

} // namespace

// Runs krestix on the arguments. "/?" is how a DOS program is asked for help,
// and it can name no league there, since "?" is not allowed in a DOS name.
int main(int argument_count, char** arguments)
{
    if (argument_count == 2 && std::strcmp(arguments[1], "/?") == 0) {
        arguments[1] = help_option;
    }
    run_krestix(argument_count, arguments);
}
