/*
 * Fills any closed standard descriptors before run_krestix gets the arguments and can open files.
 */
#include "patch/run.h"
#include "platform/posix/files.h"

int main(int argc, char** argv)
{
    open_closed_standard_streams();
    run_krestix(argc, argv);
}
