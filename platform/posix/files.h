// What the POSIX build's files.cpp gives its main.cpp beyond the file services.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that the caller left
// closed. Otherwise the next file opened would take that descriptor, and the
// texts meant for standard output or the error stream would be written into
// the league. Ends the process with status 1, before any file is touched, when
// a closed descriptor cannot be filled. main calls it first.
void open_closed_standard_streams();
