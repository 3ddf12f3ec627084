// The entry point in the page. The page hands krestix the league as a file of
// its own, under the name the user's file has, whatever its extension; with no
// argument, or more than one, it shows the usage screen, as on the command
// line.
#include "patch/run.h"

int main(int argument_count, char** arguments)
{
    if (argument_count != 2) {
        run_krestix(argument_count, arguments);
    }
    run_krestix_on_league_file(arguments[1]);
}
