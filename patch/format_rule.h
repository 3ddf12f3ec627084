// The format rule: a file whose first bytes are the signature of a common
// archive, image, document or program format is a file of that kind, not a
// league, and krestix writes nothing into it.
#pragma once

#include <cstdio>

// What the first bytes of a file make of it.
enum class FileFormat {
    league,     // the signature of no kind krestix knows: it may be a league
    other_kind, // a file of another kind, named in a note for the error stream
    unreadable, // the start could not be read, with errno set
};

// Reads the first bytes of the file open as stream, named name, from its
// start, and puts it back at its start. A file of another kind is named, with
// its kind, in a note for the error stream.
FileFormat judge_file_format(std::FILE* stream, const char* name);
