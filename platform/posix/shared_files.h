// What the file services of POSIX systems and of WASI, which offers the same
// calls, both build on. shared_files.cpp holds it with the services that are
// the same on both; each platform's files.cpp holds the rest.
#pragma once

#include <sys/stat.h>

// Closes descriptor, keeping the errno of the failure that made the caller
// give it up.
void close_keeping_errno(int descriptor);

// Opens name for reading with O_NONBLOCK, so that a FIFO or a device never
// holds the open, and reads its facts. Returns the descriptor, or -1 with
// errno set.
int open_without_waiting(const char* name, int extra_flags, struct stat& facts);
