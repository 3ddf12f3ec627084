// The page's screen is a terminal of 80 by 25 cells that understands ECMA-48
// control sequences, and standard output is always that terminal, so the
// sequences are always sent: the same ones the POSIX build sends to a
// terminal (platform/posix_wasi/ecma48_video.cpp).
#include "platform/posix_wasi/ecma48_video.h"

bool terminal_takes_control()
{
    return true;
}
